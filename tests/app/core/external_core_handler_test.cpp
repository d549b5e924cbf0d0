#include "app/core/fake_core_launcher.h"
#include "app/core/live_core.h"
#include "core/core_error.h"
#include "core/core_output_sink.h"
#include "core/external_core_handler.h"
#include "core/mihomo_core.h"
#include "core_handler_support.h"
#include "platform/stray_process_killer_fake.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;
using vesk::ExternalCoreHandler;
using vesk::Json;
using vesk::MihomoState;
using vesk::Task;
using vesk::models::SetupParams;
using vesk::test::driveLive;
using vesk::test::RecordingSteps;
using vesk::test::StubCore;
using vesk::test::StubHelper;
using vesk::test::VirtualClock;

namespace {

// A handler that runs the stand-in core in a temporary home folder, with recording hooks.
class HandlerLive : public ::testing::Test {
protected:
    // The recording killer is installed for the whole program before the handler exists, so
    // clearing stray cores is only noted down and no process on the test machine is touched.
    void SetUp() override
    {
        vesk::platform::StrayProcessKiller::setInstance(&killer);
        handler = std::make_unique<ExternalCoreHandler>(hooks());
    }
    // The order matters: the handler shuts down while the recording killer is still in place,
    // waiting work then runs out, and only after that is the killer removed, before the member it
    // points to is destroyed.
    void TearDown() override
    {
        run(handler->shutdown());
        // Work still waiting on a timer or a reply sees the core gone and ends.
        vesk::test::passLive(clock, 10s, 100ms);
        vesk::platform::StrayProcessKiller::setInstance(nullptr);
    }

    vesk::CoreHandlerHooks hooks()
    {
        vesk::CoreHandlerHooks h = vesk::test::recordingHooks(home.path(), client, helper, gate);
        // Looked up anew whenever the handler asks, so a test may change corePath after SetUp has
        // already built the handler.
        h.corePath = [this] { return corePath; };
        h.coreMessages = [this](const Json &message) { coreMessages.push_back(message); };
        h.steps = steps;
        return h;
    }

    // Drives a task to its end, moving the virtual clock while the real processes and sockets do
    // their work.
    template <typename T> T run(Task<T> task) { return driveLive(std::move(task), clock); }
    void run(Task<void> task) { driveLive(std::move(task), clock); }

    // The marker becomes the name of the only node. Two profiles with different markers are
    // therefore different configurations, and the written file shows which one was applied. The
    // server address comes from a range reserved for documentation.
    SetupParams profile(const QString &marker = QStringLiteral("a"), bool tun = false) const
    {
        SetupParams p;
        p.config = Json{{"mode", "rule"},
                        {"log-level", "info"},
                        {"proxies", Json::array({Json{{"name", marker.toStdString()},
                                                      {"type", "ss"},
                                                      {"server", "203.0.113.1"},
                                                      {"port", 443},
                                                      {"cipher", "aes-128-gcm"},
                                                      {"password", "x"}}})},
                        {"tun", Json{{"enable", tun}, {"stack", "system"}}}};
        return p;
    }

    // The stand-in the handler started, reached through the configuration it wrote.
    std::unique_ptr<StubCore> attached()
    {
        // Reads port and secret from the file at the time of the call. A view taken before a
        // relaunch keeps pointing at the old core, so tests take a new one afterwards and use the
        // old one to see that the old core is gone.
        auto view = std::make_unique<StubCore>(home.path());
        EXPECT_TRUE(view->attachToWrittenConfig());
        return view;
    }

    // The file has a YAML name but is read as JSON. With the last argument false, a parse error
    // yields a discarded value and throws nothing.
    Json writtenConfig() const
    {
        QFile file(QDir(home.path()).filePath("running_config.yaml"));
        file.open(QIODevice::ReadOnly);
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    VirtualClock clock;
    QTemporaryDir home;
    QString corePath = StubCore::executablePath();
    vesk::platform::RecordingStrayProcessKiller killer;
    StubHelper helper;
    // Shared with the hooks, so the counts go on across every set-up and relaunch in a test.
    std::shared_ptr<RecordingSteps> steps = std::make_shared<RecordingSteps>();
    vesk::NetworkTransitionGate gate;
    vesk::test::ClientRecord client;
    std::vector<Json> coreMessages;
    // Declared last so that it is destroyed first: its hooks refer to the recorders, the gate and
    // the home folder above.
    std::unique_ptr<ExternalCoreHandler> handler;
};

} // namespace

TEST_F(HandlerLive, SameParametersTwiceKeepTheCoreAndItsController)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    ASSERT_TRUE(handler->isRunning());
    EXPECT_EQ(killer.calls, QStringList{corePath});
    const auto first = attached();
    // The service object is how a test tells the cases apart: a full set-up makes a new one, while
    // an unchanged set-up and a relaunch after a crash keep it.
    const auto service = handler->service();
    const quint64 generation = gate.generation();
    const auto fingerprint = handler->fingerprint();
    ASSERT_TRUE(fingerprint);

    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    EXPECT_EQ(handler->service(), service);
    EXPECT_EQ(gate.generation(), generation) << "the unchanged path opened a transition";
    const auto second = attached();
    EXPECT_EQ(second->controllerPort(), first->controllerPort());
    EXPECT_EQ(second->secret(), first->secret());
    // This step runs once per full set-up, so a count of one after two calls shows that the second
    // took the short path.
    EXPECT_EQ(steps->count("resetSeed"), 1);
    EXPECT_EQ(steps->count("selections"), 1) << "an unchanged selection is not replayed";

