/*
 * Drives the shell's message queue, application state manager, root application, router and
 * navigation list through their public calls. The managers that need surroundings get them as a
 * Hooks struct of lambdas, which read and write plain variables of the test, so changing a
 * variable stands for a change in the outside world. Time is virtual: a test advances the clock,
 * usually drains the event queue after that, and only then reads what the hooks or the fixture's
 * core recorded. Recorded calls pile up until they are cleared, so a test that looks for the same
 * call twice clears them in between.
 */
#include "app/shell/controller_fixture.h"
#include "desktop/app_state_manager.h"
#include "desktop/message_manager.h"
#include "desktop/service_mode.h"
#include "shell/root_application.h"
#include "state/app_state_providers.h"
#include "support/test_kit.h"
#include "ui/account/shared/vesk_colors.h"
#include "ui/views/page_registry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QWindow>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::ControllerFixture;

// Each message has its own three seconds, counted from when it appears and not from when it was
// queued. The three appear at 0, 1 and 2 s, so all are shown together at 2 s, and they leave at 3,
// 4 and 5 s.
TEST(MessageManagerTest, MessagesAppearOnePerSecondAndLeaveThreeSecondsLater)
{
    // Declared before the manager so that it is destroyed after it.
    test::VirtualClock clock;
    MessageManager manager;
    manager.show(QStringLiteral("one"));
    manager.show(QStringLiteral("two"));
    manager.show(QStringLiteral("three"));
    // An empty text must take no turn: if it did, it would appear at 3 s and the count there would
    // be three instead of two.
    manager.show(QString());
    test::drainEvents();
    EXPECT_EQ(manager.currentText(), QStringLiteral("one"));
    EXPECT_EQ(manager.shown().size(), 1);
    clock.advance(1000ms);
    EXPECT_EQ(manager.currentText(), QStringLiteral("two"));
    clock.advance(1000ms);
    EXPECT_EQ(manager.currentText(), QStringLiteral("three"));
    EXPECT_EQ(manager.shown().size(), 3);
    clock.advance(1000ms);
    // "one" appeared at 0 s and is gone at 3 s.
    EXPECT_EQ(manager.shown().size(), 2);
    // Reaches 5 s, when "three", shown since 2 s, ends its time.
    clock.advance(2000ms);
    EXPECT_FALSE(manager.hasMessage());
    EXPECT_EQ(manager.queued(), 0);
}

// A flood of messages (a core logging a new error every few milliseconds) keeps only the newest few waiting, and words
// already waiting are not queued twice: the queue stays bounded and what shows is recent.
TEST(MessageManagerTest, AFloodKeepsOnlyTheNewestFewWaiting)
{
    test::VirtualClock clock;
    MessageManager manager;
    manager.show(QStringLiteral("first"));
    for (int i = 0; i < 1000; ++i) {
        // The number makes each of these texts different, so only the limit on waiting messages
        // can hold them back; the fixed text below tests the rule against duplicates.
        manager.show(QStringLiteral("dial failed to host %1").arg(i));
        manager.show(QStringLiteral("the same words"));
    }
    test::drainEvents();
    EXPECT_EQ(manager.currentText(), QStringLiteral("first"));
    // "first" is already on show and does not count as waiting, so the queue can be exactly full
    // beside it.
    EXPECT_EQ(manager.queued(), MessageManager::kMaxWaiting);
    QStringList seen;
    // One message leaves the queue each second, so this many steps empty it and collect every
    // waiting text once.
    for (int i = 0; i < MessageManager::kMaxWaiting; ++i) {
        clock.advance(1000ms);
        seen << manager.currentText();
    }
    EXPECT_EQ(seen.count(QStringLiteral("the same words")), 1);
    EXPECT_TRUE(seen.contains(QStringLiteral("dial failed to host 999")));
    EXPECT_FALSE(seen.contains(QStringLiteral("dial failed to host 0")));
    EXPECT_EQ(manager.queued(), 0);
    // The last one's turn ends, and its toast leaves.
    clock.advance(4000ms);
    EXPECT_FALSE(manager.hasMessage());
}

