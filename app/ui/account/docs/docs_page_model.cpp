#include "ui/account/docs/docs_page_model.h"

#include "account/common/board_data_providers.h"
#include "account/features/docs/docs_ports.h"
#include "account/features/docs/utils/article_html.h"
#include "common/display_caps.h"
#include "common/utils.h"
#include "state/config_providers.h"
#include "ui/account/account_navigation.h"
#include "ui/common/web_view_guard.h"

#include <QLocale>
#include <QTimer>

namespace vesk::account {

QVariantMap knowledgeArticleToVariant(const KnowledgeArticle &article)
{
    return {{QStringLiteral("id"), article.id},
            {QStringLiteral("category"), article.category},
            {QStringLiteral("title"), article.title},
            {QStringLiteral("body"), article.body},
            {QStringLiteral("createdAt"), article.createdAt}};
}

KnowledgeArticle knowledgeArticleFromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    KnowledgeArticle article;
    article.id = map.value(QStringLiteral("id")).toLongLong();
    article.category = map.value(QStringLiteral("category")).toString();
    article.title = map.value(QStringLiteral("title")).toString();
    article.body = map.value(QStringLiteral("body")).toString();
    article.createdAt = map.value(QStringLiteral("createdAt")).toLongLong();
    return article;
}

namespace {

// The app's language setting; none before the configuration is loaded (pages shown without a start-up), when the
// system's locale is what the client speaks anyway.
std::optional<QString> knowledgeLocaleSetting(ProviderContainer &container)
{
    try {
        return container.read(appSettingProvider).locale;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

// --- The list
// ---------------------------------------------------------------------------------------------------------

DocsPageModel::DocsPageModel(QObject *parent) : DocsPageModel(ProviderContainer::root(), parent) {}

DocsPageModel::DocsPageModel(ProviderContainer &state, QObject *parent) : QObject(parent), container(&state)
{
    watch();
    // A language chosen while the page is open takes effect at once, as the rest of the page's texts do.
    try {
        settingWatch = container->listen(appSettingProvider, [this] {
            if (knowledgeLanguageTag(knowledgeLocaleSetting(*container), QLocale::system()) != tag) {
                watch();
            }
        });
    } catch (const std::exception &) {
        // No configuration to follow (a page shown without a start-up): the system's locale stays the tag.
    }
}

DocsPageModel::~DocsPageModel() = default;

void DocsPageModel::watch()
{
    // The tag is taken anew at each (re)load, so another language fetches for its own tag.
    const QString next = knowledgeLanguageTag(knowledgeLocaleSetting(*container), QLocale::system());
    if (next != tag || !subscription.isActive()) {
        tag = next;
        subscription = container->listen(knowledgeArticlesProvider(tag), [this] { update(); });
    }
    update();
}

void DocsPageModel::update()
{
    const AsyncValue<Json> &value = container->read(knowledgeArticlesProvider(tag));
    busy = value.isLoading();
    if (value.isLoading()) {
        // A reload asked for here keeps what is shown; one the provider started itself shows the spinner.
        if (!manualReload) {
            shownView = QStringLiteral("loading");
        }
    } else {
        manualReload = false;
        if (value.hasError()) {
            shownView = QStringLiteral("error");
        } else {
            QList<KnowledgeArticle> articles =
                value.value() ? parseKnowledgeArticles(*value.value()) : QList<KnowledgeArticle>();
            display::capRows(articles);
            for (KnowledgeArticle &article : articles) {
                article.title = display::capLine(article.title);
                article.category = display::capLine(article.category);
            }
            grouped = groupKnowledgeArticles(articles);
            shownView = grouped.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        }
    }
    emit changed();
}

QVariantList DocsPageModel::groupsForQml() const
{
    QVariantList out;
    for (const auto &[category, articles] : grouped) {
        QVariantList items;
        for (qsizetype i = 0; i < articles.size(); ++i) {
            items.append(QVariantMap{{QStringLiteral("title"), articles[i].title},
                                     {QStringLiteral("date"), knowledgeDate(articles[i].createdDate())},
                                     {QStringLiteral("index"), int(i)}});
        }
        out.append(QVariantMap{{QStringLiteral("category"), category}, {QStringLiteral("articles"), items}});
    }
    return out;
}

void DocsPageModel::refresh()
{
    if (busy) {
        return;
    }
    const QString before = tag;
    watch();
    // After watch(): it reads the settled value, which ends a reload.
    manualReload = true;
    if (tag == before) {
        container->invalidate(knowledgeArticlesProvider(tag));
    }
}

void DocsPageModel::openArticle(int group, int index)
{
    if (group < 0 || group >= grouped.size() || index < 0 || index >= grouped[group].second.size()) {
        return;
    }
    pushAccountRoute(QStringLiteral("/docs/article"), knowledgeArticleToVariant(grouped[group].second[index]));
}

// --- One article
// ------------------------------------------------------------------------------------------------------

ArticlePageModel::ArticlePageModel(QObject *parent) : ArticlePageModel(ProviderContainer::root(), parent)
{
    // Made by the routed page: the route's record, when there is one.
    const QVariant extra = accountRouteExtra();
    if (extra.isValid()) {
        setArticle(extra);
    }
}

ArticlePageModel::ArticlePageModel(ProviderContainer &state, QObject *parent) : QObject(parent), container(&state) {}

ArticlePageModel::~ArticlePageModel()
{
    *alive = false;
}

void ArticlePageModel::setArticle(const QVariant &value)
{
    setArticle(knowledgeArticleFromVariant(value));
}

void ArticlePageModel::setArticle(const KnowledgeArticle &article)
{
    record = article;
    body.reset();
    fragment.reset();
    document.reset();
    webView = fallback = webFailed = initialShown = false;
    shownView = QStringLiteral("loading");
    subscription.close();
    if (!record.body.isEmpty()) {
        showBody(record.body);
        return;
    }
    watchDetail();
}

QString ArticlePageModel::dateTime() const
{
    return knowledgeDateTime(record.createdDate());
}

void ArticlePageModel::watchDetail()
{
    subscription = container->listen(knowledgeArticleDetailProvider(record.id), [this] { updateDetail(); });
    updateDetail();
}

void ArticlePageModel::updateDetail()
{
    if (body) {
        return;
    }
    const AsyncValue<Json> &value = container->read(knowledgeArticleDetailProvider(record.id));
    if (value.isLoading()) {
        // A retry keeps the failed state on screen while it runs.
        if (shownView != u"error") {
            shownView = QStringLiteral("loading");
        }
    } else if (value.hasError()) {
        shownView = QStringLiteral("error");
    } else {
        const QString found = value.value() ? parseKnowledgeDetailBody(*value.value()) : QString();
        // Applied after this notification: the listener must not close its own subscription from inside it.
        QTimer::singleShot(0, this, [this, found] {
            if (!body) {
                showBody(found);
            }
        });
    }
    emit changed();
}

void ArticlePageModel::showBody(const QString &whole)
{
    const QString text = display::capBody(whole, display::kMaxArticleChars);
    body = text;
    subscription.close();
    // Converted once per page and kept. The rich-text renderer reads every image and style URL it is given, local
    // files included, so its fragment names none; the document has its own content policy.
    if (!text.isEmpty()) {
        if (articleWebViewInstalled()) {
            webView = true;
        } else {
            fragment = articleToHtmlFragment(text, HtmlResources::none);
            fallback = true;
        }
    }
    emit changed();
}

QString ArticlePageModel::view() const
{
    if (!body) {
        return shownView;
    }
    if (body->isEmpty()) {
        return QStringLiteral("empty");
    }
    if (webView && !webFailed) {
        return QStringLiteral("web");
    }
    if (fragment && (webView || fallback)) {
        return QStringLiteral("content");
    }
    return QStringLiteral("loading");
}

QString ArticlePageModel::pageHtml() const
{
    if (!webView || !body || body->isEmpty()) {
        return {};
    }
    if (!document) {
        document = articleToHtmlDocument(*body, darkTheme);
    }
    return *document;
}

void ArticlePageModel::setDark(bool value)
{
    if (value == darkTheme) {
        return;
    }
    darkTheme = value;
    // The page replaces its web view for a document in the new colours; that view's first navigation is its
    // initial document again.
    if (document) {
        document.reset();
        initialShown = false;
    }
    emit changed();
}

bool ArticlePageModel::acceptNavigation(const QUrl &url)
{
    // "about:blank#blocked" is the engine's stand-in for a link it could not follow (a relative one, against a
    // document that has no address); loading it would blank the article.
    if (url.scheme().compare(u"about", Qt::CaseInsensitive) == 0 && url.hasFragment()) {
        return false;
    }
    const std::optional<QUrl> target = url.isEmpty() || !url.isValid() ? std::nullopt : std::optional(url);
    switch (webViewNavAction(target, !initialShown)) {
    case models::WebViewNavAction::stay:
        initialShown = true;
        return true;
    case models::WebViewNavAction::openExternal:
        launchExternalSafely(url.toString());
        return false;
    case models::WebViewNavAction::block:
        break;
    }
    return false;
}

void ArticlePageModel::loadFailed(bool mainFrame)
{
    if (!mainFrame || !webView || webFailed || !body) {
        return;
    }
    webFailed = true;
    if (!fragment) {
        fragment = articleToHtmlFragment(*body, HtmlResources::none);
    }
    emit changed();
}

void ArticlePageModel::retry()
{
    if (body) {
        return;
    }
    container->invalidate(knowledgeArticleDetailProvider(record.id));
}

bool ArticlePageModel::openLink(const QString &url)
{
    return launchExternalSafely(url);
}

void ArticlePageModel::openWindow(const QString &url, bool userInitiated)
{
    if (userInitiated) {
        openLink(url);
    }
}

bool ArticlePageModel::guardProfile(QObject *profile)
{
    return guardWebProfile(profile, {[](const QUrl &url) { return webRequestAllowed(url); }, false});
}

void ArticlePageModel::back()
{
    goAccountRoute(QStringLiteral("/docs"));
}

} // namespace vesk::account
