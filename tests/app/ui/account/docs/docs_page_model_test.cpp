#include "ui/account/docs/docs_page_model.h"

#include "account/common/board_data_providers.h"
#include "account/features/docs/docs_ports.h"
#include "account/features/docs/utils/article_html.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"
#include "ui/account/account_navigation.h"
#include "ui/account/account_router.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QQmlEngine>
#include <QUrl>
#include <QUrlQuery>

// The knowledge base and its article page over the stand-in panel.
namespace vesk::account {
namespace docs_page_test {

using test::await;
using test::StubPanel;

const char *fetchRoute = "GET /api/v1/user/knowledge/fetch";

class DocsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        boardsdk::HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0");
        await(sdk.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                             QStringLiteral("vuzuzi")));
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));
        container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
        setAccountNavigation({[this](const QString &l, const QVariant &) { routes << QStringLiteral("go ") + l; },
                              [this](const QString &l, const QVariant &extra) {
                                  routes << QStringLiteral("push ") + l;
                                  pushed = extra;
                              },
                              [this] { return pushed; }});
    }
    void TearDown() override
    {
        setAccountNavigation({});
        sdk.dispose();
    }

    // Lets the event loop run until `done` holds.
    static void until(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    StubPanel panel{QStringLiteral("vuzuzi")};
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/p.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    ProviderContainer container;
    QStringList routes;
    QVariant pushed;
};

TEST_F(DocsPageTest, ListGroupsAndOpensAnArticle)
{
    panel.script(
        {{fetchRoute, {{"json", Json::parse(R"({"data":{"Guides":[{"id":1,"category":"A","title":"one","updated_at":0},
                                                      {"id":2,"category":"B","title":"two"}],
                                            "More":[{"id":3,"category":"A","question":"three","body":"b"}]}})")}}}});
    DocsPageModel model(container);
    EXPECT_EQ(model.view(), u"loading");
    EXPECT_TRUE(model.loading());
    until([&] { return !model.loading(); });
    ASSERT_EQ(model.view(), u"list");
    const QVariantList groups = model.groupsForQml();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].toMap().value("category").toString(), u"A");
    const QVariantList a = groups[0].toMap().value("articles").toList();
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[1].toMap().value("title").toString(), u"three");
    EXPECT_EQ(a[0].toMap().value("date").toString(), knowledgeDate(QDateTime::fromSecsSinceEpoch(0).toLocalTime()));

    model.openArticle(0, 1);
    model.openArticle(5, 0);
    EXPECT_EQ(routes, QStringList{QStringLiteral("push /docs/article")});
    EXPECT_EQ(knowledgeArticleFromVariant(pushed).id, 3);
    EXPECT_EQ(knowledgeArticleFromVariant(pushed).body, u"b");
}

TEST_F(DocsPageTest, FailureEmptyAndAReloadThatKeepsTheContent)
{
    panel.script({{fetchRoute, {{"status", 500}, {"json", Json{{"message", "boom"}}}, {"times", 2}}}});
    DocsPageModel model(container);
    until([&] { return !model.loading(); });
    EXPECT_EQ(model.view(), u"error");

    panel.script({{fetchRoute, {{"json", Json{{"data", 3}}}}}});
    model.refresh();
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.view(), u"error") << "the failed state stays while the reload runs";
    until([&] { return !model.loading(); });
    EXPECT_EQ(model.view(), u"empty");

    panel.script({{fetchRoute, {{"json", Json::parse(R"({"data":[{"id":1,"title":"t"}]})")}}}});
    model.refresh();
    EXPECT_EQ(model.view(), u"empty");
    until([&] { return !model.loading(); });
    EXPECT_EQ(model.view(), u"list");
    EXPECT_EQ(model.groups().at(0).first, AppLocalizations::current()->other());
}