// With the flag set, 2.0 is cut to 1.4. With it clear, the second argument has no effect and the
// third decides: 1.1 lies within the range and passes unchanged, 0.5 is raised to 0.8.
TEST(ThemeScale, ClampedBetweenPointEightAndOnePointFour)
{
    EXPECT_DOUBLE_EQ(effectiveTextScale(true, 2.0, 1.0), 1.4);
    EXPECT_DOUBLE_EQ(effectiveTextScale(false, 2.0, 1.1), 1.1);
    EXPECT_DOUBLE_EQ(effectiveTextScale(false, 1.0, 0.5), 0.8);
}

namespace {

// Builds the managers over the fixture's controller and core. The hooks capture the fixture
// itself, so a test can change a member such as connected or ip after the manager is built and the
// next call sees it; the managers must not outlive the fixture.
class Managers : public ControllerFixture {
protected:
    std::unique_ptr<AppStateManager> stateManager()
    {
        AppStateManager::Hooks h;
        // Looks the controller up at each call instead of keeping a pointer from the time of
        // building.
        h.controller = [this] { return controller.get(); };
        h.startExitCheck = [this] { ++exitChecks; };
        h.refreshProviderHealthChecks = [this]() { return core->refreshProviderHealthChecks(); };
        return std::make_unique<AppStateManager>(c, h);
    }
    std::unique_ptr<RootApplication> root()
    {
        RootApplication::Hooks h;
        h.controller = [this] { return controller.get(); };
        h.core = core;
        h.isConnected = [this] { return connected; };
        // A key that was never written gives no value, which keeps it apart from a stored 0.
        h.readInt = [this](const QString &key) {
            return ints.contains(key) ? std::optional<qint64>(ints[key]) : std::nullopt;
        };
        h.writeInt = [this](const QString &key, qint64 value) { ints[key] = value; };
        h.localIpAddress = [this] { return ip; };
        return std::make_unique<RootApplication>(h);
    }

    int exitChecks = 0;
    bool connected = false;
    // The stored integers, in memory only. It starts empty, so no geodata update has been recorded
    // when a test begins.
    QHash<QString, qint64> ints;
    // From the range reserved for documentation. The network test changes it to imitate a new
    // address on the same kind of network.
    QString ip = QStringLiteral("192.0.2.10");
};

} // namespace

// The orderly end: links stop, the SDK lets go (its failure skipped over), the core stops, then the controller saves
// and exits; a core that does not stop keeps none of that from happening.
TEST_F(Managers, DisposalStopsLinksSdkAndCoreBeforeTheControllersExit)
{
    for (const bool coreHangs : {false, true}) {
        // The list belongs to the fixture and both passes write to it, so the second must not see
        // the steps of the first.
        exitSteps.clear();
        RootApplication::Hooks h;
        h.controller = [this] { return controller.get(); };
        h.core = core;
        h.destroyLinks = [this] { exitSteps << QStringLiteral("links"); };
        h.disposeSdk = [this] {
            exitSteps << QStringLiteral("sdk");
            throw std::runtime_error("already disposed");
        };
        h.destroyCore = [this, coreHangs]() -> Task<void> {
            // Recorded before the sleep, so the step is listed in the hanging pass too.
            exitSteps << QStringLiteral("core");
            if (coreHangs)
                co_await sleepFor(std::chrono::minutes(1));
        };
        RootApplication app(h);
        run(app.dispose());
        ASSERT_GE(exitSteps.size(), 4) << exitSteps.join(u',').toStdString();
        // Only the hooks' three steps are fixed in order and place. What follows comes from the
        // controller's exit, of which the test asks just that the window is closed.
        EXPECT_EQ(exitSteps.mid(0, 3), (QStringList{"links", "sdk", "core"})) << coreHangs;
        EXPECT_TRUE(exitSteps.contains(QStringLiteral("closeWindow"))) << coreHangs;
    }
}

