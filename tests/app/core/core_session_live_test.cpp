// The connected state, TUN switching, live updates, node selection replay and the TUN reconcile and self-heal,
// against the stand-in core, which records every PATCH and PUT it receives. Time is virtual.
#include "app/core/live_core.h"
#include "core/core_error.h"
#include "core/core_session.h"
#include "core/external_core_handler.h"
#include "core_handler_support.h"
#include "platform/stray_process_killer_fake.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vesk::ExternalCoreHandler;
using vesk::Json;
using vesk::Task;
using vesk::models::SetupParams;
using vesk::test::driveLive;
using vesk::test::driveLiveUntil;
using vesk::test::StubCore;
using vesk::test::StubHelper;
using vesk::test::VirtualClock;

namespace {

// One request read back from the stub core's record; body is a null Json when the request had
// none.
struct Sent {
    QString method;
    QString path;
    Json body;
};

// A handler with its own session steps over the stand-in core, run directly or through the stub helper.
class SessionLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the handler exists, so that from the first start on, cleaning up stray
        // processes goes to the recorder and not to the machine's own processes.
        vesk::platform::StrayProcessKiller::setInstance(&killer);
        // The shared recording hooks come first; the assignments below replace the ones these
        // tests need to behave differently.
        vesk::CoreHandlerHooks h = vesk::test::recordingHooks(home.path(), client, helper, gate);
        h.corePath = [] { return StubCore::executablePath(); };
        // Here the handler's own connected state is the client's.
        h.clientConnected = [this] { return handler && handler->isConnected(); };
        // Does what the client would do when told to disconnect, as far as the tests need it: it
        // counts the call and clears the connected state. It does not stop the core.
        h.disconnectClient = [this]() -> Task<void> {
            ++client.disconnects;
            handler->setConnected(false);
            co_return;
        };
        // The flag is read at each call, so a test can change it after the handler has been built.
        h.hasUsableIpv6 = [this]() -> Task<bool> { co_return usableIpv6; };
        h.refreshGroups = [this] { ++groupRefreshes; };
        handler = std::make_unique<ExternalCoreHandler>(h);
        // logText searches all captured messages, so what earlier tests logged must be gone before
        // this one starts.
        vesk::test::clearCapturedQtMessages();
    }
    void TearDown() override
    {
        run(handler->shutdown());
        // Work that waits on a timer (seeding polls, replay retries) sees the core gone and ends.
        vesk::test::passLive(clock, 10s, 100ms);
        // Comes last, because the shutdown and the work that ends after it may still reach the
        // killer, which is a member of this fixture.
        vesk::platform::StrayProcessKiller::setInstance(nullptr);
    }

    // Drives the event loop and virtual time together until the task ends. The core is a separate
    // process that answers over a socket, so moving the clock alone would not finish a request.
    template <typename T> T run(Task<T> task) { return driveLive(std::move(task), clock); }
    void run(Task<void> task) { driveLive(std::move(task), clock); }
    // Lets the event loop and virtual time run for `span` of virtual time.
    void pass(std::chrono::milliseconds span) { vesk::test::passLive(clock, span); }

    // One select group, Proxy, over three nodes whose address lies in a range reserved for
    // documentation, so no node has to be reachable. The "tun" section is present even when TUN is
    // off, and its "stack" entry lets tests see whether the rest of the section survives a change.
    SetupParams profile(bool tun = false, const QString &mode = QStringLiteral("rule")) const
    {
        const auto node = [](const char *name) {
            return Json{
                {"name", name},   {"type", "ss"}, {"server", "203.0.113.1"}, {"port", 443}, {"cipher", "aes-128-gcm"},
                {"password", "x"}};
        };
        SetupParams p;
        p.config = Json{
            {"mode", mode.toStdString()},
            {"log-level", "info"},
            {"proxies", Json::array({node("a"), node("b"), node("c")})},
            {"proxy-groups",
             Json::array({Json{{"name", "Proxy"}, {"type", "select"}, {"proxies", Json::array({"a", "b", "c"})}}})},
            {"tun", Json{{"enable", tun}, {"stack", "system"}}}};
        return p;
    }

    // Starts the core through the handler, then attaches to it. The order is fixed: the port and
    // secret come from the file that setupConfig writes, and lastRequestSeq reads through core.
    // Taking the baseline last keeps the start's own requests out of sent() and count(); a test
    // that wants them sets baseline back to 0.
    void setUp(const SetupParams &params)
    {
        ASSERT_EQ(run(handler->setupConfig(params)), QString());
        ASSERT_TRUE(handler->isRunning());
        core = std::make_unique<StubCore>(home.path());
        ASSERT_TRUE(core->attachToWrittenConfig());
        baseline = lastRequestSeq();
    }

    // The controller requests since setUp, PATCH and PUT only unless `all`.
    std::vector<Sent> sent(bool all = false) const
    {
        std::vector<Sent> out;
        const Json requests = core->receivedRequests();
        for (const Json &r : requests) {
            // The baseline is the number of a request already seen, so it is left out as well.
            // With a baseline of 0, every request numbered above 0 is kept.
            if (r.value("seq", std::int64_t(0)) <= baseline) {
                continue;
            }
            const QString method = QString::fromStdString(r["method"].get<std::string>());
            if (!all && method != u"PATCH" && method != u"PUT") {
                continue;
            }
            out.push_back({method, QString::fromStdString(r["path"].get<std::string>()),
                           r.contains("body") ? r["body"] : Json()});
        }
        return out;
    }
    // Looks at requests of all methods, so GET can be counted too. The path has to match with its
    // query: a forced reload, "/configs?force=true", does not count as "/configs".
    int count(const QString &method, const QString &path) const
    {
        int n = 0;
        for (const Sent &s : sent(true)) {
            n += s.method == method && s.path == path ? 1 : 0;
        }
        return n;
    }
    std::vector<Sent> patches() const
    {
        std::vector<Sent> out;
        for (const Sent &s : sent()) {
            if (s.method == u"PATCH" && s.path == u"/configs") {
                out.push_back(s);
            }
        }
        return out;
    }
    // The file has a yaml name but is read as JSON. Exceptions are off, so a missing or unreadable
    // file gives a discarded value instead of ending the test with a parse error.
    Json written() const
    {
        QFile file(QDir(home.path()).filePath("running_config.yaml"));
        file.open(QIODevice::ReadOnly);
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    QString logText() const { return vesk::test::capturedQtMessages().join(u'\n'); }
    Json proxies() const { return core->get("/proxies").json()["proxies"]; }

    VirtualClock clock;
    QTemporaryDir home;
    vesk::platform::RecordingStrayProcessKiller killer;
    StubHelper helper;
    vesk::NetworkTransitionGate gate;
    bool usableIpv6 = false;
    vesk::test::ClientRecord client;
    int groupRefreshes = 0;
    std::unique_ptr<ExternalCoreHandler> handler;
    std::unique_ptr<StubCore> core;
    // The number of the last request the stand-in had received when the test took its baseline.
    std::int64_t baseline = 0;
    // The highest number so far, or 0 when nothing has been received. Tests store it in baseline
    // to look only at what follows.
    std::int64_t lastRequestSeq() const
    {
        const Json requests = core->receivedRequests();
        return requests.empty() ? 0 : requests.back().value("seq", std::int64_t(0));
    }
};

} // namespace

