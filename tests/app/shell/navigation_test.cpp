#include "journey_fixture.h"

#include "support/loopback_http_server.h"
#include "ui/account/account_router.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

// Every route of the account router and every page the shell registers for the tools, opened in the unchanged
// client the way a person reaches it and left by the way back it shows (see the navigation mode of the journey
// plug-in): a route no control leads to, or whose page offers no way back, fails by its name.
namespace vesk::test {
namespace {

// A blocking call of the panel's own API with a bounded wait; the reply's body.
nlohmann::ordered_json callPanel(const QString &url, const nlohmann::ordered_json &body, const QByteArray &auth = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!auth.isEmpty()) {
        request.setRawHeader("authorization", auth);
    }
    QNetworkReply *reply = manager.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto json = nlohmann::ordered_json::parse(reply->readAll().toStdString(), nullptr, false);
    delete reply;
    return json;
}

// For a client that opens web views (the knowledge-base article, the support chat). The web engine's sandbox needs
// privileges a build machine's container may not grant. The engine's allocator pairs its own allocations and frees
// in ways the address sanitizer's size check misreads, and it keeps memory for the life of the process, as the
// web-view test also finds.
void webEngineEnvironment(QProcessEnvironment &env)
{
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:new_delete_type_mismatch=0"));
}

// Each route passed, and no line failed.
void expectPassed(const Journey &journey, const QStringList &routes)
{
    for (const QString &route : routes) {
        const QString ok = QStringLiteral("ok route ") + route + QLatin1Char(':');
        const bool passed =
            std::any_of(journey.lines.begin(), journey.lines.end(), [&](const QString &l) { return l.startsWith(ok); });
        EXPECT_TRUE(passed) << "route " << route.toStdString() << "\n" << describe(journey);
    }
    for (const QString &line : journey.lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("fail "))) << line.toStdString();
    }
}

// The routes the navigation mode checks: every route of the account router but the top-up, which only the user
// centre of a panel other than VUzuzi offers (the client did not sign in to the stand-in panel in its V2Board
// mode), and the logs branch, which nothing in the client shows yet (its tab needs developer mode and log capture,
// and no one sets the router's logs flag).
QStringList checkedRoutes()
{
    QStringList expected;
    for (const account::RouteDefinition &route : account::routes()) {
        expected << route.location;
    }
    // The top-up has a test of its own with a panel that offers it, the logs tab with the tools.
    for (const char *left : {"/mine/recharge", "/logs"}) {
        expected.removeAll(QString::fromLatin1(left));
    }
    return expected;
}

// Runs the navigation mode over a part of the routes (see navigation_steps.h). The client runs in a Chinese system
// locale, as the person whose screen the checks read: the documentation lists the articles of the system's
// language, and the panel serves none for the C locale a build machine may have.
class ClientNavigation : public ClientJourney {
protected:
    explicit ClientNavigation(const QString &mode = QStringLiteral("vuzuzi")) : ClientJourney(mode) {}

    Journey navigate(const QString &part, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = extra;
        env.insert(QStringLiteral("VESK_NAVIGATION_PART"), part);
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
        return run(QStringLiteral("navigation"), {}, env);
    }
};

TEST_F(ClientNavigation, EveryAccountRouteIsReachedAndLeftByAWayBackItShows)
{
    // A ticket for the conversation page, opened at the panel as the demo user would have.
    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const auto signedIn =
        callPanel(api + QStringLiteral("/passport/auth/login"), {{"email", kEmail}, {"password", kPassword}});
    ASSERT_TRUE(signedIn.contains("data")) << signedIn.dump();
    const QByteArray auth = QByteArray::fromStdString(signedIn["data"]["auth_data"].get<std::string>());
    const QString subject = QStringLiteral("Navigation ticket");
    callPanel(api + QStringLiteral("/user/ticket/save"),
              {{"subject", subject.toStdString()}, {"level", 1}, {"message", "Where is the way back?"}}, auth);

    QProcessEnvironment env;
    webEngineEnvironment(env);
    env.insert(QStringLiteral("VESK_NAVIGATION_TICKET"), subject);
    // The knowledge base's first guide, as the stand-in panel serves it in each language.
    env.insert(QStringLiteral("VESK_NAVIGATION_ARTICLE"), QStringLiteral("Windows 客户端|Windows client"));
    const Journey journey = navigate(QString(), env);
    ASSERT_TRUE(journey.finished) << describe(journey);

    // The proxy chain is a page of the node sheet too, over the home.
    expectPassed(journey, checkedRoutes() << QStringLiteral("/proxy-chain (node sheet)"));
}

// The support chat's side panel, with a chat channel configured: its script is on this machine's loopback, where
// nothing answers, so the page only says that it cannot load it.
TEST_F(ClientNavigation, TheSupportChatPanelIsOpenedFromTheAccountHomeAndLeftByTheWaysBackItShows)
{
    remoteConfig["contact"] = {{"salesmartly_token", "https://127.0.0.1:9/chat.js"}};
    storage.put({{"/config.json", {{"json", remoteConfig}}}});
    QProcessEnvironment env;
    webEngineEnvironment(env);
    const Journey journey = navigate(QStringLiteral("support"), env);
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/login"), QStringLiteral("support chat")});
}