// The first absence is 29 s counted from inactive and 28 s counted from paused, so it is too short
// either way. The second goes straight to paused and lasts exactly 30 s, which shows that the
// limit itself already counts.
TEST_F(Managers, ResumeAfterThirtySecondsRunsTheHealthCheckButNotAfterTwentyNine)
{
    auto manager = stateManager();
    manager->didChangeAppLifecycleState(AppLifecycle::inactive);
    clock.advance(1s);
    manager->didChangeAppLifecycleState(AppLifecycle::paused);
    clock.advance(28s);
    manager->didChangeAppLifecycleState(AppLifecycle::resumed);
    test::drainEvents();
    EXPECT_FALSE(core->calls.contains(QStringLiteral("healthChecks")));

    manager->didChangeAppLifecycleState(AppLifecycle::paused);
    clock.advance(30s);
    manager->didChangeAppLifecycleState(AppLifecycle::resumed);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("healthChecks")));
    // Lets work due within the next second run while the manager still exists.
    clock.advance(1s);
    test::drainEvents();
}

// A pointer entering or moving over the window resumes drawing; other window events do not.
TEST_F(Managers, APointerOverTheWindowResumesDrawing)
{
    AppStateManager::Hooks hooks;
    int resumed = 0;
    hooks.resumeOnPointer = [&resumed] { ++resumed; };
    // Built directly because stateManager() does not set the pointer hook.
    AppStateManager manager(c, hooks);
    QWindow window;
    manager.watchWindow(&window);
    QEvent theme(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &theme);
    EXPECT_EQ(resumed, 0);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&window, &enter);
    // No button is held: the bare movement is enough. Together with the enter event it makes the
    // two calls expected below.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    EXPECT_EQ(resumed, 2);
}

TEST_F(Managers, CheckCounterChangesStartExitChecks)
{
    auto manager = stateManager();
    EXPECT_EQ(exitChecks, 1) << "fires once at creation";
    controller->addCheckIpNumDebounce();
    // The counter change is debounced, so the second check is looked for only after this much
    // virtual time.
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_EQ(exitChecks, 2);
}

TEST_F(Managers, ThePlatformBrightnessReachesTheControllerAtOnceAndOnEveryThemeChange)
{
    std::optional<models::Brightness> platform = models::Brightness::dark;
    AppStateManager::Hooks h;
    h.controller = [this] { return controller.get(); };
    // Captures the variable by reference; assigning to it below plays the part of the desktop
    // changing its theme.
    h.platformBrightness = [&] { return platform; };
    AppStateManager manager(c, h);
    // Known from the start, so a stored "system" theme mode draws dark on a dark desktop.
    EXPECT_EQ(c.read(appBrightnessProvider), models::Brightness::dark);
    EXPECT_TRUE(account::veskDarkFlag(models::ThemeMode::system, c.read(appBrightnessProvider)));

    // The desktop switches to light: the toolkit hands the windows a new palette, then a theme change.
    QWindow window;
    manager.watchWindow(&window);
    // Set before the notice goes out, since the manager asks the hook for the value when it is
    // notified.
    platform = models::Brightness::light;
    // The palette belongs to the whole application, so the old one is kept and put back for the
    // tests that follow. Light must arrive through these palette changes alone: the test sends its
    // own theme event only further down.
    const QPalette before = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette(Qt::darkGray));
    QCoreApplication::sendPostedEvents();
    QGuiApplication::setPalette(before);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(c.read(appBrightnessProvider), models::Brightness::light);
    platform = models::Brightness::dark;
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &themeChange);
    EXPECT_EQ(c.read(appBrightnessProvider), models::Brightness::dark);
}

// The clock stands at 1199 s while disconnected, then at 1201 s while connected, so the run at
// 1200 s is the first and finds a connection. Another 1201 s passes 2400 s, the second run, but
// the update stored at the first is only twenty minutes old.
TEST_F(Managers, MaintenanceRunsEveryTwentyMinutesAndUpdatesGeodataWeeklyWhileConnected)
{
    auto app = root();
    app->start();
    clock.advance(1199s);
    test::drainEvents();
    EXPECT_FALSE(core->calls.contains(QStringLiteral("updateGeo")));
    connected = true;
    clock.advance(2s);
    test::drainEvents();
    EXPECT_EQ(core->calls.count(QStringLiteral("updateGeo")), 1);
    // The time of the update goes through the writeInt hook; the next run reads it back to tell
    // whether a week has passed.
    EXPECT_TRUE(ints.contains(QString::fromLatin1(RootApplication::geoLastUpdateKey)));
    EXPECT_TRUE(app->isMaintenanceArmed());
    clock.advance(1201s);
    test::drainEvents();
    EXPECT_EQ(core->calls.count(QStringLiteral("updateGeo")), 1) << "weekly only";
}