TEST_F(SessionLive, StartListenerWithoutARunningCoreAnswersFalseAndChangesNothing)
{
    EXPECT_FALSE(run(handler->startListener()));
    EXPECT_FALSE(handler->isConnected());
    // The flag is set by hand to show that the refused start leaves it as it was: false stayed
    // false above, and true has to stay true here.
    handler->setConnected(true);
    EXPECT_FALSE(run(handler->startListener()));
    EXPECT_TRUE(handler->isConnected());
}

TEST_F(SessionLive, WithoutTunConnectAndDisconnectSendNothing)
{
    setUp(profile());
    EXPECT_TRUE(run(handler->startListener()));
    EXPECT_TRUE(handler->isConnected());
    EXPECT_TRUE(run(handler->stopListener()));
    EXPECT_FALSE(handler->isConnected());
    // Without TUN, being connected is only a state on the client's side; the core runs on in the
    // same way before and after.
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(handler->isRunning());
}

TEST_F(SessionLive, TunConnectReloadsWithTunOnAndDisconnectPatchesItOffKeepingTheCore)
{
    // The wish in ipv6Intent is not enough: the patch further down says true only because IPv6 is
    // usable here too. UpdateConfigSanitisesThePatch shows the other case.
    usableIpv6 = true;
    SetupParams params = profile(true);
    params.ipv6Intent = true;
    setUp(params);
    ASSERT_TRUE(handler->isHelperMode());
    // The profile asks for TUN, but the client is not connected yet, so the file has the switch
    // off until startListener turns it on.
    EXPECT_EQ(written()["tun"]["enable"], false);

    EXPECT_TRUE(run(handler->startListener()));
    EXPECT_TRUE(handler->isConnected());
    EXPECT_EQ(written()["tun"]["enable"], true);
    EXPECT_TRUE(handler->service()->tunFlag());
    ASSERT_EQ(count("PUT", "/configs?force=true"), 1);
    for (const Sent &s : sent()) {
        if (s.path == u"/configs?force=true") {
            // The payload is a string that holds the whole configuration, so it needs a second
            // parse before its keys can be read.
            const Json reloaded = Json::parse(s.body["payload"].get<std::string>(), nullptr, false);
            EXPECT_EQ(reloaded["tun"]["enable"], true);
        }
    }
    // Mode and IPv6 are applied again after the reload.
    ASSERT_GE(patches().size(), 2u);
    EXPECT_EQ(patches()[0].body, (Json{{"mode", "rule"}}));
    EXPECT_EQ(patches()[1].body, (Json{{"ipv6", true}}));

    const auto service = handler->service();
    EXPECT_TRUE(run(handler->stopListener()));
    EXPECT_FALSE(handler->isConnected());
    // The same service object as before the disconnect, so the core was not replaced by a new one.
    EXPECT_EQ(handler->service(), service);
    EXPECT_TRUE(handler->isRunning());
    const Json last = patches().back().body;
    // The patch carries the "tun" section and nothing else, but that section is complete: "stack"
    // is sent along with the switch.
    EXPECT_EQ(last.size(), 1u);
    EXPECT_EQ(last["tun"]["enable"], false);
    EXPECT_EQ(last["tun"]["stack"], "system");
    EXPECT_EQ(written()["tun"]["enable"], false);
    EXPECT_FALSE(handler->service()->tunFlag());
}

