#include "journey_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

// A person's way through the assembled client (the fixture in journey_fixture.h). The journey driver, a plug-in the
// client loads, acts as the user through the window alone (shown controls, mouse and keys) and writes one line per
// step.
namespace vesk::test {
namespace {

TEST_F(ClientJourney, SignsInAndUsesTheAccount)
{
    // A paid order and one still waiting for its QR payment, whose payment the order history continues.
    panel.addOrders({{{"status", 3}, {"age_seconds", 86400 * 3}},
                     {{"status", 0}, {"payment_id", 1}, {"total_amount", 1500}, {"age_seconds", 600}}});
    QString choiceBefore;
    QString choiceAfter;
    const Journey journey = run(QStringLiteral("full"), [&](const QString &line) {
        // Support answers the ticket the journey opened, so that the user may reply.
        if (line == QLatin1String("ok ticket opened")) {
            panel.staffReply({{"message", "Please try another node."}});
        }
        // The node picked in the sheet reaches the core's selector group (the client hands it on after a short
        // pause, so that quick picks make one switch).
        if (line == QLatin1String("ok groups and nodes shown")) {
            choiceBefore = coreChoice();
        }
        if (line == QLatin1String("ok another node picked")) {
            for (QDeadlineTimer limit(childStartLimitMs); !limit.hasExpired(); QThread::msleep(100)) {
                choiceAfter = coreChoice();
                if (choiceAfter != choiceBefore) {
                    break;
                }
            }
        }
    });
    ASSERT_TRUE(journey.finished) << describe(journey);
    for (const char *step : {"signed out",
                             "login page",
                             "signed in",
                             "subscription imported",
                             "connected",
                             "notice banner opened its dialog",
                             "groups and nodes shown",
                             "delay tested",
                             "another node picked",
                             "node switched in the selector bar",
                             "picked node selected in the sheet",
                             "mode switched",
                             "disconnected",
                             "user centre shown",
                             "checked in",
                             "ticket opened",
                             "ticket replied",
                             "ticket pages left",
                             "order history shown",
                             "order history left",
                             "plan bought",
                             "invite page shown",
                             "invite page left",
                             "signed out again"}) {
        EXPECT_TRUE(journey.lines.contains(QStringLiteral("ok ") + QLatin1String(step))) << step << "\n"
                                                                                         << describe(journey);
    }
    bool signedInAtPanel = false;
    bool checkedOut = false;
    for (const auto &r : panel.requests()) {
        signedInAtPanel |= r["target"] == "/api/v1/passport/auth/login";
        checkedOut |= r["target"] == "/api/v1/user/order/checkout";
    }
    EXPECT_TRUE(signedInAtPanel);
    // The check-in went to the panel through the user centre's chip.
    bool checkedInAtPanel = false;
    for (const auto &r : panel.requests()) {
        checkedInAtPanel |= r["method"] == "POST" && r["target"] == "/api/v1/user/checkin";
    }
    EXPECT_TRUE(checkedInAtPanel);
    EXPECT_TRUE(checkedOut) << "the pending order's payment was continued";
    EXPECT_FALSE(choiceBefore.isEmpty()) << "the core's selector group could not be asked";
    EXPECT_NE(choiceAfter, choiceBefore) << "the core still holds " << choiceBefore.toStdString();
    for (const QString &line : journey.lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("fail "))) << describe(journey);
    }
}

TEST_F(ClientJourney, ATokenThatExpiresWhileSignedInLeadsBackToTheLoginPage)
{
    const Journey journey = run(QStringLiteral("expiry"), [&](const QString &line) {
        if (line == QLatin1String("ok subscription imported")) {
            // The panel forgets the session: every signed-in route now answers as for an expired token.
            nlohmann::ordered_json expired = {
                {"status", 403},
                {"json",
                 {{"status", "fail"}, {"message", "未登录或登陆已过期"}, {"data", nullptr}, {"error", nullptr}}}};
            nlohmann::ordered_json routes;
            for (const char *route :
                 {"GET /api/v1/user/info", "GET /api/v1/user/getSubscribe", "GET /api/v1/user/checkLogin",
                  "GET /api/v1/user/plan/fetch", "GET /api/v1/user/notice/fetch", "GET /api/v1/user/comm/config"}) {
                routes[route] = expired;
            }
            panel.script(routes);
            QFile go(home.filePath(QStringLiteral("journey.log.go")));
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        }
    });
    ASSERT_TRUE(journey.finished) << describe(journey);
    // The login page in Russian with "remember password" ticked is the way that once damaged the heap at sign-in.
    for (const char *step :
         {"language switched to Russian", "remember password ticked", "signed in", "expired to the login page"}) {
        EXPECT_TRUE(journey.lines.contains(QStringLiteral("ok ") + QLatin1String(step))) << step << "\n"
                                                                                         << describe(journey);
    }
    for (const QString &line : journey.lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("fail "))) << describe(journey);
    }
}

// With the log captured into the client's own list at level "info", the lines that the shutdown's own steps log
// (the services releasing what they hold) still reach that list while the client is torn down: the client signs in,
// connects, disconnects and is closed by its window's close button, and ends by itself without a fault.
TEST_F(ClientJourney, ClosesCleanlyWhileItsLogIsCaptured)
{
    settings["appSetting"] = {{"logCapture", true}};
    settings["patchClashConfig"]["log-level"] = "info";
    writeSettings();
    const Journey journey = run(QStringLiteral("smoke"));
    ASSERT_TRUE(journey.finished) << describe(journey);
    for (const char *step : {"signed in", "plan shown", "connected", "disconnected", "quit"}) {
        EXPECT_TRUE(journey.lines.contains(QStringLiteral("ok ") + QLatin1String(step))) << step << "\n"
                                                                                         << describe(journey);
    }
    ASSERT_TRUE(journey.exitedByItself) << describe(journey);
    EXPECT_EQ(journey.exitStatus, QProcess::NormalExit) << describe(journey);
    EXPECT_EQ(journey.exitCode, 0) << describe(journey);
    for (const char *fault : {"AddressSanitizer", "runtime error:", "Segmentation fault"}) {
        EXPECT_FALSE(journey.output.contains(QLatin1String(fault))) << describe(journey);
    }
}

} // namespace
} // namespace vesk::test