// A wake from sleep has the controller check that the core survived it (a live one gets its DNS cache flushed and
// stale connections closed), from the first frame until the root application is gone.
TEST_F(Managers, AWakeAfterTheFirstFrameChecksTheCore)
{
    auto app = root();
    lifecycle->start = Clock::instance().now();
    c.read(runTimeProvider.notifier()).setValue(1000);
    powerEvents().wake();
    test::drainEvents();
    EXPECT_FALSE(core->calls.contains(QStringLiteral("flushDns"))) << "before the first frame";
    run(app->afterFirstFrame());
    // Set again so that the second wake meets the same state as the first, and the first frame is
    // the only difference between them.
    lifecycle->start = Clock::instance().now();
    c.read(runTimeProvider.notifier()).setValue(1000);
    // Drops whatever the first frame itself called, so the checks below see only the wake.
    core->calls.clear();
    powerEvents().wake();
    clock.settle();
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("flushDns"))) << core->calls.join(u',').toStdString();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));
    // The power events outlive the root application, so its destruction has to end the
    // subscription; the wake after it must reach nobody.
    app.reset();
    core->calls.clear();
    powerEvents().wake();
    test::drainEvents();
    EXPECT_TRUE(core->calls.isEmpty()) << core->calls.join(u',').toStdString();
}

TEST_F(Managers, NetworkChangeCleansUpOnlyWhenKindsOrAddressChange)
{
    using K = ConnectivityKind;
    auto app = root();
    run(app->onNetworkChange({K::wifi}));
    EXPECT_FALSE(core->calls.contains(QStringLiteral("flushDns"))) << "the first event only records";
    run(app->onNetworkChange({K::wifi, K::vpn}));
    EXPECT_FALSE(core->calls.contains(QStringLiteral("flushDns"))) << "a VPN beside the same Wi-Fi";
    // The address is still the same here, so the change from Wi-Fi to Ethernet alone causes the
    // clean-up.
    run(app->onNetworkChange({K::ethernet}));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("flushDns")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));
    core->calls.clear();
    // The reverse case: the kind stays Ethernet and only the address differs. The calls were
    // cleared just before, so the flush found below can only come from this event.
    ip = QStringLiteral("192.0.2.11");
    run(app->onNetworkChange({K::ethernet}));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("flushDns")));
    clock.advance(1s);
    test::drainEvents();
}

// The static redirect gives a target only when the place does not fit the sign-in state, and no
// value when the user may stay. The router applies the same rule to its own location.
TEST(RouterTest, RedirectsBySignInState)
{
    EXPECT_EQ(AppRouter::redirect(false, QStringLiteral("/")), QStringLiteral("/login"));
    EXPECT_EQ(AppRouter::redirect(true, QStringLiteral("/login")), QStringLiteral("/"));
    EXPECT_FALSE(AppRouter::redirect(true, QStringLiteral("/")).has_value());
    EXPECT_FALSE(AppRouter::redirect(false, QStringLiteral("/login")).has_value());

    bool signedIn = false;
    AppRouter router([&] { return signedIn; });
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_TRUE(router.page().isEmpty()) << "no subsystem registered the login page";
    // Changing the variable does not move the router by itself; refresh() makes it ask again and
    // leave the login page.
    signedIn = true;
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

// The order of the items is part of the check, since each is addressed by its index.
TEST(NavigationTest, ThreeItemsHomePlansInvite)
{
    const auto items = Navigation::getItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].label, models::PageLabel::vuzuzi);
    EXPECT_EQ(items[1].label, models::PageLabel::plans);
    EXPECT_EQ(items[1].modes, QList<models::NavigationItemMode>{models::NavigationItemMode::desktop});
    EXPECT_EQ(items[2].label, models::PageLabel::invite);
    for (const auto &item : items) {
        EXPECT_TRUE(item.keep);
        EXPECT_FALSE(item.modes.contains(models::NavigationItemMode::more));
    }
}