TEST_F(SessionLive, TunConnectWhoseReloadFailsRollsBackToDisconnectedWithTunOffOnDisk)
{
    setUp(profile(true));
    // The failure is keyed by the path without its query, and still applies to the reload sent to
    // "/configs?force=true".
    ASSERT_TRUE(core->script({{"failures", {{"PUT /configs", {{"status", 400}, {"message", "bad"}}}}}}));
    EXPECT_FALSE(run(handler->startListener()));
    EXPECT_FALSE(handler->isConnected());
    // The connect had to switch TUN on for the reload, so after the failure the file, the flag and
    // the connected state all have to be back at off.
    EXPECT_EQ(written()["tun"]["enable"], false);
    EXPECT_FALSE(handler->service()->tunFlag());
    EXPECT_TRUE(handler->isRunning()) << "the caller's full setup takes over the running core";
    EXPECT_TRUE(logText().contains(QStringLiteral("[reloadFullConfig] 全量重应用失败: ")));
    EXPECT_TRUE(logText().contains(QStringLiteral("[startListener] 全量重应用失败,交上层整重启")));
}

TEST_F(SessionLive, TunDisconnectWhosePatchFailsStopsTheCoreAndStillAnswersTrue)
{
    setUp(profile(true));
    ASSERT_TRUE(run(handler->startListener()));
    // Scripted only after the connect, whose own patches to the same path would have failed
    // otherwise.
    ASSERT_TRUE(core->script({{"failures", {{"PATCH /configs", {{"status", 500}}}}}}));
    // Ending the core also ends TUN, so the disconnect has reached its goal by another way and
    // answers true.
    EXPECT_TRUE(run(handler->stopListener()));
    EXPECT_FALSE(handler->isConnected());
    EXPECT_FALSE(handler->isRunning());
    EXPECT_FALSE(helper.running());
    EXPECT_TRUE(logText().contains(QStringLiteral("[stopListener] TUN PATCH off 失败,回退停核: ")));
}

TEST_F(SessionLive, UpdateConfigWhileStoppedRecordsThePendingModeAndSendsNothing)
{
    Json settings{{"mode", "global"}, {"ipv6", true}, {"log-level", "debug"}};
    // An empty string means no error. With no core there is nothing to send, so the settings are
    // only remembered for the next start.
    EXPECT_EQ(run(handler->updateConfigMap(settings)), QString());
    EXPECT_EQ(handler->recordedMode(), QStringLiteral("global"));
    EXPECT_EQ(handler->pendingModeValue(), QStringLiteral("global"));
    EXPECT_EQ(handler->ipv6Preference(), true);

    // The next setup starts the core in the pending mode and applies it once more.
    setUp(profile());
    // The profile passed to setUp says "rule", so "global" here shows that the pending mode won.
    // It has been used up by now, and a later setup will not apply it again.
    EXPECT_EQ(handler->recordedMode(), QStringLiteral("global"));
    EXPECT_FALSE(handler->pendingModeValue());
}