TEST_F(DocsPageTest, AnotherLanguageFetchesTheArticlesForItsTag)
{
    // The language lives in the configuration, which start-up loads first.
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
    globalState().setConfig(models::Config{});
    const auto setLocale = [this](const QString &code) {
        container.read(appSettingProvider.notifier()).updateState([&code](const models::AppSettingProps &props) {
            models::AppSettingProps next = props;
            next.locale = code;
            return next;
        });
    };
    const auto languages = [this] {
        QStringList out;
        for (const auto &r : panel.requests()) {
            const QString target = QString::fromStdString(r["target"].get<std::string>());
            if (target.contains(u"/knowledge/fetch")) {
                out << QUrlQuery(QUrl(target).query()).queryItemValue(QStringLiteral("language"));
            }
        }
        return out;
    };
    panel.script({{fetchRoute, {{"json", Json::parse(R"({"data":[{"id":1,"title":"t"}]})")}, {"times", 3}}}});
    setLocale(QStringLiteral("en_US"));
    DocsPageModel model(container);
    until([&] { return !model.loading(); });
    ASSERT_EQ(languages(), QStringList{QStringLiteral("en-US")});

    setLocale(QStringLiteral("ja"));
    until([&] { return languages().size() == 2 && !model.loading(); });
    EXPECT_EQ(languages(), (QStringList{QStringLiteral("en-US"), QStringLiteral("ja")}))
        << "the open page follows the language the user just chose";
    EXPECT_EQ(model.view(), u"list");

    setLocale(QStringLiteral("ja"));
    QCoreApplication::processEvents();
    EXPECT_EQ(languages().size(), 2) << "an unchanged language fetches nothing";
}