namespace {

// The remote configuration's change notices as the shell sees them: a handler the test fires, the fallback node the
// configuration holds now and the one last injected.
struct ConfigWatch {
    std::function<void()> onChange;
    // Unset means that the configuration is not ready, while an empty text means that it is ready
    // and names no node.
    std::optional<QString> current;
    std::optional<QString> injected;
    int rebuilds = 0;
    int updateChecks = 0;

    void fill(RootApplication::Hooks &h)
    {
        // Returning no value reports that the watch was set up; a text would be the reason it
        // failed. The handler is kept so that the test can fire it at will.
        h.watchConfigChanges = [this](std::function<void()> fn) -> std::optional<QString> {
            onChange = std::move(fn);
            return std::nullopt;
        };
        h.currentApiFallbackNode = [this] { return current; };
        h.lastInjectedApiFallbackNode = [this] { return injected; };
        h.applyProfileSilently = [this] { ++rebuilds; };
        h.checkForUpdates = [this] { ++updateChecks; };
    }
};

} // namespace

// A rebuild needs a connection, a ready configuration and a node that differs from the injected
// one; the update check follows in every case, even when disconnected.
TEST_F(Managers, ConfigChangesRebuildOnceWhenTheFallbackNodeChangedWhileConnected)
{
    struct Case {
        const char *name;
        bool connected;
        std::optional<QString> injected;
        std::optional<QString> current;
        int rebuilds;
    };
    const QString node = QStringLiteral("{name: a, type: ss}");
    // Blank text counts as no node: with nothing injected before, it changes nothing and gives 0,
    // whereas an empty text after an injected node is a removal and gives 1.
    const QList<Case> cases = {
        {"changed node while connected", true, node, QStringLiteral("{name: b, type: ss}"), 1},
        {"same node", true, node, node, 0},
        {"configuration not ready", true, node, std::nullopt, 0},
        {"nothing injected yet and no node now", true, std::nullopt, QStringLiteral(" "), 0},
        {"node removed", true, node, QString(), 1},
        {"disconnected", false, node, QStringLiteral("{name: b, type: ss}"), 0},
    };
    // The row hides the fixture's member of the same name inside the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the application, because the hooks point into it and must stay valid
        // until the application is gone.
        ConfigWatch watch;
        RootApplication::Hooks h;
        h.isConnected = [&c] { return c.connected; };
        watch.fill(h);
        watch.injected = c.injected;
        watch.current = c.current;
        RootApplication app(h);
        app.watchApiFallbackConfig();
        ASSERT_TRUE(watch.onChange);
        // A burst of three notices leads to one decision 1 s after the last and one update check 2 s after it.
        for (int i = 0; i < 3; ++i) {
            // The notices come at 0, 0.5 and 1 s, and the loop ends at 1.5 s. The decision falls
            // at 2 s and the update check at 3 s.
            watch.onChange();
            clock.advance(500ms);
        }
        // Each notice restarts the wait; counted from the first one, the decision would already
        // have been made at 1 s.
        EXPECT_EQ(watch.rebuilds, 0);
        clock.advance(500ms);
        EXPECT_EQ(watch.rebuilds, c.rebuilds);
        EXPECT_EQ(watch.updateChecks, 0);
        clock.advance(1000ms);
        EXPECT_EQ(watch.updateChecks, 1);
        EXPECT_EQ(watch.rebuilds, c.rebuilds);
    }
}

TEST_F(Managers, AConfigurationThatCannotBeWatchedIsLoggedAndLeftAlone)
{
    RootApplication::Hooks h;
    int rebuilds = 0;
    // Reports a failure and drops the handler, so no change notice can ever arrive.
    h.watchConfigChanges = [](std::function<void()>) -> std::optional<QString> {
        return QStringLiteral("BoardConfig not initialized. Call initialize() first.");
    };
    h.applyProfileSilently = [&] { ++rebuilds; };
    RootApplication app(h);
    // Earlier tests may have logged too; only messages from this watch should count.
    test::clearCapturedQtMessages();
    app.watchApiFallbackConfig();
    // Longer than the 1 s and 2 s waits that follow a notice, so a rebuild scheduled by mistake
    // would show.
    clock.advance(5s);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(test::capturedQtMessages().join('\n').contains(
        QStringLiteral("[api_fallback] 监听 OSS 配置失败(BoardConfig 未初始化): BoardConfig not initialized")));
}