TEST_F(SessionLive, UpdateConfigSanitisesThePatch)
{
    setUp(profile());
    usableIpv6 = false;
    vesk::models::UpdateParams params;
    params.logLevel = vesk::models::LogLevel::debug;
    params.ipv6 = true;
    params.tun.enable = true;
    // A port free now: a core that cannot listen on its mixed port counts as failed, and the default one may be
    // held by another program on this machine.
    params.mixedPort = StubCore::freePort();
    EXPECT_EQ(run(handler->updateConfig(params)), QString());
    ASSERT_EQ(patches().size(), 1u);
    const Json body = patches().front().body;
    // Debug was asked for and info is sent. The cases below add that "app" becomes info as well,
    // while "warning" goes through unchanged.
    EXPECT_EQ(body["log-level"], "info");
    EXPECT_EQ(body["ipv6"], false) << "IPv6 wished for but not usable here";
    EXPECT_FALSE(body.contains("tun")) << "a core started directly cannot switch TUN";
    EXPECT_FALSE(body.contains("external-controller"));
    EXPECT_FALSE(body.contains("unified-delay"));
    EXPECT_EQ(body["mode"], "rule");
    // The refused switch is not recorded either, so a core started directly does not count as
    // having TUN requested.
    EXPECT_FALSE(handler->tunActive());

    struct Case {
        Json settings;
        bool sends;
        Json level;
    };
    // The keys of the first case are both filtered out, which leaves an empty patch, and an empty
    // patch is not sent. The level matters only in the cases that send.
    const Case cases[] = {
        {Json{{"external-controller", "127.0.0.1:9090"}, {"unified-delay", true}}, false, nullptr},
        {Json::object(), false, nullptr},
        {Json{{"log-level", "app"}}, true, "info"},
        {Json{{"log-level", "warning"}}, true, "warning"},
    };
    for (const Case &c : cases) {
        const size_t before = patches().size();
        EXPECT_EQ(run(handler->updateConfigMap(c.settings)), QString()) << c.settings.dump();
        EXPECT_EQ(patches().size(), before + (c.sends ? 1 : 0)) << c.settings.dump();
        if (c.sends) {
            EXPECT_EQ(patches().back().body["log-level"], c.level);
        }
    }
}

TEST_F(SessionLive, UpdateConfigOnAHelperCoreMergesTheTunSectionAndSendsTheSwitchOfTheMoment)
{
    setUp(profile(true));
    ASSERT_TRUE(run(handler->startListener()));
    const size_t before = patches().size();
    // Only two keys are given. They are merged into the section the handler has recorded from the
    // profile, not sent in its place.
    EXPECT_EQ(run(handler->updateConfigMap(Json{{"tun", Json{{"enable", true}, {"mtu", 1400}}}})), QString());
    ASSERT_EQ(patches().size(), before + 1);
    const Json tun = patches().back().body["tun"];
    EXPECT_EQ(tun["enable"], true);
    EXPECT_EQ(tun["mtu"], 1400);
    EXPECT_EQ(tun["stack"], "system") << "the rest of the section is kept";
    EXPECT_EQ(handler->tunSection()["mtu"], 1400);

    // Disconnected: TUN stays requested but the switch sent is off.
    ASSERT_TRUE(run(handler->stopListener()));
    EXPECT_EQ(run(handler->updateConfigMap(Json{{"tun", Json{{"enable", true}}}})), QString());
    // Two things are kept apart: what the user wants, which tunActive reports, and what the core
    // is told, which is that wish and the connected state together. Wanted but disconnected gives
    // off.
    EXPECT_EQ(patches().back().body["tun"]["enable"], false);
    EXPECT_TRUE(handler->tunActive());
    EXPECT_EQ(written()["tun"]["enable"], false);

    // Switching TUN off is recorded.
    EXPECT_EQ(run(handler->updateConfigMap(Json{{"tun", Json{{"enable", false}}}})), QString());
    EXPECT_FALSE(handler->tunActive());
}

TEST_F(SessionLive, AFailedLiveUpdateIsRetriedOnceAfter400ms)
{
    setUp(profile());
    ASSERT_TRUE(core->script({{"failures", {{"PATCH /configs", {{"status", 500}, {"message", "busy"}}}}}}));
    // The task is kept and not yet awaited, so the test can change the core's answer between the
    // first try and the retry.
    auto updating = handler->updateConfigMap(Json{{"allow-lan", true}});
    // Steps of 1 ms stop the clock soon after the first patch arrives. Larger steps could run past
    // the 400 ms and let the retry fail too, before the failure is taken out.
    driveLiveUntil(
        clock, [&] { return patches().size() == 1; }, 1ms);
    const qint64 first = clock.monotonicMs();
    // A null entry removes the scripted failure, so the retry is accepted.
    ASSERT_TRUE(core->script({{"failures", {{"PATCH /configs", nullptr}}}}));
    EXPECT_EQ(run(std::move(updating)), QString());
    EXPECT_EQ(patches().size(), 2u);
    EXPECT_GE(clock.monotonicMs() - first, 400);
    EXPECT_TRUE(handler->fingerprint()) << "a retry that succeeded keeps the core counted as up to date";
}

