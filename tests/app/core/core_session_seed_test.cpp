// The GLOBAL seeding run's polling while health checks are under way, over a scripted controller in virtual time.
#include "app/core/fake_core_launcher.h"
#include "core/core_session.h"
#include "core/external_core_handler.h"
#include "core_handler_support.h"
#include "platform/stray_process_killer_fake.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// Answers /proxies from the test's object, holds the provider list back while the health checks "run", and
// applies GLOBAL selections.
class SeedController final : public MihomoController {
public:
    SeedController(test::VirtualClock &clock) : MihomoController(QStringLiteral("127.0.0.1"), 1, {}), clock(clock) {}

    // Calls are logged as method and path in the order they arrive. Anything without a branch
    // below gets a bare 204, so requests the tests don't script still look accepted.
    Task<Reply> request(QByteArray method, QString path, QueryItems, std::optional<Json> body,
                        std::chrono::milliseconds) override
    {
        const QString call = QString::fromLatin1(method) + u' ' + path;
        calls.append(call);
        Reply reply;
        reply.status = 204;
        if (call == u"GET /proxies") {
            ++proxyFetches;
            reply.status = 200;
            reply.body = Json::object();
            // This copies the table as it stands at the moment of the call, so a test that edits
            // `proxies` between two clock steps shows the change to the next poll.
            reply.body["proxies"] = proxies;
        } else if (call == u"GET /providers/proxies") {
            // The reply is held for this much virtual time, which keeps the health checks
            // "running". At zero it comes without a sleep, and the code under test moves straight
            // on to what follows the checks.
            if (healthChecksTake > std::chrono::milliseconds(0)) {
                co_await sleepFor(healthChecksTake);
            }
            reply.status = 200;
            reply.body = Json::object();
            reply.body["providers"] = Json::object();
        } else if (method == "PUT" && path.startsWith(u"/proxies/")) {
            // 9 is the length of "/proxies/", so "/proxies/GLOBAL" leaves "GLOBAL".
            const std::string group = path.mid(9).toStdString();
            // The choice is written back into the table so that later GETs report it as the
            // group's current member.
            proxies[group]["now"] = (*body)["name"];
            selections.append(QString::fromStdString(group) + u'=' + json::toQString((*body)["name"]));
        }
        co_return reply;
    }

    test::VirtualClock &clock;
    Json proxies = Json::object();
    std::chrono::milliseconds healthChecksTake{0};
    QStringList calls;
    QStringList selections;
    int proxyFetches = 0;
};

class SeedOverFakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // node() derives its history times from this clock, so a fixed start makes the age of each
        // record exact.
        clock.setWallClock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
        // The instance is shared by the whole process, so TearDown has to take it back before
        // `killer` is destroyed.
        platform::StrayProcessKiller::setInstance(&killer);
        QFile exe(home.filePath("VeskCore"));
        // Opening for writing creates an empty file, so corePath names something that exists. The
        // launcher is a fake and doesn't run it.
        exe.open(QIODevice::WriteOnly);
        CoreHandlerHooks h;
        h.homeDir = [this] { return home.path(); };
        h.corePath = [this] { return home.filePath("VeskCore"); };
        h.helper = &helper;
        h.launcherFactory = [](bool, std::shared_ptr<MihomoController>) {
            return std::make_shared<test::FakeCoreLauncher>();
        };
        // Every core gets the same controller, so calls and selections add up across restarts
        // within a test.
        h.controllerFactory = [this](const QString &, int, const QString &) { return controller; };
        h.gate = &gate;
        h.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
        h.refreshGroups = [this] { ++refreshes; };
        h.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
        handler = std::make_unique<ExternalCoreHandler>(h);
        test::clearCapturedQtMessages();
    }
    void TearDown() override
    {
        // The 10 s advanced afterwards also equals the longest healthChecksTake used here, so a
        // provider request still asleep wakes while the fixture's members exist.
        test::await(handler->shutdown(), &clock);
        // Polls still waiting see the core gone and end.
        clock.advance(10s);
        platform::StrayProcessKiller::setInstance(nullptr);
    }

    // A node whose last delay test ended `ago` before now.
    Json node(int delay, std::chrono::milliseconds ago) const
    {
        // A delay of 0 stands for a failed test and makes `alive` false. The time is fixed when
        // node() is called: node(80, 3100ms) at 12:00:00 is stamped 11:59:56.900 and grows older
        // as the clock advances.
        return Json{{"type", "Shadowsocks"},
                    {"alive", delay > 0},
                    {"history",
                     Json::array({Json{{"time", json::formatDateTime(clock.now().addMSecs(-ago.count())).toStdString()},
                                       {"delay", delay}}})}};
    }

    // An empty string from setupConfig means success. A failed ASSERT only leaves this helper, so
    // the calling test would still carry on.
    void start(const char *mode = "rule")
    {
        models::SetupParams p;
        p.config = Json{{"mode", mode}, {"proxies", Json::array({Json{{"name", "n1"}}})}};
        ASSERT_EQ(test::await(handler->setupConfig(p), &clock), QString());
    }
    // The cast to a reference throws std::bad_cast if the handler's steps are not a CoreSession,
    // which fails the test instead of giving a null pointer.
    CoreSession &session() { return dynamic_cast<CoreSession &>(handler->sessionSteps()); }
    QString logText() const { return test::capturedQtMessages().join(u'\n'); }

    test::VirtualClock clock;
    QTemporaryDir home;
    platform::RecordingStrayProcessKiller killer;
    test::StubHelper helper;
    NetworkTransitionGate gate;
    std::shared_ptr<SeedController> controller = std::make_shared<SeedController>(clock);
    int refreshes = 0;
    // Declared last so that it is destroyed first, while the helper, gate and controller it was
    // given through the hooks still exist.
    std::unique_ptr<ExternalCoreHandler> handler;
};

