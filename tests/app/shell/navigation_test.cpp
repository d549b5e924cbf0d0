#include "journey_fixture.h"

#include "ui/account/account_router.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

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
        return run(QStringLiteral("navigation"), {}, env, 110000);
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
    env.insert(QStringLiteral("VESK_NAVIGATION_TICKET"), subject);
    // The knowledge base's first guide, as the stand-in panel serves it in each language.
    env.insert(QStringLiteral("VESK_NAVIGATION_ARTICLE"), QStringLiteral("Windows 客户端|Windows client"));
    const Journey journey = navigate(QString(), env);
    ASSERT_TRUE(journey.finished) << describe(journey);

    QStringList expected;
    for (const account::RouteDefinition &route : account::routes()) {
        expected << route.location;
    }
    // The top-up has a test of its own with a panel that offers it, the logs tab with the tools.
    for (const char *elsewhere : {"/mine/recharge", "/logs"}) {
        expected.removeAll(QString::fromLatin1(elsewhere));
    }
    expectPassed(journey, expected);
}

// The tools of the user centre open each of the shell's tool pages over the whole window; and once developer mode
// and log capture are switched on there, the tab bar offers the logs.
TEST_F(ClientNavigation, EveryToolPageAndTheLogsTabAreLeftByAWayBackTheyShow)
{
    const Journey journey = navigate(QStringLiteral("tools"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    expectPassed(journey, {QStringLiteral("/proxy-chain"), QStringLiteral("/app-routing"), QStringLiteral("/dashboard"),
                           QStringLiteral("/connections"), QStringLiteral("/dns-query"),
                           QStringLiteral("/unlock-check"), QStringLiteral("/about"), QStringLiteral("/logs")});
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