TEST_F(SessionLive, ALiveUpdateFailingTwiceAnswersAnErrorAndForcesTheNextApplyToRestart)
{
    setUp(profile());
    ASSERT_TRUE(core->script({{"failures", {{"PATCH /configs", {{"status", 500}, {"message", "busy"}}}}}}));
    const QString result = run(handler->updateConfigMap(Json{{"allow-lan", true}}));
    // Success is an empty string, while failure is a JSON object in text form, so the answer has
    // to be parsed to learn the class of the error.
    const Json envelope = Json::parse(result.toStdString(), nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << result.toStdString();
    EXPECT_EQ(envelope["type"], "error");
    EXPECT_EQ(envelope["errClass"], "other");
    EXPECT_EQ(patches().size(), 2u);
    // The core may or may not hold the new setting now. Dropping the fingerprint keeps the next
    // setup from taking the running core for up to date.
    EXPECT_FALSE(handler->fingerprint());
    EXPECT_TRUE(logText().contains(QStringLiteral("[updateConfig] PATCH /configs 重试仍失败: ")));

    const auto service = handler->service();
    // The very configuration the core was started with. It leads to a new service only because the
    // fingerprint is gone.
    ASSERT_EQ(run(handler->setupConfig(profile())), QString());
    EXPECT_NE(handler->service(), service) << "the same configuration restarted the core";
}

TEST_F(SessionLive, ChangeProxyRecordsOnlyWhatTheCoreAccepted)
{
    EXPECT_EQ(run(handler->changeProxy({QStringLiteral("Proxy"), QStringLiteral("b")})), QString());
    EXPECT_TRUE(handler->selectionRecord().isEmpty()) << "no core: nothing is sent or recorded";

    setUp(profile());
    EXPECT_EQ(run(handler->changeProxy({QStringLiteral("Proxy"), QStringLiteral("b")})), QString());
    EXPECT_EQ(handler->selectionRecord().value(QStringLiteral("Proxy")), QStringLiteral("b"));
    EXPECT_EQ(proxies()["Proxy"]["now"], "b");

    const QString error = run(handler->changeProxy({QStringLiteral("Proxy"), QStringLiteral("nope")}));
    EXPECT_FALSE(error.isEmpty());
    // The refused choice must not replace the accepted one, or later replays would go on sending a
    // node the core does not take.
    EXPECT_EQ(handler->selectionRecord().value(QStringLiteral("Proxy")), QStringLiteral("b"));
    EXPECT_TRUE(logText().contains(QStringLiteral("[changeProxy] PUT /proxies/Proxy → nope 失败: ")));
}

TEST_F(SessionLive, ARefusedReplayIsRetriedUntilItSucceedsAndDroppedGroupsAreNotRetried)
{
    SetupParams params = profile();
    // Proxy is a group of the profile and its choice can succeed once the core accepts it; Gone is
    // in no profile, so its choice cannot.
    params.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("c"));
    params.selectedMap.insert(QStringLiteral("Gone"), QStringLiteral("a"));
    // Every core started from here refuses the selection at first.
    StubCore(home.path())
        .writeStartScript({{"failures", {{"PUT /proxies/Proxy", {{"status", 503}, {"message", "not yet"}}}}}});
    // setUp is not used here, because it would take its baseline after the first replay. With a
    // baseline of 0 the tries made during the start count as well.
    ASSERT_EQ(run(handler->setupConfig(params)), QString());
    core = std::make_unique<StubCore>(home.path());
    ASSERT_TRUE(core->attachToWrittenConfig());
    baseline = 0;
    // The replay and the first retry pass fail ("Gone" is sent after "Proxy" in each pass).
    driveLiveUntil(
        clock, [&] { return count("PUT", "/proxies/Gone") == 2; }, 5ms);
    const int goneTries = count("PUT", "/proxies/Gone");
    // Since Gone comes second in each pass, its second request shows that both tries for Proxy are
    // over.
    EXPECT_EQ(count("PUT", "/proxies/Proxy"), 2);
    // The core accepts from now on, and "Gone" leaves the selection record.
    ASSERT_TRUE(core->script({{"failures", {{"PUT /proxies/Proxy", nullptr}}}}));
    vesk::models::TextMap record = handler->selectionRecord();
    record.remove(QStringLiteral("Gone"));
    // The retries have to look at the record as it stands at each pass. A copy taken at the start
    // would go on sending Gone.
    handler->setSelectionRecord(record);
    pass(10s);
    // Two refused tries and one accepted; ten more seconds add none.
    EXPECT_EQ(count("PUT", "/proxies/Proxy"), 3) << "retries went on after the choice was accepted";
    EXPECT_EQ(count("PUT", "/proxies/Gone"), goneTries);
    EXPECT_EQ(proxies()["Proxy"]["now"], "c");
}

