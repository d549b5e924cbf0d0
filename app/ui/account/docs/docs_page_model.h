#pragma once

#include "account/features/docs/knowledge_article.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk::account {

// The record an article page is pushed with, and back.
QVariantMap knowledgeArticleToVariant(const KnowledgeArticle &article);
KnowledgeArticle knowledgeArticleFromVariant(const QVariant &value);

// The knowledge base of "/docs": the panel's articles for the app's language, grouped by category. What the page
// shows follows the articles provider; a reload started here keeps the shown content until it ends, one the
// provider starts itself (another account) shows the spinner.
class DocsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    // The provider is loading: the refresh button is disabled and its icon turns.
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    // One map a group: category (text) and articles (maps with title, date and index).
    Q_PROPERTY(QVariantList groups READ groupsForQml NOTIFY changed FINAL)

public:
    explicit DocsPageModel(QObject *parent = nullptr);
    explicit DocsPageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~DocsPageModel() override;

    QString view() const { return shownView; }
    bool loading() const { return busy; }
    QVariantList groupsForQml() const;
    const QList<std::pair<QString, QList<KnowledgeArticle>>> &groups() const { return grouped; }
    QString language() const { return tag; }

    // The app-bar button and Retry: fetch the articles again.
    Q_INVOKABLE void refresh();
    // Opens the article page of the article at `index` of group `group`.
    Q_INVOKABLE void openArticle(int group, int index);

signals:
    void changed();

private:
    void watch();
    void update();

    ProviderContainer *container;
    QString tag;
    ProviderSubscription subscription;
    ProviderSubscription settingWatch;
    QList<std::pair<QString, QList<KnowledgeArticle>>> grouped;
    QString shownView = QStringLiteral("loading");
    bool busy = true;
    bool manualReload = false;
};

// The article page of "/docs/article": the header from the record the route carries, and the body, fetched by the
// article's id when the list left it out, converted once to a styled fragment for the rich-text renderer. Links
// leave the client only through the safe external launch.
class ArticlePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The record; a page made from QML takes the route's extra object.
    Q_PROPERTY(QVariant article READ article WRITE setArticle NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString category READ category NOTIFY changed FINAL)
    Q_PROPERTY(QString dateTime READ dateTime NOTIFY changed FINAL)
    // "loading", "error", "empty" or "content".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    // The cleaned, styled fragment.
    Q_PROPERTY(QString html READ html NOTIFY changed FINAL)

public:
    explicit ArticlePageModel(QObject *parent = nullptr);
    explicit ArticlePageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~ArticlePageModel() override;

    QVariant article() const { return knowledgeArticleToVariant(record); }
    void setArticle(const QVariant &value);
    void setArticle(const KnowledgeArticle &article);
    QString title() const { return record.title; }
    QString category() const { return record.category; }
    QString dateTime() const;
    QString view() const { return shownView; }
    QString html() const { return fragment; }

    // Fetches the article again after a failure.
    Q_INVOKABLE void retry();
    // A tapped link: opened outside when it is safe; false when refused.
    Q_INVOKABLE bool openLink(const QString &url);
    // Back to the list.
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    void watchDetail();
    void updateDetail();
    void showBody(const QString &body);

    ProviderContainer *container;
    KnowledgeArticle record;
    std::optional<QString> body;
    QString fragment;
    QString shownView = QStringLiteral("loading");
    ProviderSubscription subscription;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