TEST_F(SeedOverFakes, WhileHealthChecksRunOnlyANodeConfirmedInThisRunIsChosenPollingEvery300ms)
{
    controller->healthChecksTake = 10s;
    // "old" is alive but was tested 3.1 s before the start, and "fresh" has only a failed result,
    // so neither counts as confirmed yet.
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"}, {"now", "DIRECT"}, {"all", Json::array({"DIRECT", "old", "fresh"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"old", node(80, 3100ms)},
        {"fresh", node(0, 0ms)},
    };
    start();
    clock.advance(1s);
    EXPECT_TRUE(controller->selections.isEmpty()) << "a record from before the run is no confirmation";
    const int fetches = controller->proxyFetches;
    // 900 ms holds exactly three polls at 300 ms.
    clock.advance(900ms);
    EXPECT_EQ(controller->proxyFetches, fetches + 3);

    // A health check confirms "fresh" (its record is 1 s old by the next poll).
    controller->proxies["fresh"] = node(95, 0ms);
    // This leaves room for several polls, so the single entry in `selections` also shows that the
    // choice is made once.
    clock.advance(1300ms);
    EXPECT_EQ(controller->selections, QStringList{QStringLiteral("GLOBAL=fresh")});
    EXPECT_TRUE(logText().contains(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: fresh(测速中首个确认存活)")));
    EXPECT_TRUE(session().isSeeded());
    EXPECT_EQ(refreshes, 1);
    const int after = controller->proxyFetches;
    // The advances add up to 8.2 s, less than the 10 s the checks take, so the run had to end
    // because of its choice. Polling on would have added at least 16 fetches here.
    clock.advance(5s);
    EXPECT_EQ(controller->proxyFetches, after) << "the run ended";
}

TEST_F(SeedOverFakes, AnAutomaticGroupWinsAtOnce)
{
    controller->healthChecksTake = 10s;
    // The record of "n1" is an hour old and confirms nothing, so only the URLTest type of "Auto"
    // can lead to a choice.
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"}, {"now", "DIRECT"}, {"all", Json::array({"DIRECT", "Auto", "n1"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"Auto", Json{{"type", "URLTest"}, {"now", "n1"}, {"all", Json::array({"n1"})}}},
        {"n1", node(120, 3600s)},
    };
    start();
    // 100 ms is less than one polling interval, so the group must be picked on the first look.
    clock.advance(100ms);
    EXPECT_EQ(controller->selections, QStringList{QStringLiteral("GLOBAL=Auto")});
    EXPECT_TRUE(logText().contains(QStringLiteral("[global-seed] GLOBAL 指到自动选择组: Auto")));
}