TEST_F(SessionLive, AChoiceThatNeverWorksIsGivenUpAfterFiveRetriesOverAbout8s)
{
    SetupParams params = profile();
    params.selectedMap.insert(QStringLiteral("Missing"), QStringLiteral("a"));
    setUp(params);
    // Brings the first replay, made inside setUp, into the count.
    baseline = 0;
    pass(20s);
    // One replay plus five retries. The 20 seconds leave more than double the time the retries
    // need, so a seventh try would show.
    EXPECT_EQ(count("PUT", "/proxies/Missing"), 6);
    EXPECT_TRUE(
        logText().contains(QStringLiteral("[selected] 组 Missing 选择重放失败(等了约 8s,节点可能真的已不存在): a")));
}

TEST_F(SessionLive, TheReconcileReplaysAfterDriftButNotForAChoiceNoLongerInTheGroup)
{
    // The profile has TUN off, yet a helper that answers makes the handler run the core through
    // it, as the check below confirms; the reconcile is tested in that mode.
    helper.answersPing = true;
    SetupParams params = profile();
    params.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("b"));
    params.selectedMap.insert(QStringLiteral("GLOBAL"), QStringLiteral("a"));
    setUp(params);
    ASSERT_TRUE(handler->isHelperMode());
    ASSERT_EQ(proxies()["Proxy"]["now"], "b");
    ASSERT_TRUE(run(handler->startListener()));

    // No drift: nothing is sent.
    const size_t quiet = sent().size();
    // Long enough for a reconcile to run, as the drift below is repaired within the same span.
    // Without that, the silence here would prove nothing.
    pass(3100ms);
    EXPECT_EQ(sent().size(), quiet);

    // The core's choice moved behind the client's back (as after a silent restart).
    ASSERT_EQ(core->put("/proxies/Proxy", {{"name", "c"}}).status, 204);
    // The test's own PUT is in the core's record too, so the baseline has to move past it before
    // anything is counted.
    baseline = lastRequestSeq();
    pass(3100ms);
    EXPECT_EQ(proxies()["Proxy"]["now"], "b");
    EXPECT_EQ(count("PATCH", "/configs"), 1) << "the mode is applied again";
    EXPECT_TRUE(logText().contains(QStringLiteral("[TUN reconcile] 核选择漂移")));

    // A recorded node the group no longer has is no drift.
    vesk::models::TextMap record = handler->selectionRecord();
    record.insert(QStringLiteral("Proxy"), QStringLiteral("removed-node"));
    handler->setSelectionRecord(record);
    baseline = lastRequestSeq();
    // The core says "b" and the record "removed-node", so the two differ. Replaying a node the
    // group does not offer could not succeed, so nothing may be sent, even over twice the time.
    pass(6100ms);
    EXPECT_TRUE(sent().empty());

    // Disconnected: no reconcile at all.
    ASSERT_TRUE(run(handler->stopListener()));
    ASSERT_EQ(core->put("/proxies/Proxy", {{"name", "a"}}).status, 204);
    // Puts "b" back in the record while the core is on "a". That is real drift, so only the
    // disconnected state can keep the reconcile quiet.
    handler->setSelectionRecord(params.selectedMap);
    baseline = lastRequestSeq();
    pass(6100ms);
    EXPECT_TRUE(sent().empty());
    // The choices are not even read while disconnected.
    EXPECT_EQ(count("GET", "/proxies"), 0);
}

TEST_F(SessionLive, TheReconcileRepairsGlobalOnAPseudoOutboundAtMostOncePerMinute)
{
    helper.answersPing = true;
    setUp(profile());
    ASSERT_TRUE(run(handler->startListener()));
    // The seeding after the start points GLOBAL at a real node; the core falls back to DIRECT later.
    pass(1s);
    ASSERT_EQ(core->put("/proxies/GLOBAL", {{"name", "DIRECT"}}).status, 204);
    baseline = lastRequestSeq();
    pass(3100ms);
    // A repair applies the mode again, so each patch to "/configs" stands for one repair.
    EXPECT_EQ(count("PATCH", "/configs"), 1);
    // Put back on DIRECT at once: the next repair waits for the minute to pass.
    ASSERT_EQ(core->put("/proxies/GLOBAL", {{"name", "DIRECT"}}).status, 204);
    baseline = lastRequestSeq();
    pass(30s);
    EXPECT_EQ(count("PATCH", "/configs"), 0);
    // 30 + 33 = 63 seconds have now passed since the second move to DIRECT. The first repair came
    // a little before that, so the minute is over, and there is time for one more repair but not
    // for two.
    pass(33s);
    EXPECT_EQ(count("PATCH", "/configs"), 1);
}

