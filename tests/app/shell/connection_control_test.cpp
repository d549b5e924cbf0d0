/*
 * Drives a real AppController through connect, disconnect, config setup, TUN elevation and wake
 * checks, with the core, lifecycle, pipeline and dialogs replaced by scripted fakes. A test sets
 * the fakes' answers and delays, runs one controller call on the virtual clock, and then reads the
 * fakes' call lists, the notices, the reported issues and the run time. The hooks are handed over
 * when a controller is built, so a test that needs its own takes hooks(), changes an entry and
 * builds a new controller. Two plain tests cover the helpers that read a core's error envelope and
 * recognize a network failure.
 */
#include "app/shell/controller_fixture.h"
#include "core/external_core_handler.h"
#include "runtime/exceptions.h"
#include "shell/subscription_refresh_failed.h"
#include "state/histories.h"
#include "ui/account/update/update_dialog.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::ControllerFixture;

namespace {

class ConnectionControl : public ControllerFixture {
protected:
    // No value stands for disconnected; the tests use this to tell the two states apart.
    std::optional<qint64> runTime() { return c.read(runTimeProvider); }
};

} // namespace

// The guard counter shows that startGuard runs once for one connect, besides the single
// handleStart.
TEST_F(ConnectionControl, ConnectStartsTheLifecycleAndTheGuardAndSetsTheRunTime)
{
    int guards = 0;
    // Assigning straight from make_unique would build the new controller while the old one still
    // lives over the same container and core, so the old one goes first.
    controller.reset();
    auto base = hooks();
    base.startGuard = [&] { ++guards; };
    controller = std::make_unique<AppController>(c, core, base, globalState());

    run(controller->updateStatus(true));
    EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStart")});
    EXPECT_EQ(guards, 1);
    // The startTime hook answers lifecycle->start, which the fake's handleStart has just set, so
    // there is a start to reckon the run time from.
    controller->updateRunTime();
    EXPECT_TRUE(runTime().has_value());
}

// Two connects overlap: the first hangs in its setup while the second is asked. The second must
// not run its guard until the first has started the lifecycle.
TEST_F(ConnectionControl, SecondConnectWaitsForTheFirstThenRunsItsOwnGuardCheck)
{
    QStringList order;
    controller.reset();
    auto base = hooks();
    base.enforceBeforeConnect = [&](bool) -> Task<bool> {
        // The entry carries the number of handleStart calls so far, so one string fixes the order
        // of guard and lifecycle: "after 1 starts" can only come from a guard that ran behind a
        // finished start.
        order << QStringLiteral("guard after %1 starts").arg(lifecycle->calls.count(QStringLiteral("handleStart")));
        co_return true;
    };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    // With startListener answering false the connect goes on to setupConfig, whose delay of 5 s
    // keeps the first request in flight.
    core->listening = false;
    core->setupDelay = 5s;

    bool firstDone = false;
    // The lambda is kept in a named variable because its captures live in the lambda object, not
    // in the coroutine frame; a temporary would be gone when the coroutine resumes.
    auto first = [&]() -> Task<void> {
        co_await controller->updateStatus(true);
        order << QStringLiteral("first done");
        firstDone = true;
    };
    launch(QStringLiteral("first"), first());
    Task<void> second = controller->updateStatus(true);
    // Both connects have been asked by now, yet there is one entry: the second has not reached its
    // guard.
    EXPECT_EQ(order, QStringList{QStringLiteral("guard after 0 starts")});
    run(std::move(second));
    EXPECT_TRUE(firstDone);
    // Just the first two entries are compared, since the place of "first done" after them is not
    // part of the rule. Two accepted connects leave the generation at 2.
    EXPECT_EQ(order.mid(0, 2), (QStringList{"guard after 0 starts", "guard after 1 starts"}));
    EXPECT_EQ(controller->connectGeneration(), 2);
}

// A setup of 90 s outlasts the connect's time limit. The connect is given up with a notice and a
// stop, and the answer that arrives later must not bring the connection back to life.
TEST_F(ConnectionControl, WatchdogResetsAndTheLateSetupDoesNotStartTheLifecycle)
{
    core->listening = false;
    core->setupDelay = 90s;
    run(controller->updateStatus(true));
    EXPECT_EQ(dialogs->notices, QStringList{appLocalizations().connectTimeoutReset()});
    EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStop")});
    EXPECT_FALSE(runTime().has_value());

    // Moves past the end of the 90 s setup. This needs the reset to have come at 50 s or later, as
    // 50 + 40 = 90; a shorter time limit needs a longer step here.
    clock.advance(40s);
    test::drainEvents();
    // Proves that the setup really ended late; without this the missing handleStart could just
    // mean that it was still waiting.
    EXPECT_TRUE(core->calls.contains(QStringLiteral("setupConfig:done")));
    EXPECT_FALSE(lifecycle->calls.contains(QStringLiteral("handleStart")));
}