// Text from the panel is shown as its screens say: plain, or HTML and Markdown cleaned down to what loads nothing.
// Every string the panel sends begins with markup that would fetch from a listener of this test's own and open
// files it watches, and every page is opened: none may do either.
TEST_F(ClientNavigation, PanelTextMakesTheClientFetchAndOpenNothing)
{
    LoopbackHttpServer canary;
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    for (const char *name : {"a.png", "b.png"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(files.path()).constData(), IN_OPEN | IN_ACCESS), 0);

    const QString web = canary.url(QStringLiteral("/")).toString();
    const QString local = QUrl::fromLocalFile(files.path()).toString();
    const QString plant = QStringLiteral("<img src=\"%1{key}.png\"><img src=\"%2/a.png\">![c](%2/b.png)"
                                         "<span style=\"background-image:url(%1{key}.css)\">c</span> ")
                              .arg(web, local);
    const auto planted = [&plant](const QString &key, const QString &text) {
        return QString(plant).replace(QStringLiteral("{key}"), key) + text;
    };

    const QString api = panel.baseUrl() + QStringLiteral("/api/v1");
    const auto signedIn =
        callPanel(api + QStringLiteral("/passport/auth/login"), {{"email", kEmail}, {"password", kPassword}});
    ASSERT_TRUE(signedIn.contains("data")) << signedIn.dump();
    const QByteArray auth = QByteArray::fromStdString(signedIn["data"]["auth_data"].get<std::string>());
    const QString subject = QStringLiteral("Canary ticket");
    callPanel(api + QStringLiteral("/user/ticket/save"),
              {{"subject", subject.toStdString()}, {"level", 1}, {"message", "A message"}}, auth);
    // What the client needs to work stays as it is: the answer's status, tokens, order numbers, billing periods
    // and the tags that make a notice pop up.
    panel.plant(plant,
                {QStringLiteral("status"), QStringLiteral("token"), QStringLiteral("auth_data"), QStringLiteral("uuid"),
                 QStringLiteral("trade_no"), QStringLiteral("period"), QStringLiteral("tags")});

    QProcessEnvironment env;
    webEngineEnvironment(env);
    env.insert(QStringLiteral("VESK_NAVIGATION_TICKET"), planted(QStringLiteral("subject"), subject));
    env.insert(QStringLiteral("VESK_NAVIGATION_ARTICLE"),
               planted(QStringLiteral("title"), QStringLiteral("Windows 客户端")) + u'|' +
                   planted(QStringLiteral("title"), QStringLiteral("Windows client")));
    const Journey journey = navigate(QString(), env);
    EXPECT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, checkedRoutes());

    // A fetch that was on its way when the client ended still arrives.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QStringList fetched;
    for (const LoopbackHttpServer::Request &request : canary.requests()) {
        fetched << request.url.path();
    }
    EXPECT_TRUE(fetched.isEmpty()) << "fetched: " << fetched.join(u' ').toStdString();
    QStringList opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if (event->len > 0) {
                opened << QString::fromUtf8(event->name);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_TRUE(opened.isEmpty()) << "opened: " << opened.join(u' ').toStdString();
}

// The tools of the user centre open each of the shell's tool pages over the whole window; and once developer mode
// and log capture are switched on there, the tab bar offers the logs; a language picked there reaches the tab bar
// at once.
TEST_F(ClientNavigation, EveryToolPageAndTheLogsTabAreLeftByAWayBackTheyShow)
{
    const Journey journey = navigate(QStringLiteral("tools"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey,
                 {QStringLiteral("/proxy-chain"), QStringLiteral("/app-routing"), QStringLiteral("/dashboard"),
                  QStringLiteral("/connections"), QStringLiteral("/dns-query"), QStringLiteral("/unlock-check"),
                  QStringLiteral("/about"), QStringLiteral("/logs"), QStringLiteral("language")});
}

// The custom rules of the tools edit the current profile, which is stored encrypted: the editor reads it (its own
// rules can be taken over) in one frame with one app bar.
// Off until mended: the editor opens, yet the tools' rows still count as shown beside it, and what covers them in a
// person's view is not settled.
TEST_F(ClientNavigation, DISABLED_TheCustomRulesEditTheStoredProfileInOneFrame)
{
    const Journey journey = navigate(QStringLiteral("rules"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/login"), QStringLiteral("custom rules")});
}

// The machine has no browser: the user centre's website and web dashboard say so and leave the link on the
// clipboard instead of doing nothing.
TEST_F(ClientNavigation, LinksNoBrowserOpensAreReportedAndCopied)
{
    const Journey journey = navigate(QStringLiteral("links"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/login"), QStringLiteral("links")});
}

// A card payment on a desktop without a browser is told and its link copied; the unpaid order is paid or cancelled
// from the order history.
TEST_F(ClientNavigation, ACardPaymentNoBrowserOpensIsToldAndTheOrderCanBePaidOrCancelled)
{
    // No browser opened the card's page, so nobody pays on it: the order stays unpaid until the user acts.
    panel.pagePaysItself(false);
    const Journey journey = navigate(QStringLiteral("payment"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/login"), QStringLiteral("payment")});
}

// Only a V2Board panel's user centre offers the top-up.
class ClientNavigationOnV2Board : public ClientNavigation {
protected:
    ClientNavigationOnV2Board() : ClientNavigation(QStringLiteral("v2board")) {}
};

TEST_F(ClientNavigationOnV2Board, TheTopUpIsReachedFromTheUserCentreAndLeftByAWayBackItShows)
{
    const Journey journey = navigate(QStringLiteral("recharge"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/mine/recharge")});
}

} // namespace
} // namespace vesk::test
