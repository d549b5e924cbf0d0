#pragma once

#include "account/features/docs/knowledge_article.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QUrl>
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
// article's id when the list left it out and converted once: to a complete document for the embedded web view when
// the start-up says there is one, else (and for good once the web view fails to load it) to a styled fragment for
// the rich-text renderer. Links never navigate inside the page; they leave the client only through the safe
// external launch.
class ArticlePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The record; a page made from QML takes the route's extra object.
    Q_PROPERTY(QVariant article READ article WRITE setArticle NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString category READ category NOTIFY changed FINAL)
    Q_PROPERTY(QString dateTime READ dateTime NOTIFY changed FINAL)
    // "loading", "error", "empty", "web" (the document in the web view) or "content" (the fragment).
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    // The cleaned, styled fragment.
    Q_PROPERTY(QString html READ html NOTIFY changed FINAL)
    // The complete document for the web view, in the colours of `dark`.
    Q_PROPERTY(QString pageHtml READ pageHtml NOTIFY changed FINAL)
    // The page's theme; the document follows it.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed FINAL)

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
    QString view() const;
    QString html() const { return fragment.value_or(QString()); }
    QString pageHtml() const;
    bool dark() const { return darkTheme; }
    void setDark(bool value);

    // The conversion has not run yet.
    bool loading() const { return !body; }
    // The web view shows the article; the fragment was built because there is none; the web view failed to load
    // the document; the web view has let its one navigation through, the initial document.
    bool useWebView() const { return webView; }
    bool fallbackReady() const { return fallback; }
    bool webViewFailed() const { return webFailed; }
    bool initialPageShown() const { return initialShown; }

    // Fetches the article again after a failure.
    Q_INVOKABLE void retry();
    // A tapped link: opened outside when it is safe; false when refused.
    Q_INVOKABLE bool openLink(const QString &url);
    // A window the document asked for: a link opened outside as above, but only when the user asked for it.
    Q_INVOKABLE void openWindow(const QString &url, bool userInitiated);
    // Puts the guard on the web view's profile before it loads the document: it shows pictures from the internet
    // (the article's own), reaches nothing on this machine or its networks, and keeps and sends no cookies. False
    // when it could not; the page then shows the fragment.
    Q_INVOKABLE bool guardProfile(QObject *profile);
    // The web view's navigation hook: true lets the navigation proceed. Only the initial document gets through; a
    // safe link opens outside and everything else is dropped, the blank page that stands for a refused link (a
    // relative one) too.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url);
    // The web view could not load the document: the fragment takes its place for the rest of the page's life.
    // Failures of a sub-resource (a picture) leave the web view.
    Q_INVOKABLE void loadFailed(bool mainFrame);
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
    std::optional<QString> fragment;
    // Built on first use, so that it takes the theme the page gives the model after making it.
    mutable std::optional<QString> document;
    bool darkTheme = false;
    bool webView = false;
    bool fallback = false;
    bool webFailed = false;
    bool initialShown = false;
    QString shownView = QStringLiteral("loading");
    ProviderSubscription subscription;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