TEST_F(SessionLive, SelfHealReloadsThreeTimesThenDisconnects)
{
    setUp(profile(true));
    ASSERT_TRUE(run(handler->startListener()));
    // The tests hand log lines to the session steps directly, so the result does not depend on
    // when the log stream connects.
    auto &steps = handler->sessionSteps();
    const QString line = QStringLiteral("Start TUN listening error: device busy");
    baseline = lastRequestSeq();
    for (int i = 0; i < 4; ++i) {
        steps.checkLogForTunSelfHeal(line);
        // Ten seconds is the gap after which a line counts again. The four lines come at about 0,
        // 10, 20 and 30 s, all in one window of a minute: the first three reload, and the fourth
        // gives up and disconnects.
        pass(10s);
    }
    EXPECT_EQ(count("PUT", "/configs?force=true"), 3);
    EXPECT_EQ(client.disconnects, 1);
    ASSERT_EQ(client.issueNames(), QStringList{QStringLiteral("tun_zero_speed")});
    EXPECT_EQ(client.issues[0].detail, QStringLiteral("selfheal_exhausted x3"));
    EXPECT_TRUE(logText().contains(QStringLiteral("[tun-selfheal] 全量重应用已下发")));
    EXPECT_TRUE(
        logText().contains(QStringLiteral("[tun-selfheal] 连续 3 次重应用仍报错 → 停止自愈,回退断开态并告知用户")));
    // Told, with the core's own line, rather than finding the status flipped.
    EXPECT_EQ(client.notices, QStringList{vesk::autoDisconnectNotice(line)});
}

TEST_F(SessionLive, SelfHealIgnoresLinesWithin10sAndStartsANewWindowAfterAMinute)
{
    setUp(profile(true));
    ASSERT_TRUE(run(handler->startListener()));
    auto &steps = handler->sessionSteps();
    const QString line = QStringLiteral("Start TUN listening error");
    baseline = lastRequestSeq();
    steps.checkLogForTunSelfHeal(line);
    pass(5s);
    // Five seconds after a line that was acted on, so it causes no reload; the count below stays
    // at 1.
    steps.checkLogForTunSelfHeal(line);
    pass(5s);
    EXPECT_EQ(count("PUT", "/configs?force=true"), 1);

    // Two more within the window, then a pause of over a minute: the count starts again, so no disconnect.
    steps.checkLogForTunSelfHeal(line);
    pass(11s);
    steps.checkLogForTunSelfHeal(line);
    pass(61s);
    // The lines at about 0, 10 and 21 s caused three reloads. This one comes at 82 s; in the same
    // window it would be the fourth and disconnect, but a new window has begun and it reloads.
    steps.checkLogForTunSelfHeal(line);
    pass(1s);
    EXPECT_EQ(count("PUT", "/configs?force=true"), 4);
    EXPECT_EQ(client.disconnects, 0);

    // Other lines, or lines while disconnected, do nothing.
    steps.checkLogForTunSelfHeal(QStringLiteral("dial tcp: timeout"));
    ASSERT_TRUE(run(handler->stopListener()));
    // Passes the ten-second gap, so that only the disconnected state is left as a reason to ignore
    // the next line.
    pass(11s);
    steps.checkLogForTunSelfHeal(line);
    pass(1s);
    EXPECT_EQ(count("PUT", "/configs?force=true"), 4);
}

TEST_F(SessionLive, SeedingPointsGlobalAwayFromDirectAfterTheHealthChecks)
{
    setUp(profile());
    // The stand-in starts GLOBAL on DIRECT; without providers the health checks end at once.
    pass(1s);
    const Json global = proxies()["GLOBAL"];
    EXPECT_NE(global["now"], "DIRECT");
    EXPECT_NE(global["now"], "REJECT");
    EXPECT_TRUE(logText().contains(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: ")));
    // The cast is to a reference, so session steps of another type would throw here and fail the
    // test instead of giving a null pointer.
    auto &session = dynamic_cast<vesk::CoreSession &>(handler->sessionSteps());
    EXPECT_TRUE(session.isSeeded());
    EXPECT_GE(groupRefreshes, 1);
}

TEST_F(SessionLive, AUsableGlobalChoiceIsReplayedAndNotSeeded)
{
    SetupParams params = profile();
    params.selectedMap.insert(QStringLiteral("GLOBAL"), QStringLiteral("c"));
    setUp(params);
    pass(1s);
    // The choice from the profile is still in place after the time in which seeding would have
    // picked a node, and no seeding message was logged.
    EXPECT_EQ(proxies()["GLOBAL"]["now"], "c");
    EXPECT_FALSE(logText().contains(QStringLiteral("[global-seed] GLOBAL 首启兜底选到")));
}

TEST_F(SessionLive, SwitchingToGlobalWithAnUnusableChoiceDropsItAndSeedsAgain)
{
    SetupParams params = profile();
    // This name is neither a node nor a group of the profile, so GLOBAL cannot be set to it.
    params.selectedMap.insert(QStringLiteral("GLOBAL"), QStringLiteral("__vesk_api_fallback__"));
    setUp(params);
    ASSERT_TRUE(run(handler->startListener()));
    EXPECT_EQ(run(handler->updateConfigMap(Json{{"mode", "global"}})), QString());
    // Picking a new node goes on after updateConfigMap has answered, so its result shows only
    // after some time has passed.
    pass(2s);
    // The old choice has to leave the record as well, or the next replay would send it again.
    EXPECT_FALSE(handler->selectionRecord().contains(QStringLiteral("GLOBAL")));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[global-seed] GLOBAL 的旧选择 \"__vesk_api_fallback__\" 已不可用,重新分配")));
    const QString now = QString::fromStdString(proxies()["GLOBAL"]["now"].get<std::string>());
    // Any real node or the group Proxy will do. The test leaves open which one is picked, as long
    // as it is not a pseudo outbound.
    EXPECT_TRUE(now == u"a" || now == u"b" || now == u"c" || now == u"Proxy") << now.toStdString();
}

