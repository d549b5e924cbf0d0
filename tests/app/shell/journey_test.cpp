#include "client_process_support.h"
#include "stand-ins/core/stub_core_control.h"
#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// A person's way through the assembled client: the real executable, started as main starts it with nothing
// injected, against the stand-in panel (reached through the remote configuration on the stand-in object storage)
// and the stand-in core placed beside it. The journey driver, a plug-in the client loads, acts as the user through
// the window alone (shown controls, mouse and keys) and writes one line per step.
namespace vesk::test {
namespace {

constexpr auto kEmail = "demo@example.com";
constexpr auto kPassword = "demo-password";

struct Journey {
    QStringList lines;
    QString output;
    bool finished = false;
};

class ClientJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        nlohmann::ordered_json document;
        document["panels"] = {{"vuzuzi", {{{"url", panel.baseUrl().toStdString()}, {"description", "stand-in"}}}}};
        document["features"] = {{"checkin_enabled", true}};
        storage.put({{"/config.json", {{"json", document}}}});
        // The panel encrypts subscriptions with the key the client was built with (a build without one uses the
        // client's placeholder key).
        const QString key = QString::fromUtf8(qgetenv("VESK_XOR_KEY"));
        panel.setSubscription(
            {{"key", (key.isEmpty() ? QStringLiteral("XOR_KEY_NOT_SUPPLIED_BY_THE_BLD_") : key).toStdString()}});
        // The client's account configuration names the stand-in object storage, as ./scripts/run.sh does.
        QFile config(home.filePath(QStringLiteral("account-config.yaml")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("panel_type: vuzuzi\napi_prefix: /api/v1\nremote_config:\n  sources:\n"
                                    "    - {name: stand-in, url: \"%1\"}\n")
                         .arg(storage.url(QStringLiteral("/config.json")))
                         .toUtf8());
    }

    // Runs the client with the driver in `mode`; `onLine` sees each new line of the driver's log.
    Journey run(const QString &mode, const std::function<void(const QString &)> &onLine = {})
    {
        const QString log = home.filePath(QStringLiteral("journey.log"));
        QProcessEnvironment env = clientEnvironment(home.path());
        env.insert(QStringLiteral("VESK_ACCOUNT_CONFIG_FILE"), home.filePath(QStringLiteral("account-config.yaml")));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                   qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/../journey-plugins"));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("journey"));
        env.insert(QStringLiteral("VESK_JOURNEY"), mode);
        env.insert(QStringLiteral("VESK_JOURNEY_LOG"), log);
        env.insert(QStringLiteral("VESK_JOURNEY_EMAIL"), QString::fromLatin1(kEmail));
        env.insert(QStringLiteral("VESK_JOURNEY_PASSWORD"), QString::fromLatin1(kPassword));
        const IsolatedClient program;
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        Journey journey;
        if (!program.isValid()) {
            ADD_FAILURE() << "the client's folder of its own could not be made";
            return journey;
        }
        client.start(program.program(), {});
        if (!client.waitForStarted(childStartLimitMs)) {
            return journey;
        }
        qsizetype seen = 0;
        journey.finished = waitForChild(
            client,
            [&] {
                QFile file(log);
                if (file.open(QIODevice::ReadOnly)) {
                    journey.lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
                }
                for (; seen < journey.lines.size(); ++seen) {
                    if (onLine) {
                        onLine(journey.lines[seen]);
                    }
                }
                return journey.lines.contains(QStringLiteral("done"));
            },
            115000);
        // A client that ended on its own has no process id left: 0 would signal this test's whole process group.
        if (client.state() != QProcess::NotRunning && client.processId() > 0) {
            ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
        }
        client.waitForFinished(30000);
        journey.output = QString::fromUtf8(client.readAll());
        return journey;
    }

    // The node the core's selector group holds, asked of the core the client started; empty when it cannot be
    // reached.
    QString coreChoice() const
    {
        QDirIterator configs(home.path(), {QStringLiteral("running_config.yaml")}, QDir::Files,
                             QDirIterator::Subdirectories);
        if (!configs.hasNext()) {
            return {};
        }
        StubCore core(QFileInfo(configs.next()).path());
        if (!core.attachToWrittenConfig()) {
            return {};
        }
        const nlohmann::ordered_json group = core.get(QStringLiteral("/proxies/Proxy")).json();
        return group.is_object() && group.contains("now") && group["now"].is_string()
                   ? QString::fromStdString(group["now"].get<std::string>())
                   : QString();
    }

    QTemporaryDir home;
    StubPanel panel{QStringLiteral("vuzuzi")};
    StubObjectStorage storage;
};

std::string describe(const Journey &journey)
{
    return (journey.lines.join(u'\n') + QStringLiteral("\n--- client output (tail) ---\n") + journey.output.right(4000))
        .toStdString();
}

TEST_F(ClientJourney, SignsInUsesTheAccountAndSignsOut)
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
        // The node picked in the sheet reaches the core's selector group.
        if (line == QLatin1String("ok groups and nodes shown")) {
            choiceBefore = coreChoice();
        }
        if (line == QLatin1String("ok another node picked")) {
            for (QDeadlineTimer limit(5000); !limit.hasExpired(); QThread::msleep(100)) {
                choiceAfter = coreChoice();
                if (choiceAfter != choiceBefore) {
                    break;
                }
            }
        }
    });
    ASSERT_TRUE(journey.finished) << describe(journey);
    // The login page in Russian with "remember password" ticked is the way that once damaged the heap at sign-in.
    for (const char *step : {"signed out",
                             "login page",
                             "language switched to Russian",
                             "remember password ticked",
                             "signed in",
                             "subscription imported",
                             "connected",
                             "notice banner opened its dialog",
                             "groups and nodes shown",
                             "delay tested",
                             "another node picked",
                             "node switched in the selector bar",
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
    bool boughtWithCoupon = false;
    for (const auto &r : panel.requests()) {
        boughtWithCoupon |= r["target"] == "/api/v1/user/order/save" &&
                            r.value("body", std::string()).find("SAVE10") != std::string::npos;
    }
    EXPECT_TRUE(boughtWithCoupon) << "the plan was ordered with the coupon";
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
    EXPECT_TRUE(journey.lines.contains(QStringLiteral("ok signed in"))) << describe(journey);
    EXPECT_TRUE(journey.lines.contains(QStringLiteral("ok expired to the login page"))) << describe(journey);
    for (const QString &line : journey.lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("fail "))) << describe(journey);
    }
}

} // namespace
} // namespace vesk::test