    // A new selection alone: no restart, the selection is replayed and kept.
    SetupParams selecting = profile();
    // The configuration itself is the same as before; only the map of chosen nodes differs.
    selecting.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("a"));
    ASSERT_EQ(run(handler->setupConfig(selecting)), QString());
    EXPECT_EQ(handler->service(), service);
    EXPECT_EQ(steps->count("selections"), 2);
    EXPECT_EQ(handler->selectionRecord(), selecting.selectedMap);

    // Forgetting the fingerprint restarts the same configuration.
    handler->invalidateAppliedConfig();
    ASSERT_EQ(run(handler->setupConfig(selecting)), QString());
    EXPECT_NE(handler->service(), service);
    // The first view still holds the old port, so silence there means that the replaced core was
    // ended.
    EXPECT_EQ(first->get("/version", 300).status, 0) << "the old core still runs";
}

TEST_F(HandlerLive, LatestWinsApplyNeverRunsTheReplacedRequest)
{
    // B would fail if it ran: the core rejects its node type.
    SetupParams b = profile(QStringLiteral("b"));
    b.config["proxies"][0]["type"] = "no-such-kind";
    // All three are requested before the test waits for any. The first is already under way, the
    // second waits, and the third takes the second's place.
    auto taskA = handler->setupConfig(profile(QStringLiteral("a")));
    auto taskB = handler->setupConfig(b);
    auto taskC = handler->setupConfig(profile(QStringLiteral("c")));
    EXPECT_EQ(run(std::move(taskA)), QString());
    // The replaced request also ends with an empty text, which stands for success, though its
    // configuration was never tried.
    EXPECT_EQ(run(std::move(taskB)), QString());
    EXPECT_EQ(run(std::move(taskC)), QString());
    // One full set-up for A and one for C. A run of B would raise the count and leave an issue
    // with the client.
    EXPECT_EQ(steps->count("resetSeed"), 2) << steps->calls.join(u',').toStdString();
    EXPECT_EQ(writtenConfig()["proxies"][0]["name"], "c");
    EXPECT_TRUE(client.issues.empty());
}

TEST_F(HandlerLive, EmptyConfigurationStopsTheCoreAndSucceeds)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    const auto started = attached();
    // Three forms of a profile without nodes: nothing at all, empty lists, and other settings
    // only. The first round stops the running core; the later two find none and must succeed all
    // the same.
    for (const Json &config : {Json::object(), Json{{"proxies", Json::array()}, {"proxy-providers", Json::object()}},
                               Json{{"mode", "rule"}}}) {
        SetupParams empty;
        empty.config = config;
        EXPECT_EQ(run(handler->setupConfig(empty)), QString());
        EXPECT_FALSE(handler->isRunning());
        // The fingerprint is dropped with the core, so the earlier configuration no longer counts
        // as applied.
        EXPECT_FALSE(handler->fingerprint());
    }
    EXPECT_EQ(started->get("/version", 300).status, 0);
}

TEST_F(HandlerLive, MissingCoreExecutableGivesItsEnvelopeWithoutACrashReport)
{
    corePath = home.filePath("absent/VeskCore");
    // Compared as raw text, so the order of the keys and the exact message are part of what is
    // checked.
    EXPECT_EQ(run(handler->setupConfig(profile())),
              QStringLiteral("{\"type\":\"error\",\"message\":\"内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任\","
                             "\"errClass\":\"core_file_missing\"}"));
    EXPECT_TRUE(client.issues.empty());
    EXPECT_FALSE(handler->isRunning());
}