TEST_F(SessionLive, SwitchingToGlobalReplaysAUsableChoiceWhenGlobalSitsOnDirect)
{
    SetupParams params = profile();
    params.selectedMap.insert(QStringLiteral("GLOBAL"), QStringLiteral("b"));
    setUp(params);
    ASSERT_TRUE(run(handler->startListener()));
    // Lets the replay after the start finish first, so that it cannot undo the move to DIRECT made
    // next.
    pass(1s);
    ASSERT_EQ(core->put("/proxies/GLOBAL", {{"name", "DIRECT"}}).status, 204);
    EXPECT_EQ(run(handler->updateConfigMap(Json{{"mode", "global"}})), QString());
    pass(1s);
    // GLOBAL sits on a pseudo outbound, but the recorded choice is usable, so that choice is sent
    // again and no other node is picked.
    EXPECT_EQ(proxies()["GLOBAL"]["now"], "b");
    EXPECT_TRUE(logText().contains(QStringLiteral("[global-seed] GLOBAL 停在伪出口,重放用户选择: b")));
}

TEST_F(SessionLive, PersistingTheTunSwitchLeavesAMissingOrForeignFileAlone)
{
    setUp(profile(true));
    const QString path = QDir(home.path()).filePath("running_config.yaml");
    struct Case {
        // Empty means that the file does not exist at all, which is a different case from a file
        // with unusable content.
        std::optional<QByteArray> content;
    };
    for (const Case &c : {Case{std::nullopt}, Case{QByteArray("[1, 2]")}, Case{QByteArray("not json")}}) {
        QFile::remove(path);
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        handler->persistTunEnabled(true);
        // The service's flag follows the switch even when nothing could be written; the file on
        // disk is secondary.
        EXPECT_TRUE(handler->service()->tunFlag());
        QFile file(path);
        if (!c.content) {
            // A missing file must not be created, since it would hold a "tun" section without the
            // rest of a configuration.
            EXPECT_FALSE(file.exists());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Both contents lack a JSON object at the top, so there is nowhere to put the switch and
        // the bytes have to stay as they were.
        EXPECT_EQ(file.readAll(), *c.content);
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("[TUN] 持久化 tun.enable=true 到盘失败(忽略): ")));

    // An object without a "tun" object gets the TUN section with the switch.
    {
        // The braces close the file before persistTunEnabled reads it; until then the text could
        // still sit in the buffer.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"mode": "rule", "tun": "odd"})");
    }
    handler->persistTunEnabled(false);
    const Json rewritten = written();
    EXPECT_EQ(rewritten["mode"], "rule");
    EXPECT_EQ(rewritten["tun"]["enable"], false);
    // The file had only the string "odd" under "tun", so "stack" can only come from the section
    // the handler recorded from the profile. "mode" was in the file and is kept.
    EXPECT_EQ(rewritten["tun"]["stack"], "system");
}

TEST_F(SessionLive, ATunListenErrorLoggedByTheCoreTriggersAFullReload)
{
    // Covers the whole path from the core's log stream to the reload, where the tests above call
    // the log check themselves.
    setUp(profile(true));
    ASSERT_TRUE(run(handler->startListener()));
    baseline = lastRequestSeq();
    // The log stream may still be connecting: say it until the reload shows.
    for (int i = 0; i < 50 && count("PUT", "/configs?force=true") == 0; ++i) {
        ASSERT_TRUE(core->script(
            {{"logs", Json::array({Json{{"level", "error"}, {"payload", "Start TUN listening error: busy"}}})}}));
        // At most 50 rounds of 200 ms, so 10 seconds of virtual time, after which the count below
        // fails if no reload has come.
        pass(200ms);
    }
    // The message may have been logged several times, but repeats within ten seconds of the one
    // acted on are ignored, so exactly one reload is expected.
    EXPECT_EQ(count("PUT", "/configs?force=true"), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("[tun-selfheal] 全量重应用已下发")));
}