// Each failure ends the same way: one notice, one handleStop and no run time. What differs is the
// text and whether an issue is reported.
TEST_F(ConnectionControl, HandledFailuresStopTheCoreAndShowTheirMessage)
{
    struct Case {
        const char *name;
        std::function<void(ControllerFixture &)> arrange;
        QString message;
        std::optional<QString> issue;
    };
    const QList<Case> cases = {
        {"no real node", [](ControllerFixture &) {}, appLocalizations().vuzuziNoAvailableNodes(), std::nullopt},
        {"subscription download failed for network reasons", [](ControllerFixture &) {},
         appLocalizations().vuzuziNetworkConnectionFailed(), QStringLiteral("subscription_import_failed")},
        {"core setup error envelope", [](ControllerFixture &) {}, QStringLiteral("first line"), std::nullopt},
    };
    // The loop index picks the arrangement in the branches below, so the order of the rows must
    // match them.
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The fakes outlive a round, so their records and scripted answers are put back before the
        // next case; otherwise the exact comparisons below would also see the previous case's
        // entries.
        dialogs->notices.clear();
        lifecycle->calls.clear();
        issues.clear();
        core->calls.clear();
        core->listening = false;
        pipeline->config = Json{{"proxies", Json::array({Json{{"name", "node-a"}}})}};
        core->setupAnswer.clear();
        controller.reset();
        auto base = hooks();
        if (i == 0) {
            // A config whose sole proxy is this fallback entry counts as having no real node, so
            // the connect fails before setupConfig is called.
            pipeline->config = Json{{"proxies", Json::array({Json{{"name", "__vesk_api_fallback__"}}})}};
        } else if (i == 1) {
            // The co_return behind the throw is never reached, but it makes the lambda a
            // coroutine. Without it the exception would leave the call itself instead of coming
            // out of the awaited task.
            base.profileCheckAndUpdate = [](models::Profile) -> Task<void> {
                throw SocketException(QStringLiteral("Failed host lookup"));
                co_return;
            };
        } else {
            // In the raw literal \n stays two characters, and the JSON parser turns it into a line
            // break. The message then starts with a blank line, and the notice is its first line
            // with text, trimmed: "first line".
            core->setupAnswer =
                QStringLiteral(R"({"type":"error","message":"\n  first line \nsecond","errClass":"x"})");
        }
        controller = std::make_unique<AppController>(c, core, base, globalState());
        run(controller->updateStatus(true));
        EXPECT_EQ(dialogs->notices, QStringList{cases[i].message});
        EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStop")});
        EXPECT_FALSE(runTime().has_value());
        if (i == 0) {
            EXPECT_FALSE(core->calls.contains(QStringLiteral("setupConfig")));
        }
        if (cases[i].issue) {
            // An ASSERT, because the next lines index the vector and must not run when it is
            // empty.
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].name, *cases[i].issue);
            EXPECT_EQ(issues[0].detail, QStringLiteral("networkError|connect_path"));
        }
    }
}