TEST_F(SeedOverFakes, AfterTheChecksGlobalGoesToTheFirstLiveMemberOrStaysWhenThereIsNone)
{
    // healthChecksTake stays 0, so the choice is made after the checks. The built-in entries and
    // "dead" come before "ok" and must be passed over; "later" would be too late in the order.
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"},
                        {"now", "DIRECT"},
                        {"all", Json::array({"DIRECT", "REJECT", "__vesk_api_fallback__", "dead", "ok", "later"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"dead", node(0, 0ms)},
        {"ok", node(0, 0ms)},
    };
    // "ok" now differs from "dead" only in having a null `alive` instead of false: unknown is not
    // treated as dead.
    controller->proxies["ok"]["alive"] = nullptr;
    start();
    clock.advance(100ms);
    EXPECT_EQ(controller->selections, QStringList{QStringLiteral("GLOBAL=ok")});
    EXPECT_TRUE(logText().contains(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: ok")));
    // The text checked above is also the start of the message logged for a choice made during the
    // checks, so this line is what tells the two cases apart.
    EXPECT_FALSE(logText().contains(QStringLiteral("测速中首个确认存活")));
}

TEST_F(SeedOverFakes, NoUsableMemberLeavesGlobalAloneAndUnseeded)
{
    // Besides DIRECT there is only a node with `alive` false, so even the choice after the checks
    // finds nothing to take.
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"}, {"now", "DIRECT"}, {"all", Json::array({"DIRECT", "dead"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"dead", node(0, 0ms)},
    };
    start();
    clock.advance(1s);
    EXPECT_TRUE(controller->selections.isEmpty());
    EXPECT_FALSE(session().isSeeded());
}

TEST_F(SeedOverFakes, ARunOfAnEarlierStartNeverSelectsInTheNextCore)
{
    // The long checks keep the first run polling when the second start comes 400 ms later.
    controller->healthChecksTake = 10s;
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"}, {"now", "DIRECT"}, {"all", Json::array({"DIRECT", "n1"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"n1", node(0, 0ms)},
    };
    start();
    clock.advance(400ms);
    const quint64 generation = session().seedGeneration();
    // A second start resets the seed state; the first run must give up.
    handler->invalidateAppliedConfig();
    start();
    EXPECT_GT(session().seedGeneration(), generation);
    // "n1" is confirmed only after the second start, when a surviving first run would see it as
    // well. Since both cores share the controller, its selection would show up as a second entry.
    controller->proxies["n1"] = node(90, 0ms);
    clock.advance(1s);
    EXPECT_EQ(controller->selections, QStringList{QStringLiteral("GLOBAL=n1")}) << "only the new run selects";
}

TEST_F(SeedOverFakes, AConnectInGlobalModeWaitsForTheSeedingAtMost3s)
{
    controller->healthChecksTake = 10s;
    controller->proxies = Json{
        {"GLOBAL", Json{{"type", "Selector"}, {"now", "DIRECT"}, {"all", Json::array({"DIRECT", "n1"})}}},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"n1", node(0, 0ms)},
    };
    // "n1" has no successful test, so the seeding can't finish and the connect has to use up its
    // whole wait. It still succeeds, with the session unseeded.
    start("global");
    const qint64 before = clock.monotonicMs();
    EXPECT_TRUE(test::await(handler->startListener(), &clock));
    EXPECT_EQ(clock.monotonicMs() - before, 3000) << "the answer came when the wait ran out";
    EXPECT_TRUE(handler->isConnected());
    EXPECT_FALSE(session().isSeeded());

    // Seeded: a connect answers at once.
    controller->proxies["n1"] = node(90, 0ms);
    // The run outlives the connect that stopped waiting for it, and one more polling interval is
    // enough for it to see "n1".
    clock.advance(300ms);
    ASSERT_TRUE(session().isSeeded());
    const qint64 again = clock.monotonicMs();
    EXPECT_TRUE(test::await(handler->startListener(), &clock));
    // No virtual time may pass here, so even a short wait would fail the test.
    EXPECT_EQ(clock.monotonicMs(), again);
}

} // namespace
} // namespace vesk