TEST_F(HandlerLive, RejectedConfigurationReportsAndReturnsTheClassifiedEnvelope)
{
    SetupParams bad = profile();
    bad.config["proxies"][0]["type"] = "no-such-kind";
    // An empty result means success; on failure the text is a JSON object with type, message and
    // class.
    const QString result = run(handler->setupConfig(bad));
    const Json envelope = Json::parse(result.toStdString(), nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << result.toStdString();
    EXPECT_EQ(envelope["type"], "error");
    EXPECT_EQ(envelope["errClass"], "unsupported_proxy_type");
    EXPECT_TRUE(
        QString::fromStdString(envelope["message"].get<std::string>()).contains(QStringLiteral("内核启动失败:")));
    ASSERT_EQ(client.issues.size(), 1u);
    EXPECT_EQ(client.issues[0].name, QStringLiteral("core_start_failed"));
    // The issue carries the same class as the envelope, so the report and the message shown cannot
    // drift apart.
    EXPECT_EQ(client.issues[0].detail, QString::fromStdString(envelope["errClass"].get<std::string>()));
    EXPECT_EQ(client.issues[0].tags.value("core_launcher"), QStringLiteral("user"));
    EXPECT_EQ(client.issues[0].tags.value("core_transport"), QStringLiteral("tcp"));
    EXPECT_EQ(client.issues[0].tags.value("core_tun"), QStringLiteral("false"));
    // The check process could be launched and refused the configuration by itself, so there is no
    // system error to report.
    EXPECT_EQ(client.issues[0].tags.value("core_launch_os_error"), QStringLiteral("none"));
    EXPECT_EQ(client.issues[0].tags.value("win_sac_state"), QStringLiteral("unknown"));
    EXPECT_FALSE(handler->isRunning());
    EXPECT_FALSE(handler->fingerprint());
    EXPECT_TRUE(handler->selectionRecord().isEmpty());
}

TEST_F(HandlerLive, HelperThatCannotStartFallsBackToADirectCore)
{
    // The helper looks available but refuses the start. Without tun that is no reason to fail: the
    // handler tries it once and then runs the core directly.
    helper.answersPing = true;
    helper.acceptsStart = false;
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    EXPECT_EQ(helper.startArguments.size(), 1);
    EXPECT_TRUE(handler->isRunning());
    EXPECT_FALSE(handler->isHelperMode());
    // Switching tun on a running core needs one started by the helper, so after the fallback it is
    // not offered.
    EXPECT_FALSE(handler->canHotToggleTun());
    EXPECT_EQ(attached()->get("/version").status, 200);
}

// With tun requested, the helper is not pinged first and a refusal is final. Compare the test
// above, where the same refusal without tun leads to a direct start.
TEST_F(HandlerLive, TunRequestedUsesTheHelperWithoutAskingAndHasNoFallback)
{
    helper.acceptsStart = false;
    helper.answersPing = true;
    const QString result = run(handler->setupConfig(profile(QStringLiteral("a"), true)));
    const Json envelope = Json::parse(result.toStdString(), nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << result.toStdString();
    EXPECT_TRUE(QString::fromStdString(envelope["message"].get<std::string>()).contains(QStringLiteral("root helper")));
    EXPECT_EQ(helper.pings, 0);
    EXPECT_EQ(helper.startArguments.size(), 1) << "a direct start followed the helper's refusal";
    ASSERT_EQ(client.issues.size(), 1u);
    EXPECT_EQ(client.issues[0].tags.value("core_launcher"), QStringLiteral("helper"));
    EXPECT_EQ(client.issues[0].tags.value("core_tun"), QStringLiteral("true"));
    EXPECT_EQ(client.issues[0].tags.value("core_spawned_by"), QStringLiteral("helper"));
    EXPECT_FALSE(handler->isRunning());
}

TEST_F(HandlerLive, TunRequestedWhileDisconnectedStartsTheHelperCoreWithTunOff)
{
    // The handler was never told of a connection here, so the wish for tun selects the helper but
    // tun itself stays off in the written file.
    ASSERT_EQ(run(handler->setupConfig(profile(QStringLiteral("a"), true))), QString());
    EXPECT_TRUE(handler->isRunning());
    EXPECT_TRUE(handler->isHelperMode());
    EXPECT_TRUE(handler->canHotToggleTun());
    // True although the file says tun is off: this value does not mirror the "enable" written for
    // the core.
    EXPECT_TRUE(handler->tunActive());
    const Json written = writtenConfig();
    EXPECT_EQ(written["tun"]["enable"], false);
    // The profile does not contain this key. It is added while the configuration is built, and the
    // handler's own copy of the section must include it too.
    EXPECT_EQ(written["tun"]["auto-detect-interface"], true);
    EXPECT_EQ(handler->tunSection()["auto-detect-interface"], true) << "the builder's block was not read back";
    run(handler->shutdown());
    EXPECT_GE(helper.stops, 1);
    EXPECT_FALSE(helper.running());
}

TEST_F(HandlerLive, DisconnectDuringATunStartSwitchesTunOffOnTheNewCore)
{
    handler->setConnected(true);
    auto setting = handler->setupConfig(profile(QStringLiteral("a"), true));
    // Waits until the helper has been asked to start, so the disconnect falls between that request
    // and the end of the set-up.
    vesk::test::driveLiveUntil(clock, [this] { return !helper.startArguments.isEmpty(); });
    handler->setConnected(false);
    ASSERT_EQ(run(std::move(setting)), QString());
    EXPECT_TRUE(handler->isRunning());
    // The set-up began while connected, so the new core needs a patch, and the file must agree
    // with the result.
    EXPECT_EQ(writtenConfig()["tun"]["enable"], false);
    EXPECT_FALSE(handler->service()->tunFlag());
    bool patched = false;
    for (const Json &request : attached()->receivedRequests()) {
        if (request["method"] == "PATCH" && request["path"] == "/configs") {
            const Json body = request.contains("body") ? request["body"] : Json();
            // The body must hold the tun section and nothing else. Each later patch overwrites the
            // result, so the last one sent decides.
            patched = body.is_object() && body.size() == 1 && body["tun"]["enable"] == false;
        }
    }
    EXPECT_TRUE(patched);
}

TEST_F(HandlerLive, FailingToSwitchTunOffAfterADisconnectStopsTheCoreAndReportsAnError)
{
    handler->setConnected(true);
    // Every core the handler starts refuses configuration patches.
    StubCore(home.path()).writeStartScript({{"failures", {{"PATCH /configs", {{"status", 500}}}}}});
    auto setting = handler->setupConfig(profile(QStringLiteral("a"), true));
    vesk::test::driveLiveUntil(clock, [this] { return !helper.startArguments.isEmpty(); });
    handler->setConnected(false);
    const QString result = run(std::move(setting));
    const Json envelope = Json::parse(result.toStdString(), nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << result.toStdString();
    EXPECT_EQ(envelope["errClass"], "other");
    // Tun could still be on in a core that refused the patch. With no connection left, the handler
    // ends that core and reports an error instead of leaving it running.
    EXPECT_FALSE(handler->isRunning());
    EXPECT_FALSE(helper.running());
    EXPECT_FALSE(handler->fingerprint());
}

// While the core of a connection is away (crashed and being relaunched), the handler says so, and says when it is back:
// the connection shown must not hold over a core that does not run.
TEST_F(HandlerLive, ACoreAwayUnderAConnectionIsToldUntilItIsBack)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    // Tells the handler itself that a connection is up; the client's record on the next line is a
    // separate flag, and the test sets both.
    ASSERT_TRUE(run(handler->startListener()));
    client.connected = true;
    QSignalSpy down(handler.get(), &vesk::ExternalCoreHandler::coreDownWhileConnectedChanged);
    // Kept across the relaunch, so the same pointer shows both the crash and the recovery.
    const auto service = handler->service();
    ASSERT_TRUE(attached()->script(Json{{"crash", Json{{"afterMs", 0}, {"code", 3}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    EXPECT_TRUE(handler->isCoreDownWhileConnected());
    vesk::test::driveLiveUntil(clock, [&] { return handler->isRunning(); });
    EXPECT_FALSE(handler->isCoreDownWhileConnected());
    // Exactly two signals, true and then false. A further crash or a repeated value would change
    // the count.
    ASSERT_EQ(down.size(), 2);
    EXPECT_TRUE(down.at(0).at(0).toBool());
    EXPECT_FALSE(down.at(1).at(0).toBool());

    // Disconnected, a crash is nobody's connection.
    ASSERT_TRUE(run(handler->stopListener()));
    client.connected = false;
    down.clear();
    // A new view is needed here, because the relaunched core has its own port and secret.
    ASSERT_TRUE(attached()->script(Json{{"crash", Json{{"afterMs", 0}, {"code", 3}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    vesk::test::driveLiveUntil(clock, [&] { return handler->isRunning(); });
    EXPECT_TRUE(down.isEmpty());
}

TEST_F(HandlerLive, CrashWhileConnectedIsReportedAndRecovered)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    const auto service = handler->service();
    const auto before = attached();
    ASSERT_TRUE(before->script(Json{{"crash", Json{{"afterMs", 0}, {"code", 3}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    vesk::test::driveLiveUntil(clock, [&] { return handler->isRunning(); });
    ASSERT_EQ(client.issues.size(), 1u);
    EXPECT_EQ(client.issues[0].name, QStringLiteral("core_crashed_while_connected"));
    // The detail is built from the exit code in the script: code 3 gives "exit_3".
    EXPECT_EQ(client.issues[0].detail, QStringLiteral("exit_3"));
    EXPECT_EQ(handler->service(), service);
    EXPECT_EQ(attached()->get("/version").status, 200);
    // These are totals for the test: after the first start and the relaunch together, each step
    // has run once.
    EXPECT_EQ(steps->count("mode"), 1);
    EXPECT_EQ(steps->count("ipv6"), 1);
    // Recovered within 10 s: the dead check never disconnects.
    clock.advance(15s);
    EXPECT_EQ(client.disconnects, 0);
}

TEST_F(HandlerLive, ThreeFastCrashesStayCrashedAndAConnectedClientIsDisconnected)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    // From now on every stand-in the service starts dies shortly after it came up.
    StubCore(home.path()).writeStartScript({{"crash", {{"afterMs", 300}, {"code", 4}}}});
    const auto service = handler->service();
    // Attached after the first start, so the count of changes to starting covers relaunches alone.
    QSignalSpy states(service.get(), &vesk::CoreService::stateChanged);
    const auto launches = [&states] {
        return std::count_if(states.begin(), states.end(), [](const QVariantList &args) {
            return args.at(0).value<MihomoState>() == MihomoState::starting;
        });
    };
    ASSERT_TRUE(attached()->script(Json{{"crash", Json{{"afterMs", 100}, {"code", 3}}}}));
    // The count and the state together are needed: after the first or second relaunch the state is
    // crashed too, but another attempt is still to come.
    vesk::test::driveLiveUntil(clock, [&] {
        return launches() == 3 && service->state() == MihomoState::crashed && service->recoveryAttempts() == 3;
    });
    // Given up: no fourth relaunch, and 10 s after the last crash the client falls back to disconnected.
    const qint64 until = clock.monotonicMs() + 120'000;
    vesk::test::driveLiveUntil(
        clock, [&] { return clock.monotonicMs() >= until; }, 500ms);
    EXPECT_EQ(launches(), 3);
    EXPECT_EQ(service->state(), MihomoState::crashed);
    EXPECT_EQ(client.disconnects, 1);
    ASSERT_FALSE(client.issues.empty());
    // Only the first and last issue are fixed: the crash that began it and the report of giving
    // up.
    EXPECT_EQ(client.issues.front().name, QStringLiteral("core_crashed_while_connected"));
    EXPECT_EQ(client.issues.back().name, QStringLiteral("core_dead_after_selfheal"));
}

TEST_F(HandlerLive, AHungCoreCountsAsDeadAndIsReplaced)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    const auto service = handler->service();
    const auto before = attached();
    // The process stops without exiting: its sockets still accept, nothing answers.
    ASSERT_TRUE(before->script(Json{{"hang", Json{{"afterMs", 100}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    EXPECT_EQ(service->launcherError(), QStringLiteral("内核控制面无响应(连续 3 次探活失败)"));
    vesk::test::driveLiveUntil(clock, [&] { return handler->isRunning(); });
    const auto after = attached();
    // The process never exited by itself, so a different port shows that a new core took its
    // place.
    EXPECT_NE(after->controllerPort(), before->controllerPort());
    EXPECT_EQ(after->get("/version").status, 200);
    ASSERT_EQ(client.issues.size(), 1u);
    EXPECT_EQ(client.issues[0].name, QStringLiteral("core_crashed_while_connected"));
    // The detail tells a hang from an exit: the process was alive and only its answer did not
    // come, where a crash gives its exit code.
    EXPECT_EQ(client.issues[0].detail, QStringLiteral("alive_receive_timeout"));
    // Mended by the relaunch: the client stays connected and has nothing to be told.
    EXPECT_EQ(client.disconnects, 0);
    EXPECT_TRUE(client.notices.isEmpty());
}

// A core working through a large profile leaves its controller unanswered for many seconds while its process keeps a
// processor busy: it is left to finish, and answers again afterwards, where a hung one is replaced.
TEST_F(HandlerLive, ABusyCoreIsLeftToFinishItsWork)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    const auto service = handler->service();
    const auto before = attached();
    // The 120 s is an upper limit. The test ends the busy spell earlier through a file in the home
    // folder.
    ASSERT_TRUE(before->script(Json{{"busy", Json{{"afterMs", 100}, {"forMs", 120'000}}}}));
    // Five probes and more go unanswered meanwhile.
    vesk::test::passLive(clock, 18s);
    EXPECT_EQ(service->state(), MihomoState::running) << service->launcherError().value_or(QString()).toStdString();
    EXPECT_EQ(handler->service(), service);
    EXPECT_EQ(attached()->controllerPort(), before->controllerPort()) << "the busy core was replaced";
    QFile release(QDir(home.path()).filePath(QStringLiteral("stub-release")));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    EXPECT_EQ(before->get("/version").status, 200);
    // Lets the regular probes run again; the earlier misses must not lead to a replacement now
    // that the core answers.
    vesk::test::passLive(clock, 7s);
    EXPECT_EQ(service->state(), MihomoState::running);
    EXPECT_EQ(attached()->controllerPort(), before->controllerPort());
    EXPECT_TRUE(client.issues.empty());
    EXPECT_EQ(client.disconnects, 0);
    EXPECT_TRUE(client.notices.isEmpty());
}

TEST_F(HandlerLive, AListenerThatFailsAfterTheCoreAnsweredDisconnectsAndTellsAConnectedClient)
{
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    // The same text is used twice: in the start-up output of later cores, and in the log stream of
    // the one now running.
    const std::string bindError =
        "Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use";
    // Every core started from now on finds the port taken as well.
    StubCore(home.path())
        .writeStartScript(
            {{"startupOutput", {{"stdout", Json::array({"time=\"x\" level=error msg=\"" + bindError + "\""})}}}});
    // Reaches the handler as a log message from a core that already counts as running, long after
    // the start's own watch over the output.
    ASSERT_TRUE(attached()->script(Json{{"logs", Json::array({Json{{"level", "error"}, {"payload", bindError}}})}}));
    vesk::test::driveLiveUntil(clock, [&] { return client.disconnects > 0; });
    // One disconnect in all, although the running core and its successors hit the same error.
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_FALSE(handler->isRunning());
    ASSERT_EQ(client.notices.size(), 1);
    // An empty reason gives the bare notice, so this checks that a reason follows it after a
    // colon.
    EXPECT_TRUE(client.notices[0].startsWith(vesk::autoDisconnectNotice(QString()) + QStringLiteral(": ")));
    EXPECT_TRUE(client.notices[0].contains(QStringLiteral("address already in use")))
        << client.notices[0].toStdString();
    EXPECT_EQ(client.issueNames().value(0), QStringLiteral("core_crashed_while_connected"));
    EXPECT_EQ(client.issueNames().value(client.issueNames().size() - 1), QStringLiteral("core_dead_after_selfheal"));
}

TEST_F(HandlerLive, ACoreFileThatCannotBeRunGivesTheSystemsOwnReason)
{
    corePath = home.filePath("NotExecutable");
    QFile file(corePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A proper script, so the only thing that keeps it from running is the missing execute right
    // set below.
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const QString result = run(handler->setupConfig(profile()));
    const Json envelope = Json::parse(result.toStdString(), nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << result.toStdString();
    EXPECT_EQ(envelope["errClass"], "permission_denied");
    const QString message = QString::fromStdString(envelope["message"].get<std::string>());
#ifndef Q_OS_WIN
    // Neither Windows' advice nor a Windows error number: the system's own words.
    EXPECT_FALSE(message.contains(QStringLiteral("Windows"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("os_error"))) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("内核启动失败:"))) << message.toStdString();
    // The text comes from the system for the current locale, so the test asks for it and does not
    // spell it out.
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << message.toStdString();
#endif
    EXPECT_FALSE(handler->isRunning());
}

// The core program stops being runnable while connected (a security tool took its execute right): the relaunches
// fail at their configuration check, and the user is told so in the system's words, without the OS-error marker the
// log keeps for classifying.
TEST_F(HandlerLive, ACoreThatCanNoLongerBeRunIsToldWithoutTheInternalMarker)
{
    corePath = home.filePath("VeskCoreCopy");
    // A copy, because its rights are taken away below and the original serves the other tests.
    ASSERT_TRUE(QFile::copy(StubCore::executablePath(), corePath));
    ASSERT_TRUE(QFile::setPermissions(corePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    client.connected = true;
    // The running process is not affected by this; only the next launch needs the execute right.
    ASSERT_TRUE(QFile::setPermissions(corePath, QFile::ReadOwner | QFile::WriteOwner));
    // Exits with code 3, yet the notice must give the reason the relaunches failed, not this exit.
    ASSERT_TRUE(attached()->script(Json{{"crash", Json{{"afterMs", 0}, {"code", 3}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return client.disconnects > 0; });
    ASSERT_EQ(client.notices.size(), 1);
    const QString notice = client.notices[0];
    EXPECT_TRUE(notice.startsWith(vesk::autoDisconnectNotice(QString()) + QStringLiteral(": ")))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("os_error"))) << notice.toStdString();
}

TEST_F(HandlerLive, StreamsSurviveACoreRestart)
{
    // Every stand-in the handler starts sends its frames every 20 ms instead of every second.
    StubCore(home.path()).writeStartScript({{"tickMs", 20}});
    // Asked for before a core exists: the handler has to remember the wish and open the stream
    // once one runs.
    handler->startLog();
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    const auto first = attached();
    // The first memory sample proves that the streams are connected to the core.
    vesk::test::driveLiveUntil(clock, [&] { return handler->eventStreams().lastMemory().has_value(); });
    // Says `payload` on the core until it reached the bus (the log stream may still be connecting).
    const auto sayUntilForwarded = [this](const StubCore &core, const std::string &payload) {
        const Json expected{{"type", "log"}, {"data", {{"LogLevel", "warning"}, {"Payload", payload}}}};
        // Repeats the line because one sent before the stream is connected would be lost. The
        // limit is 50 rounds of 10 turns, which makes 2.5 s of real and 50 s of virtual time.
        for (int i = 0; i < 50; ++i) {
            core.script({{"logs", Json::array({Json{{"level", "warning"}, {"payload", payload}}})}});
            for (int turn = 0; turn < 10; ++turn) {
                // Searches for the entire forwarded message, so the level and the wrapping are
                // checked along with the text.
                if (std::find(coreMessages.begin(), coreMessages.end(), expected) != coreMessages.end()) {
                    return true;
                }
                QTest::qWait(5);
                clock.advance(100ms);
            }
        }
        return false;
    };
    ASSERT_TRUE(sayUntilForwarded(*first, "before the crash"));

    const auto service = handler->service();
    // Not at once: the stand-in must still answer the script while its streams are busy.
    ASSERT_TRUE(first->script(Json{{"crash", Json{{"afterMs", 100}, {"code", 3}}}}));
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    vesk::test::driveLiveUntil(clock, [&] { return handler->isRunning(); });
    const auto second = attached();
    ASSERT_NE(second->controllerPort(), first->controllerPort());

    // The relaunched core has a new port and secret: the handler's streams follow it.
    EXPECT_TRUE(sayUntilForwarded(*second, "after the restart"));
    EXPECT_TRUE(steps->logLines.contains(QStringLiteral("after the restart")));
    QStringList opened;
    // Read from the second core's own record, so these requests can only have been made after the
    // relaunch.
    for (const Json &request : second->receivedRequests()) {
        opened << QString::fromStdString(request["method"].get<std::string>() + ' ' +
                                         request["path"].get<std::string>());
    }
    EXPECT_TRUE(opened.contains(QStringLiteral("GET /traffic")));
    EXPECT_TRUE(opened.contains(QStringLiteral("GET /memory")));
    EXPECT_TRUE(opened.contains(QStringLiteral("GET /logs?level=debug")));
    EXPECT_FALSE(handler->eventStreams().isResubscribePending());

    // Stopping the core drops the streams and their samples.
    run(handler->shutdown());
    EXPECT_FALSE(handler->eventStreams().hasStreams());
    EXPECT_EQ(handler->eventStreams().lastMemory(), std::nullopt);
}

TEST_F(HandlerLive, CloseConnectionAddressesOnlyItsOwnResource)
{
    // Without a core there is nothing to ask, and the answer is false.
    EXPECT_FALSE(run(handler->requests().closeConnection(QStringLiteral("x"))));
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    // An id that would lead to another resource if it were put into the path as it is: the slash,
    // the question mark and the hash each have a meaning there.
    EXPECT_TRUE(run(handler->requests().closeConnection(QStringLiteral("../configs?a#b"))));
    QStringList deletes;
    for (const Json &request : attached()->receivedRequests()) {
        if (request["method"] == "DELETE") {
            deletes << QString::fromStdString(request["path"].get<std::string>());
        }
    }
    // "/" becomes %2F, "?" becomes %3F and "#" becomes %23, so the id stays one path segment below
    // /connections. The full list also shows that only one delete was sent.
    EXPECT_EQ(deletes, QStringList{QStringLiteral("/connections/..%2Fconfigs%3Fa%23b")});
}

namespace {

// A handler over fake launchers and controllers: pure virtual time.
class HandlerOverFakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        vesk::platform::StrayProcessKiller::setInstance(&killer);
        // An empty file stands in for the core program. The launchers are fakes, so nothing ever
        // runs it.
        QFile exe(home.filePath("VeskCore"));
        exe.open(QIODevice::WriteOnly);
        vesk::CoreHandlerHooks h = vesk::test::recordingHooks(home.path(), client, helper, gate);
        h.corePath = [this] { return home.filePath("VeskCore"); };
        h.launcherFactory = [this](bool, std::shared_ptr<vesk::MihomoController>) {
            auto launcher = std::make_shared<vesk::test::FakeCoreLauncher>();
            // Decided when the launcher is made: the first one finds the list empty and succeeds,
            // later ones follow the flag. A test that wants good relaunches must set it before the
            // crash.
            launcher->succeed = launchers.empty() || relaunchesSucceed;
            // Kept so that a test can crash the newest one through the back of the list. The size
            // is one for the first start plus one for each relaunch.
            launchers.push_back(launcher);
            return launcher;
        };
        h.steps = std::make_shared<RecordingSteps>();
        handler = std::make_unique<ExternalCoreHandler>(h);
    }
    void TearDown() override
    {
        vesk::test::await(handler->shutdown(), &clock);
        vesk::platform::StrayProcessKiller::setInstance(nullptr);
    }

    // A name alone is enough for a node here, since no real core checks the configuration.
    SetupParams profile() const
    {
        SetupParams p;
        p.config = Json{{"proxies", Json::array({Json{{"name", "a"}}})}};
        return p;
    }

    VirtualClock clock;
    QTemporaryDir home;
    vesk::platform::RecordingStrayProcessKiller killer;
    StubHelper helper;
    vesk::NetworkTransitionGate gate;
    vesk::test::ClientRecord client;
    bool relaunchesSucceed = false;
    std::vector<std::shared_ptr<vesk::test::FakeCoreLauncher>> launchers;
    std::unique_ptr<ExternalCoreHandler> handler;
};

} // namespace

TEST_F(HandlerOverFakes, ACoreThatStaysDeadDisconnectsAndTellsAConnectedClientOnceTheRelaunchesFailed)
{
    ASSERT_EQ(vesk::test::await(handler->setupConfig(profile()), &clock), QString());
    client.connected = true;
    launchers.back()->crash(QStringLiteral("内核异常退出(code=2)\npanic: runtime error"));
    // Relaunches after 0.5, 1 and 1.5 s, each failing after its 100 ms start: the client stays connected only
    // while one may still bring the core back.
    clock.advance(3s);
    // The attempts run from 0.5 to 0.6 s, from 1.6 to 1.7 s and from 3.2 to 3.3 s. At 3 s the
    // third is still to come; the next step to 3.4 s lies just past its failure.
    EXPECT_EQ(client.disconnects, 0);
    EXPECT_TRUE(client.notices.isEmpty());
    // Given up after the third: disconnected at once, not when the 10 s dead check comes round.
    clock.advance(400ms);
    EXPECT_EQ(launchers.size(), 4u);
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_EQ(client.issueNames(), (QStringList{QStringLiteral("core_crashed_while_connected"),
                                                QStringLiteral("core_dead_after_selfheal")}));
    ASSERT_EQ(client.notices.size(), 1);
    // The notice says what happened and, from the last relaunch's reason, why.
    EXPECT_EQ(client.notices[0],
              vesk::autoDisconnectNotice(QStringLiteral("启动器(FakeCoreLauncher)返回失败但未给出原因")));
    // Carries the clock past the 10 s dead check, which must not disconnect or notify a second
    // time.
    clock.advance(30s);
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_EQ(client.notices.size(), 1);
}

TEST_F(HandlerOverFakes, AFourthCrashWithinTheBudgetDisconnectsAndTellsTheClientAtOnce)
{
    relaunchesSucceed = true;
    ASSERT_EQ(vesk::test::await(handler->setupConfig(profile()), &clock), QString());
    client.connected = true;
    for (int crash = 1; crash <= 3; ++crash) {
        launchers.back()->crash();
        // Long enough for the slowest relaunch, 1.5 s of waiting and 0.1 s of starting. Three
        // rounds take 6 s, well inside the minute over which relaunches are counted.
        clock.advance(2s);
        ASSERT_EQ(handler->service()->state(), MihomoState::running) << crash;
    }
    EXPECT_EQ(client.disconnects, 0);
    EXPECT_TRUE(client.notices.isEmpty());
    // The budget of three relaunches is spent within the minute: nothing will bring this one back.
    launchers.back()->crash(QStringLiteral("内核异常退出(code=2)\nlevel=info msg=x"));
    clock.advance(100ms);
    // The first launcher and three relaunches; the fourth crash does not create a fifth.
    EXPECT_EQ(launchers.size(), 4u);
    EXPECT_EQ(client.disconnects, 1);
    ASSERT_EQ(client.notices.size(), 1);
    // The crash text had two lines. Only the first goes into the notice, and the line of core
    // output is left out.
    EXPECT_EQ(client.notices[0], vesk::autoDisconnectNotice(QStringLiteral("内核异常退出(code=2)")));
}

TEST_F(HandlerOverFakes, ACrashWhileDisconnectedIsNotReportedAndDoesNotDisconnect)
{
    ASSERT_EQ(vesk::test::await(handler->setupConfig(profile()), &clock), QString());
    launchers.back()->crash();
    // Leaves time for the three relaunches, which all fail here, and for the 10 s dead check, so
    // either could have raised a report.
    clock.advance(30s);
    EXPECT_TRUE(client.issues.empty());
    EXPECT_EQ(client.disconnects, 0);
}

TEST_F(HandlerOverFakes, FullSetupsAreTrackedByTheGate)
{
    // Not awaited yet: the gate must already be in transition when the call returns, not only once
    // the set-up has made progress.
    auto setting = handler->setupConfig(profile());
    EXPECT_TRUE(gate.transitioning());
    EXPECT_EQ(gate.generation(), 1u);
    ASSERT_EQ(vesk::test::await(std::move(setting), &clock), QString());
    // The two questions have different answers after this time: no transition is open any more,
    // yet the last one still counts as recent.
    clock.advance(800ms);
    EXPECT_FALSE(gate.transitioning());
    EXPECT_TRUE(gate.recentlyTransitioned());
}

TEST(MihomoCoreGeo, CopiesMissingFilesOnlyAndCreatesTheHomeFolder)
{
    VirtualClock clock;
    QTemporaryDir dir;
    // Neither folder exists yet, so the copying has to create both levels.
    const QString home = dir.filePath("nested/home");
    QStringList loaded;
    const auto loader = [&loaded](const QString &name) -> std::optional<QByteArray> {
        // Notes each name asked for, so the test sees which files were requested and not only
        // which were written.
        loaded.append(name);
        return ("asset " + name).toUtf8();
    };
    vesk::test::await(vesk::MihomoCore::initGeo(home, loader), &clock);
    EXPECT_EQ(loaded, (QStringList{"geoip.metadb", "GeoSite.dat", "ASN.mmdb"}));
    QFile site(home + "/GeoSite.dat");
    ASSERT_TRUE(site.open(QIODevice::ReadOnly));
    EXPECT_EQ(site.readAll(), QByteArray("asset GeoSite.dat"));
    site.close();
    // Opening for writing alone empties the file first, so the old content is fully replaced, as
    // it would be after an update.
    ASSERT_TRUE(site.open(QIODevice::WriteOnly));
    site.write("updated by the core");
    site.close();
    loaded.clear();
    vesk::test::await(vesk::MihomoCore::initGeo(home, loader), &clock);
    // The loader is not even called for a file that exists, which also keeps the updated content
    // from being overwritten.
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_TRUE(site.open(QIODevice::ReadOnly));
    EXPECT_EQ(site.readAll(), QByteArray("updated by the core"));
}