TEST_F(DocsPageTest, ArticleBodyFromTheListOrFetchedById)
{
    KnowledgeArticle listed;
    listed.id = 9;
    listed.title = QStringLiteral("T");
    listed.body = QStringLiteral("**x** <script>alert(1)</script>");
    ArticlePageModel shown(container);
    shown.setArticle(listed);
    EXPECT_EQ(shown.view(), u"content");
    EXPECT_EQ(shown.html(), QStringLiteral("<p><strong>x</strong> </p>"));

    panel.script({{fetchRoute, {{"status", 500}, {"json", Json{{"message", "boom"}}}, {"times", 2}}}});
    listed.body.clear();
    ArticlePageModel fetched(container);
    fetched.setArticle(listed);
    EXPECT_EQ(fetched.view(), u"loading");
    until([&] { return fetched.view() != u"loading"; });
    EXPECT_EQ(fetched.view(), u"error");

    panel.script({{fetchRoute, {{"json", Json::parse(R"({"data":{"content":"# Head"}})")}}}});
    fetched.retry();
    EXPECT_EQ(fetched.view(), u"error") << "the failed state stays while the retry runs";
    until([&] { return fetched.view() == u"content"; });
    EXPECT_EQ(fetched.html(), QStringLiteral("<p><h1 style=\"margin:14px 0 4px;font-size:1.4em\">Head</h1></p>"));

    panel.script({{fetchRoute, {{"json", Json::parse(R"({"data":{"content":""}})")}}}});
    listed.id = 10;
    ArticlePageModel none(container);
    none.setArticle(listed);
    until([&] { return none.view() != u"loading"; });
    EXPECT_EQ(none.view(), u"empty");

    none.back();
    EXPECT_EQ(routes.last(), u"go /docs");
}

// A hostile knowledge base: a hundred thousand articles, long titles, a body of megabytes. The page lists the first
// rows and lays out a body cut with a mark.
TEST_F(DocsPageTest, AHugeKnowledgeBaseShowsItsFirstArticlesAndCutsLongTexts)
{
    const Json first = {{"id", 1}, {"category", std::string(10'000, 'C')}, {"title", std::string(10'000, 'T')}};
    panel.script(
        {{fetchRoute,
          {{"json", {{"data", Json::array({first})}}},
           {"fill",
            {{"at", "/data"}, {"count", 100'000}, {"item", {{"id", 0}, {"category", "A"}, {"title", "t"}}}}}}}});
    DocsPageModel model(container);
    until([&] { return !model.loading(); });
    ASSERT_EQ(model.view(), u"list");
    qsizetype rows = 0;
    for (const auto &[category, articles] : model.groups()) {
        rows += articles.size();
    }
    EXPECT_EQ(rows, 500);
    EXPECT_EQ(model.groups().at(0).first, QString(500, u'C') + u'…');
    EXPECT_EQ(model.groups().at(0).second.at(0).title, QString(500, u'T') + u'…');

    KnowledgeArticle huge;
    huge.id = 2;
    huge.body = QString(3 << 20, u'x');
    ArticlePageModel article(container);
    article.setArticle(huge);
    EXPECT_EQ(article.view(), u"content");
    EXPECT_LT(article.html().size(), 201'000);
    EXPECT_TRUE(article.html().contains(QStringLiteral("[…]"))) << "the cut is marked";
}

TEST_F(DocsPageTest, OnlySafeLinksLeaveTheClient)
{
    ArticlePageModel model(container);
    for (const char *url : {"javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "http://", ""}) {
        EXPECT_FALSE(model.openLink(QString::fromUtf8(url))) << url;
    }
}

// Stands in for the system's handlers: the addresses handed to them.
class LaunchRecorder : public QObject {
    Q_OBJECT
public:
    LaunchRecorder()
    {
        for (const char *scheme : schemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~LaunchRecorder() override
    {
        for (const char *scheme : schemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }

private:
    static constexpr const char *schemes[] = {"https", "http", "mailto", "tg"};
};

class ArticleWebViewTest : public DocsPageTest {
protected:
    void SetUp() override
    {
        DocsPageTest::SetUp();
        setDocsPorts({[this] { return runtime; }});
    }
    void TearDown() override
    {
        setDocsPorts({});
        DocsPageTest::TearDown();
    }
    static KnowledgeArticle article(const QString &body)
    {
        KnowledgeArticle out;
        out.id = 5;
        out.title = QStringLiteral("T");
        out.body = body;
        return out;
    }

    bool runtime = true;
};

// Which of the two paths the page takes, and the one move between them: a failed load of the document.
TEST_F(ArticleWebViewTest, TheWebViewShowsTheDocumentAndFallsBackForGoodOnAMainFrameFailure)
{
    const QString body = QStringLiteral("**x** [l](https://a.example)");
    ArticlePageModel model(container);
    model.setDark(true);
    model.setArticle(article(body));
    EXPECT_EQ(model.view(), u"web");
    EXPECT_TRUE(model.useWebView());
    EXPECT_FALSE(model.fallbackReady());
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.pageHtml(), articleToHtmlDocument(body, true));
    EXPECT_EQ(model.html(), QString()) << "no fragment while the web view shows the article";

    model.loadFailed(false);
    EXPECT_EQ(model.view(), u"web") << "a failing picture leaves the web view";
    EXPECT_FALSE(model.webViewFailed());

    model.loadFailed(true);
    EXPECT_TRUE(model.webViewFailed());
    EXPECT_EQ(model.view(), u"content");
    EXPECT_EQ(model.html(), articleToHtmlFragment(body, HtmlResources::none));
    model.setDark(false);
    model.loadFailed(true);
    EXPECT_EQ(model.view(), u"content") << "nothing moves it back";
    EXPECT_TRUE(model.useWebView());
    EXPECT_FALSE(model.fallbackReady());

    // Without the runtime the fragment is built at once; a stray failure report changes nothing.
    runtime = false;
    ArticlePageModel plain(container);
    plain.setArticle(article(body));
    EXPECT_EQ(plain.view(), u"content");
    EXPECT_TRUE(plain.fallbackReady());
    EXPECT_FALSE(plain.useWebView());
    EXPECT_EQ(plain.pageHtml(), QString());
    plain.loadFailed(true);
    EXPECT_FALSE(plain.webViewFailed());
}

// The document takes the page's theme, also one given after the model was made, and a new theme brings a new
// document (and a new web view, whose first navigation is its document again).
TEST_F(ArticleWebViewTest, TheDocumentFollowsThePagesTheme)
{
    ArticlePageModel model(container);
    model.setArticle(article(QStringLiteral("text")));
    model.setDark(true);
    EXPECT_TRUE(model.pageHtml().contains(QStringLiteral("#1e1e1e")));
    ASSERT_TRUE(model.acceptNavigation(QUrl(QStringLiteral("data:text/html,x"))));
    model.setDark(false);
    EXPECT_TRUE(model.pageHtml().contains(QStringLiteral("#ffffff")));
    EXPECT_FALSE(model.pageHtml().contains(QStringLiteral("#1e1e1e")));
    EXPECT_FALSE(model.initialPageShown());
    EXPECT_TRUE(model.acceptNavigation(QUrl(QStringLiteral("data:text/html,x"))));
}

// The navigation hook, in order on one page: only the initial document loads, safe links open outside, the rest is
// dropped, and nothing ever navigates the page away.
TEST_F(ArticleWebViewTest, TheNavigationHookLetsOnlyTheInitialDocumentThrough)
{
    LaunchRecorder launcher;
    ArticlePageModel model(container);
    model.setArticle(article(QStringLiteral("x")));
    struct Step {
        const char *url;
        bool allowed;
        const char *opened; // "" when nothing is handed out
        bool shownAfter;
    };
    const Step steps[] = {
        {"", false, "", false},
        {"javascript:alert(1)", false, "", false},
        {"https://before.example/", false, "https://before.example/", false},
        {"data:text/html;charset=utf8,%3Cp%3Ex", true, "", true},
        {"data:text/html,again", false, "", true},
        {"DATA:text/html,again", false, "", true},
        {"about:blank", true, "", true},
        // The engine's stand-in for a relative link it could not follow: it would blank the article.
        {"about:blank#blocked", false, "", true},
        {"about:blank#top", false, "", true},
        {"about:srcdoc", false, "", true},
        {"https://a.example/x?y=1", false, "https://a.example/x?y=1", true},
        {"http://", false, "", true},
        {"mailto:help@example.com", false, "mailto:help@example.com", true},
        {"tg://resolve?domain=help", false, "tg://resolve?domain=help", true},
        {"file:///etc/passwd", false, "", true},
        {"ftp://a.example/f", false, "", true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.url);
        launcher.opened.clear();
        EXPECT_EQ(model.acceptNavigation(QUrl(QString::fromUtf8(step.url))), step.allowed);
        EXPECT_EQ(launcher.opened.join(u' '), QString::fromUtf8(step.opened));
        EXPECT_EQ(model.initialPageShown(), step.shownAfter);
    }
    EXPECT_EQ(model.view(), u"web");
}

TEST_F(DocsPageTest, TheArticleRouteIsABranchChildOfTheDocuments)
{
    AccountRouter router([] { return true; });
    router.go(QStringLiteral("/docs"));
    router.push(QStringLiteral("/docs/article"), QVariantMap{{QStringLiteral("id"), 4}});
    EXPECT_EQ(router.branchStack(2), (QStringList{QStringLiteral("/docs"), QStringLiteral("/docs/article")}));
    EXPECT_EQ(router.extra().toMap().value("id").toInt(), 4);
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(router.location(), u"/docs");
}

// Each body of both pages loads without a QML warning, over stand-in models.
TEST(DocsPages, LoadWithoutWarningsInEachState)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    test::VirtualClock clock;
    for (const char *view : {"loading", "error", "empty", "list"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        const QByteArray source =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nDocsPage {\n  model: QtObject {\n"
                              "    property bool loading: view === 'loading'\n"
                              "    property var groups: [{category: 'Guides', articles: [{title: 'One', date: "
                              "'2026-03-07', index: 0}]}]\n"
                              "    property string view: '") +
            view + QByteArrayLiteral("'\n    function refresh() {}\n    function openArticle(g, i) {}\n  }\n}\n");
        test::openPageWithoutWarnings(engine, source, QSize(420, 720), clock);
    }
    for (const char *view : {"loading", "error", "empty", "content"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        const QByteArray source =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nArticlePage {\n  model: QtObject {\n"
                              "    property string title: 'Title'\n    property string category: 'Guides'\n"
                              "    property string dateTime: '2026-03-07 09:05'\n"
                              "    property string html: '<p><b>x</b> <a href=\"https://a.example\">l</a></p>'\n"
                              "    property string view: '") +
            view +
            QByteArrayLiteral(
                "'\n    property bool dark: false\n    property string pageHtml: ''\n"
                "    function retry() {}\n    function back() {}\n    function openLink(u) { return false }\n"
                "    function acceptNavigation(u) { return false }\n    function loadFailed(m) {}\n"
                "    function openWindow(u, user) {}\n    function guardProfile(p) { return false }\n"
                "  }\n}\n");
        test::openPageWithoutWarnings(engine, source, QSize(420, 720), clock);
    }
}

} // namespace docs_page_test
} // namespace vesk::account

#include "docs_page_model_test.moc"