// Here the failure is quick and the cleanup hangs: handleStop needs 60 s, but the caller gets
// control back after about eight.
TEST_F(ConnectionControl, StopOfAFailedConnectIsBoundedByEightSeconds)
{
    core->listening = false;
    // Without "proxies" there is no real node, so the connect fails.
    pipeline->config = Json::object();
    lifecycle->stopDelay = 60s;
    const qint64 before = clock.monotonicMs();
    run(controller->updateStatus(true));
    // Virtual milliseconds: 8,000 for the limit and 100 of slack. The abandoned stop ends later,
    // when TearDown moves the clock by two minutes.
    EXPECT_LE(clock.monotonicMs() - before, 8'100);
    EXPECT_EQ(dialogs->notices.size(), 1);
}

// A logic_error is none of the handled connect failures: it comes out of updateStatus as it is,
// with no notice and no handleStop.
TEST_F(ConnectionControl, OtherErrorsReachTheCallerUntouched)
{
    controller.reset();
    auto base = hooks();
    base.profileCheckAndUpdate = [](models::Profile) -> Task<void> {
        throw std::logic_error("broken profile store");
        co_return;
    };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    core->listening = false;
    EXPECT_THROW(run(controller->updateStatus(true)), std::logic_error);
    EXPECT_TRUE(lifecycle->calls.isEmpty());
    EXPECT_TRUE(dialogs->notices.isEmpty());
    // A failed request does not block the chain.
    core->listening = true;
    controller.reset();
    makeController();
    run(controller->updateStatus(true));
    EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStart")});
}

// A refusal comes before anything else of the connect: the core is not called, and the generation
// stays 0 where an accepted connect would count.
TEST_F(ConnectionControl, RefusedGuardEndsWithoutEffect)
{
    controller.reset();
    auto base = hooks();
    bool prompted = false;
    base.enforceBeforeConnect = [&](bool userInitiated) -> Task<bool> {
        prompted = userInitiated;
        co_return false;
    };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    run(controller->updateStatus(true, false));
    EXPECT_FALSE(prompted);
    EXPECT_TRUE(core->calls.isEmpty());
    EXPECT_EQ(controller->connectGeneration(), 0);
}

// The connection was never started, and still the guard, the lifecycle, the core's traffic
// counters and the traffic history are each stopped or cleared.
TEST_F(ConnectionControl, DisconnectRunsEveryStepEvenWhenNotConnected)
{
    int stops = 0;
    controller.reset();
    auto base = hooks();
    base.stopGuard = [&] { ++stops; };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    // Puts an entry into the history first, so that the empty list below is the result of the
    // disconnect.
    c.read(trafficsProvider.notifier()).addTraffic(models::Traffic::now(1, 2));
    run(controller->updateStatus(false));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStop")});
    EXPECT_EQ(core->resets, 1);
    EXPECT_TRUE(c.read(trafficsProvider).isEmpty());
    EXPECT_FALSE(runTime().has_value());
}

// The first setup sees the modification time 100. The time then becomes 200, and the connect has
// to notice the difference and apply the profile once more.
TEST_F(ConnectionControl, ProfileRewrittenDuringTheConnectIsAppliedAgain)
{
    qint64 modified = 100;
    controller.reset();
    auto base = hooks();
    // Captures by reference, so assigning `modified` later is enough to make the profile look
    // rewritten.
    base.profileLastModified = [&](const models::Profile &) -> std::optional<qint64> { return modified; };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    run(controller->setupClashConfig());
    modified = 200;
    core->calls.clear();
    run(controller->updateStatus(true));
    // Lets work that waits on a timer after updateStatus has returned come due, and then runs it.
    clock.advance(700ms);
    test::drainEvents();
    // The count matches whole entries, so "setupConfig:done" is not counted as a second setup.
    EXPECT_EQ(core->calls.count(QStringLiteral("setupConfig")), 1) << core->calls.join(',').toStdString();
}

// Each row gives the wanted TUN setting, the state in effect and the helper's answers, and checks
// whether elevation is asked for, what TUN ends up as and which issue is reported.
TEST_F(ConnectionControl, RequestAdminTable)
{
    struct Case {
        const char *name;
        bool setting;
        bool inEffect;
        bool refused;
        // Empty where no question is expected; the hook would then answer none.
        std::optional<models::AuthorizeCode> code;
        bool adminRunning;
        bool expectedTun;
        bool expectAsked;
        QString expectedIssue;
        // The flag differs between the two failures: a helper that is installed but does not run
        // leaves it set, while a declined install leaves it clear.
        bool refusedAfter;
    };
    using models::AuthorizeCode;
    const Case cases[] = {
        {"refusal flag set: TUN stays off, nothing asked",
         true,
         false,
         true,
         std::nullopt,
         false,
         false,
         false,
         {},
         true},
        {"helper already running", true, false, false, AuthorizeCode::none, false, true, true, {}, false},
        {"installed but not running", true, false, false, AuthorizeCode::success, false, false, true,
         QStringLiteral("tun_helper_start_failed"), true},
        {"install declined", true, false, false, AuthorizeCode::error, false, false, true,
         QStringLiteral("tun_helper_install_failed"), false},
        {"switching off never asks", false, true, false, AuthorizeCode::error, false, false, false, {}, false},
        {"already in effect", true, true, false, AuthorizeCode::error, false, true, false, {}, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        int asked = 0;
        issues.clear();
        dialogs->notices.clear();
        controller.reset();
        auto base = hooks();
        base.authorizeCore = [&]() -> Task<models::AuthorizeCode> {
            ++asked;
            co_return tc.code.value_or(AuthorizeCode::none);
        };
        base.checkIsAdmin = [&]() -> Task<bool> { co_return tc.adminRunning; };
        controller = std::make_unique<AppController>(c, core, base, globalState());
        // A newly built controller has the refusal flag set here. The first row keeps it that way
        // to test the refusal; the other rows clear it so that they can get as far as asking.
        if (!tc.refused) {
            EXPECT_FALSE(controller->resetTunAdminDenied());
        }
        // The state in effect and the setting are written apart, because elevation is asked for
        // when TUN is wanted and not yet in effect. With both true, the last row stays on without
        // a question, although its answer would be an error.
        c.read(realTunEnableProvider.notifier()).setValue(tc.inEffect);
        notifier(patchClashConfigProvider).updateState([&](models::ClashConfig config) {
            config.tun.enable = tc.setting;
            return config;
        });
        run(controller->setupClashConfig());
        EXPECT_EQ(c.read(realTunEnableProvider), tc.expectedTun);
        EXPECT_EQ(asked > 0, tc.expectAsked);
        EXPECT_LE(asked, 1) << "one elevation prompt at most";
        EXPECT_EQ(controller->isTunAdminDenied(), tc.refusedAfter);
        if (tc.expectedIssue.isEmpty()) {
            EXPECT_TRUE(issues.empty());
        } else {
            ASSERT_FALSE(issues.empty());
            EXPECT_EQ(issues.back().name, tc.expectedIssue);
            EXPECT_EQ(dialogs->notices.last(), appLocalizations().tunStartFailedService());
        }
        if (tc.expectedIssue == QStringLiteral("tun_helper_install_failed")) {
            EXPECT_EQ(issues.back().detail, QStringLiteral("windows|install"));
        }
    }
}

// The helper is installed during the setup and is running at once, which makes the controller
// restart the core, and that restart brings its own setup.
TEST_F(ConnectionControl, FreshlyInstalledRunningHelperLeavesTheSetupToTheRestart)
{
    int asked = 0;
    controller.reset();
    auto base = hooks();
    base.authorizeCore = [&]() -> Task<models::AuthorizeCode> {
        // The first question answers success, as a fresh install does; the later ones answer none,
        // as for a helper that already runs.
        co_return ++asked == 1 ? models::AuthorizeCode::success : models::AuthorizeCode::none;
    };
    base.checkIsAdmin = []() -> Task<bool> { co_return true; };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    // With the refusal flag still set, the setup would end with TUN off and never ask.
    controller->resetTunAdminDenied();
    notifier(patchClashConfigProvider).updateState([](models::ClashConfig config) {
        config.tun.enable = true;
        return config;
    });
    run(controller->setupClashConfig());
    // One setup: the restart's, with TUN on; the outer setup does not touch the core.
    EXPECT_EQ(core->calls.count(QStringLiteral("setupConfig")), 1);
    EXPECT_TRUE(c.read(realTunEnableProvider));
}

// Text counts as an envelope when it is JSON of type "error"; other text becomes the message
// whole. The hint is the first line with text, so "not json\n\n   second line" gives "not json".
// An empty errClass equals a missing one.
TEST(CoreSetupExceptionTest, EnvelopesAndHints)
{
    struct Case {
        const char *text;
        std::optional<QString> errClass;
        QString hint;
    };
    const Case cases[] = {
        {R"({"type":"error","message":"bad config","errClass":"config_parse_error"})",
         QStringLiteral("config_parse_error"), QStringLiteral("bad config")},
        {R"({"type":"error","message":"x"})", std::nullopt, QStringLiteral("x")},
        {R"({"type":"error","message":"x","errClass":""})", std::nullopt, QStringLiteral("x")},
        {"not json\n\n   second line", std::nullopt, QStringLiteral("not json")},
        {R"({"type":"info","message":"x"})", std::nullopt, QStringLiteral(R"({"type":"info","message":"x"})")},
        {"  \n \n", std::nullopt, QString()},
    };
    // This test has no fixture that loads the texts, and the hint for a blank message is a
    // localized one.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.text);
        const CoreSetupException e = coreSetupExceptionFromEnvelope(QString::fromUtf8(tc.text));
        EXPECT_EQ(e.errClass(), tc.errClass.value_or(QString()));
        // An empty hint in the table stands for the localized text that replaces a message of
        // nothing but white space.
        const QString expectedHint = tc.hint.isEmpty() ? appLocalizations().connectFailedCoreNotReady() : tc.hint;
        EXPECT_EQ(coreSetupFailureHint(e), expectedHint);
    }
    // An envelope nested 100,000 deep is no envelope: its text is the message, as for any text that is not one.
    const QString deep = QStringLiteral(R"({"type":"error","message":)") + QString(100'000, u'[') +
                         QString(100'000, u']') + u'}';
    // The brackets and the closing brace balance, so the depth alone keeps this from being read as
    // an envelope.
    const CoreSetupException e = coreSetupExceptionFromEnvelope(deep);
    EXPECT_EQ(e.errClass(), QString());
    EXPECT_EQ(e.message(), deep);
}

// The three network exception types count whatever their text, here just "x". Other exceptions are
// judged by their text, in Chinese or English, and a null pointer is no network failure.
TEST(SubscriptionNetworkFailure, ClassifiesByTypeAndText)
{
    EXPECT_TRUE(isSubscriptionNetworkFailure(std::make_exception_ptr(SocketException(QStringLiteral("x")))));
    EXPECT_TRUE(isSubscriptionNetworkFailure(std::make_exception_ptr(TimeoutException(QStringLiteral("x")))));
    EXPECT_TRUE(isSubscriptionNetworkFailure(std::make_exception_ptr(HandshakeException(QStringLiteral("x")))));
    EXPECT_TRUE(isSubscriptionNetworkFailure(std::make_exception_ptr(std::runtime_error("下载超时 after 30s"))));
    EXPECT_TRUE(isSubscriptionNetworkFailure(std::make_exception_ptr(std::runtime_error("Connection reset by peer"))));
    EXPECT_FALSE(isSubscriptionNetworkFailure(std::make_exception_ptr(std::runtime_error("bad yaml"))));
    EXPECT_FALSE(isSubscriptionNetworkFailure(nullptr));
}

// A live core gets its DNS cache flushed and its connections closed. A dead one has its applied
// config invalidated first and is then set up again.
TEST_F(ConnectionControl, WakeCheckFlushesALiveCoreAndRestartsADeadOne)
{
    // A start time and a run time set by hand make up the connected state without running a
    // connect.
    lifecycle->start = Clock::instance().now();
    c.read(runTimeProvider.notifier()).setValue(1000);
    run(controller->reverifyCoreAfterWake());
    EXPECT_TRUE(core->calls.contains(QStringLiteral("flushDns")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));

    core->calls.clear();
    core->alive = false;
    run(controller->reverifyCoreAfterWake());
    // Later calls of the restart are left open; the rule is that the invalidation comes before the
    // setup.
    EXPECT_EQ(core->calls.mid(0, 2), (QStringList{"invalidate", "setupConfig"}));
}

// The empty config makes the background apply fail while isInit answers false. With no core left
// to keep the old connection up, the client has to show itself as disconnected.
TEST_F(ConnectionControl, BackgroundFailureWithADeadCoreFallsBackToDisconnected)
{
    lifecycle->start = Clock::instance().now();
    c.read(runTimeProvider.notifier()).setValue(1000);
    core->running = false;
    pipeline->config = Json::object();
    run(controller->applyProfileInBackgroundTask(false));
    EXPECT_TRUE(lifecycle->calls.contains(QStringLiteral("handleStop")));
    EXPECT_FALSE(runTime().has_value());
}

// Core supervision and the update installer reach the controller only through the state layer's interface: a
// disconnect asked that way must run the same steps as one asked of the controller itself.
TEST_F(ConnectionControl, DisconnectAskedThroughTheSharedInterfaceStopsTheConnection)
{
    const std::vector<std::pair<const char *, std::function<Task<void>()>>> askers{
        {"the interface itself", [this] { return static_cast<AppControllerInterface &>(*controller).updateStatus(false); }},
        {"core supervision", [] { return CoreHandlerHooks::defaults().disconnectClient(); }},
        {"update installer", []() -> Task<void> {
             auto stopping = account::defaultUpdateDialogPorts().disconnect();
             const bool stopped = co_await stopping;
             // An EXPECT, since a failing ASSERT leaves by a plain return, which a coroutine does
             // not allow.
             EXPECT_TRUE(stopped);
         }},
    };
    // The supervision and installer defaults are given no controller; they find it through the
    // global state, so it is registered before any of them is asked.
    globalState().setAppController(controller.get());
    for (const auto &[who, ask] : askers) {
        // The asker before has already disconnected, so each round builds the connected state
        // again; otherwise the run time would be empty from the start and prove nothing.
        lifecycle->calls.clear();
        lifecycle->start = Clock::instance().now();
        c.read(runTimeProvider.notifier()).setValue(1000);
        run(ask());
        EXPECT_EQ(lifecycle->calls, QStringList{QStringLiteral("handleStop")}) << who;
        EXPECT_FALSE(runTime().has_value()) << who;
    }
}
