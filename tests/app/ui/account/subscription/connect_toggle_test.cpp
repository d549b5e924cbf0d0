/*
 * Checks the connect control on a virtual clock. A tap passes a tap lock and a quiet time before
 * the status service runs; that service writes the run time, and the control takes connected from
 * the run time, not from the tap. The fixture's services record each call with its virtual start
 * time, so a test taps, advances the clock and compares strings such as on@300. One test builds
 * the button and a skin through QML with process-wide services, and the last two check the ripple
 * geometry and the disc colours as plain functions.
 */
#include "account/features/profile/providers/profile_import_provider.h"
#include "ui/account/subscription/board_connect_button.h"
#include "ui/account/subscription/connect_toggle_mixin.h"
#include "ui/account/subscription/live_connect_toggle.h"

#include "app/state/state_fixture.h"
#include "runtime/function.h"
#include "state/app_state_providers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSignalSpy>

#include <memory>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

// Starts each test with one current profile, so a control made by make() can be tapped unless the
// test takes the profile away or clears initReady.
class ConnectToggle : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        updateConfig([](models::Config &config) {
            config.profiles = {test::profile(QStringLiteral("p1"))};
            config.currentProfileId = QStringLiteral("p1");
        });
    }
    void TearDown() override
    {
        // Drops a call still waiting under this tag while the fixture that the service lambdas
        // capture still exists.
        debouncer().cancel(FunctionTag::updateStatus);
        StateFixture::TearDown();
    }

    // The lambdas capture the fixture and read its fields when they run, so a test can still
    // change blocked, connectWorks or connectTakes after make().
    ConnectToggleServices services()
    {
        ConnectToggleServices s;
        s.updateStatus = [this](bool start) -> Task<void> {
            // Stamps the call with its start, before the wait below: a tap at 0 ms gives on@300,
            // although the run time changes only at 400 ms.
            calls << QStringLiteral("%1@%2").arg(start ? "on" : "off").arg(clock.monotonicMs());
            co_await sleepFor(connectTakes);
            // A disconnect clears the run time whatever connectWorks says. A connect sets 0, which
            // counts as connected because the presence of a value matters, not its size; a failed
            // connect leaves the run time as it was and throws nothing.
            if (!start)
                notifier(runTimeProvider).setValue(std::nullopt);
            else if (connectWorks)
                notifier(runTimeProvider).setValue(0);
        };
        s.checkBeforeConnect = [this] { return blocked; };
        s.promptBlockedConnect = [this](const BlockedConnect &b) { prompts << b.message; };
        s.startGuard = [this] { ++guardStarts; };
        s.stopGuard = [this] { ++guardStops; };
        s.initializationReady = [this] { return initReady; };
        return s;
    }
    std::unique_ptr<ConnectToggleMixin> make() { return std::make_unique<ConnectToggleMixin>(c, services()); }

    test::VirtualClock clock;
    QStringList calls;
    QStringList prompts;
    // Empty lets a connect through; a value makes the control refuse it and prompt with its
    // message.
    std::optional<BlockedConnect> blocked;
    bool connectWorks = true;
    bool initReady = true;
    std::chrono::milliseconds connectTakes{100};
    int guardStarts = 0;
    int guardStops = 0;
};

// Two intervals start with the tap at 0 ms: the quiet time, after which the call runs at 300 ms,
// and the lock, which drops further taps until 500 ms.
TEST_F(ConnectToggle, TwoTapsWithinTheLockMakeOneCallAfterTheQuietTime)
{
    auto toggle = make();
    toggle->handleSwitchStart();
    EXPECT_FALSE(toggle->connected()) << "connected only once it holds";
    EXPECT_TRUE(toggle->connecting()) << "connecting at once";
    EXPECT_TRUE(toggle->tapLocked());
    clock.advance(200ms);
    toggle->handleSwitchStart();
    EXPECT_TRUE(toggle->connecting()) << "the second tap is dropped";
    // The clock stands at 299 ms. Had the tap at 200 ms been taken, it would have reversed the
    // request or moved the call to 500 ms.
    clock.advance(99ms);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(calls, QStringList({"on@300"}));
    EXPECT_EQ(guardStarts, 1);
    clock.advance(200ms);
    EXPECT_FALSE(toggle->tapLocked()) << "released 500 ms after the tap";
}

// The first call runs at 300 ms and connects at 400 ms. The second tap at 600 ms is past the 500
// ms lock, so its own quiet time ends at 900 ms.
TEST_F(ConnectToggle, ADisconnectAfterTheLockRunsAfterTheConnect)
{
    auto toggle = make();
    toggle->handleSwitchStart();
    clock.advance(600ms);
    toggle->handleSwitchStart();
    EXPECT_FALSE(toggle->connected());
    // The guard stops with the tap itself, 300 ms before the disconnect call runs.
    EXPECT_EQ(guardStops, 1);
    // Reaches 1000 ms, which is 900 ms plus the 100 ms the disconnect takes, so the run time has
    // just been cleared.
    clock.advance(400ms);
    EXPECT_EQ(calls, QStringList({"on@300", "off@900"}));
    EXPECT_FALSE(toggle->connected());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());
}

TEST_F(ConnectToggle, ANotReadyControlIsBusyAndIgnoresTaps)
{
    struct Case {
        const char *name;
        bool initReady;
        bool hasProfile;
    };
    // Either condition alone makes the control busy: each case breaks one and leaves the other in
    // order.
    for (const Case &item : {Case{"initialisation not ready", false, true}, Case{"no current profile", true, false}}) {
        SCOPED_TRACE(item.name);
        initReady = item.initReady;
        updateConfig([&](models::Config &config) {
            config.currentProfileId = item.hasProfile ? std::optional<QString>("p1") : std::nullopt;
        });
        auto toggle = make();
        EXPECT_TRUE(toggle->busy());
        toggle->handleSwitchStart();
        // One second is well past the 300 ms quiet time, so a tap that had been taken would show
        // up in calls by now.
        clock.advance(1s);
        EXPECT_FALSE(toggle->connected());
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(guardStarts, 0);

        // release() gives up the unique_ptr's hold, so the skin gets a toggle of its own, separate
        // from the one tapped above.
        LiveConnectToggle skin(make().release());
        EXPECT_TRUE(skin.visual().busy);
        EXPECT_FALSE(skin.tappable()) << "a skin gets a busy visual without a tap handler";
        skin.tap();
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
    }
}

TEST_F(ConnectToggle, AConnectedControlDisconnectsEvenWithoutAProfile)
{
    // Set before make(), so the control has to read the present run time when it is built and
    // cannot rely on a later change.
    notifier(runTimeProvider).setValue(1000);
    updateConfig([](models::Config &config) { config.currentProfileId = std::nullopt; });
    auto toggle = make();
    EXPECT_TRUE(toggle->connected());
    EXPECT_FALSE(toggle->busy()) << "a connected control is never busy";
    toggle->handleSwitchStart();
    clock.advance(500ms);
    EXPECT_EQ(calls, QStringList({"off@300"}));
}

// The check runs within the tap: the prompt is there before the clock moves, and neither the guard
// nor the delayed call is started.
TEST_F(ConnectToggle, ARefusedConnectPromptsAndStaysOff)
{
    blocked = BlockedConnect{QStringLiteral("expired"), QStringLiteral("订阅已过期")};
    auto toggle = make();
    toggle->handleSwitchStart();
    EXPECT_FALSE(toggle->connected());
    EXPECT_EQ(prompts, QStringList({"订阅已过期"}));
    EXPECT_TRUE(toggle->tapLocked()) << "a refused tap still holds the lock";
    clock.advance(1s);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(guardStarts, 0);
}

// Connected is shown only once the controller has set the run time: from the tap until then the control says
// connecting, and a connect that fails never showed connected at all.
TEST_F(ConnectToggle, ConnectedIsShownOnlyOnceTheConnectionHolds)
{
    auto toggle = make();
    QSignalSpy changed(toggle.get(), &ConnectToggleMixin::changed);
    toggle->handleSwitchStart();
    bool everConnectedBeforeRunTime = false;
    // 39 steps of 10 ms end at 390 ms. They cover the 300 ms quiet time and 90 of the 100 ms the
    // connect takes, and connected is sampled after each step so that a short flash is noticed.
    for (int i = 0; i < 39; ++i) {
        clock.advance(10ms);
        everConnectedBeforeRunTime = everConnectedBeforeRunTime || toggle->connected();
    }
    EXPECT_FALSE(everConnectedBeforeRunTime);
    EXPECT_TRUE(toggle->connecting());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());
    // Forgets the signals of the tap, so that the count below belongs to the step from 390 to 400
    // ms, where the run time is set.
    changed.clear();
    clock.advance(10ms);
    ASSERT_TRUE(c.read(runTimeProvider).has_value());
    EXPECT_TRUE(toggle->connected());
    EXPECT_FALSE(toggle->connecting());
    EXPECT_GE(changed.size(), 1);
}

// The core of a connection crashed and is started again: the control shows connecting, not connected, while no core
// runs; the connection and its guard go on, and connected comes back with the core.
TEST_F(ConnectToggle, ACoreStartedAgainUnderAConnectionShowsConnectingMeanwhile)
{
    notifier(runTimeProvider).setValue(1000);
    auto toggle = make();
    ASSERT_TRUE(toggle->connected());
    QSignalSpy external(toggle.get(), &ConnectToggleMixin::connectStateChangedExternally);
    // The run time stays at 1000 throughout; only the recovering flag changes, and it alone moves
    // the control from connected to connecting.
    c.read(coreRecoveringProvider.notifier()).setState(true);
    EXPECT_FALSE(toggle->connected());
    EXPECT_TRUE(toggle->connecting());
    EXPECT_EQ(guardStops, 0);
    c.read(coreRecoveringProvider.notifier()).setState(false);
    EXPECT_TRUE(toggle->connected());
    EXPECT_FALSE(toggle->connecting());
    // One signal for each change of the flag, carrying the new connected value: first false, then
    // true.
    ASSERT_EQ(external.size(), 2);
    EXPECT_FALSE(external.at(0).at(0).toBool());
    EXPECT_TRUE(external.at(1).at(0).toBool());

    // A tap while the core is away disconnects.
    c.read(coreRecoveringProvider.notifier()).setState(true);
    // connected() is false here, yet the tap must mean off: the run time is still set, so the
    // connection is still wanted.
    toggle->handleSwitchStart();
    clock.advance(500ms);
    EXPECT_EQ(calls, QStringList({"off@300"}));
    EXPECT_EQ(guardStops, 1);
    // The disconnect ended at 400 ms and cleared the run time, so the end of the recovery has no
    // connection left to show.
    c.read(coreRecoveringProvider.notifier()).setState(false);
    EXPECT_FALSE(toggle->connected());
}

TEST_F(ConnectToggle, TheRunTimeCorrectsTheOptimisticFlag)
{
    auto toggle = make();
    QSignalSpy external(toggle.get(), &ConnectToggleMixin::connectStateChangedExternally);

    // The call still runs at 300 ms and returns normally at 400 ms, but sets no run time. The
    // control has to conclude from that alone that the connect failed, and stop its guard.
    connectWorks = false;
    toggle->handleSwitchStart();
    clock.advance(500ms);
    EXPECT_FALSE(toggle->connected()) << "a connect that failed inside the controller turns the control off";
    EXPECT_FALSE(toggle->connecting());
    EXPECT_EQ(guardStops, 1);
    ASSERT_EQ(external.size(), 1);
    // takeFirst() also removes the signal from the spy, so the count of 2 at the end covers only
    // the two changes that follow.
    EXPECT_FALSE(external.takeFirst().at(0).toBool());

    // Written straight to the provider without a tap, as any other part of the program would do
    // it.
    notifier(runTimeProvider).setValue(5);
    EXPECT_TRUE(toggle->connected()) << "a connect from the tray reaches the control";
    notifier(runTimeProvider).setValue(std::nullopt);
    EXPECT_FALSE(toggle->connected()) << "so does a core that stopped";
    EXPECT_EQ(guardStops, 2);
    EXPECT_EQ(external.size(), 2);
}

TEST_F(ConnectToggle, AProfileArrivingMakesABusyControlTappable)
{
    updateConfig([](models::Config &config) {
        config.profiles = {};
        config.currentProfileId = std::nullopt;
    });
    auto toggle = make();
    QSignalSpy changed(toggle.get(), &ConnectToggleMixin::changed);
    EXPECT_TRUE(toggle->busy());
    // Moves the import to its adding status first, so the profile arrives while an import is
    // reported, and the control must become tappable all the same.
    notifier(profileImportProvider).onProgress(ImportStatus::adding, QStringLiteral("…"));
    updateConfig([](models::Config &config) {
        config.profiles = {test::profile(QStringLiteral("p2"))};
        config.currentProfileId = QStringLiteral("p2");
    });
    EXPECT_GE(changed.size(), 1);
    EXPECT_FALSE(toggle->busy());
}

// What the screen shows follows the change signal, not a fresh read: each step of an import that fails at
// sign-in (no profile yet) and its retry must be announced, or the spinner keeps turning or never comes back.
TEST_F(ConnectToggle, AFailedImportAndItsRetryAreAnnounced)
{
    updateConfig([](models::Config &config) {
        config.profiles = {};
        config.currentProfileId = std::nullopt;
    });
    auto toggle = make();
    QSignalSpy changed(toggle.get(), &ConnectToggleMixin::changed);
    auto &import = notifier(profileImportProvider);
    // Sets one import state on a copy and publishes it in one go. The result is filled in only
    // when the import has ended, so an earlier step carries no new failure.
    const auto step = [&](ImportStatus status, bool importing) {
        ImportState next = import.state();
        next.status = status;
        next.isImporting = importing;
        if (!importing) {
            next.lastResult = ImportResult::failure(QStringLiteral("网络连接失败，请检查网络设置后重试"));
        }
        // Cleared just before the state is published, so a signal from an earlier step cannot
        // count for this one.
        changed.clear();
        import.setState(next);
    };
    struct Step {
        const char *name;
        ImportStatus status;
        bool importing;
        bool busy;
    };
    // The second row has the status failed while isImporting is still true, and the control stays
    // busy: the spinner follows the end of the import, not its status.
    for (const Step &s : {Step{"importing", ImportStatus::downloading, true, true},
                          Step{"the pipeline reports its failure", ImportStatus::failed, true, true},
                          Step{"the import ends failed", ImportStatus::failed, false, false},
                          Step{"the retry starts", ImportStatus::downloading, true, true}}) {
        SCOPED_TRACE(s.name);
        const bool before = toggle->busy();
        step(s.status, s.importing);
        EXPECT_EQ(toggle->busy(), s.busy);
        // Only a change of busy needs a signal. The control is busy from the start for lack of a
        // profile, so the first two rows change nothing; the third turns the spinner off and the
        // fourth turns it on again.
        if (before != s.busy) {
            EXPECT_GE(changed.size(), 1) << "the spinner's change reaches the screen";
        }
    }
}

TEST_F(ConnectToggle, AHostThatLeftStillHandsOverItsRequest)
{
    auto toggle = make();
    toggle->handleSwitchStart();
    // Destroys the control within its quiet time. The waiting call must therefore not need the
    // control any more when it runs at 300 ms.
    toggle.reset();
    clock.advance(1s);
    EXPECT_EQ(calls, QStringList({"on@300"}));
}

// The button and the skins' binding as QML creates them, on the process's state: no warning, and a tap on the
// button reaches the toggle.
TEST_F(ConnectToggle, TheButtonAndTheSkinBindingLoadInQml)
{
    // The root container and the services are process-wide and must be in place before the
    // component is created, since objects made by QML get no constructor arguments from here.
    ProviderContainer::setRoot(&c);
    setConnectToggleServices(services());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Declared outside the inner block, so warnings raised while the objects are destroyed are
    // collected as well and reported at the end.
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vesk\nItem {\n"
                          "  property alias button: button\n  property alias skin: skin\n"
                          "  BoardConnectButton { id: button; diameter: 180 }\n"
                          "  OrbButton { size: 180; visual: LiveConnectToggle { id: skin } }\n}",
                          QUrl(QStringLiteral("qrc:/connect_toggle_test.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        test::drainEvents();
        auto *button = root->property("button").value<QQuickItem *>();
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->width(), 180);
        auto *toggle = button->property("toggle").value<ConnectToggleMixin *>();
        ASSERT_NE(toggle, nullptr);
        toggle->handleSwitchStart();
        // Connecting until the connection holds, never "connected" before.
        EXPECT_FALSE(button->property("connected").toBool());
        EXPECT_TRUE(button->property("connecting").toBool());
        // Past 400 ms, when the connect has set the run time.
        clock.advance(500ms);
        test::drainEvents();
        EXPECT_EQ(calls, QStringList({"on@300"}));
        auto *skin = root->property("skin").value<LiveConnectToggle *>();
        ASSERT_NE(skin, nullptr);
        // The skin was not tapped and its toggle is not the button's; it can know of the
        // connection only through the shared state.
        EXPECT_TRUE(skin->connected()) << "every host follows the run time";
    }
    // Reset after the inner block, when the QML objects that use the services and the container
    // are gone.
    setConnectToggleServices({});
    ProviderContainer::setRoot(nullptr);
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

TEST(ConnectButtonRipple, RingsGrowOutwardAndFade)
{
    struct Case {
        double progress;
        double width;
        double inner;
        double outer;
        RipplePaint expected;
    };
    // Three rings run a third of a cycle apart. At progress 0.5 their phases are 1/2, 5/6 and,
    // wrapped round, 1/6. With radii 21.5 to 25 the first sits at 21.5 + 3.5 / 2 = 23.25 with
    // opacity 0.5 × (1 − 1/2) = 0.25. The last two rows leave no room between inner and outer
    // radius, so nothing is drawn.
    const QList<Case> cases = {
        {0.0, 200, 86, 100, {2.4, {{86, 0.5}, {86 + 14.0 / 3, 0.5 * 2 / 3}, {86 + 28.0 / 3, 0.5 / 3}}}},
        {0.5,
         50,
         21.5,
         25,
         {1.2, {{23.25, 0.25}, {21.5 + 3.5 * (5.0 / 6), 0.5 / 6}, {21.5 + 3.5 * (1.0 / 6), 0.5 * 5 / 6}}}},
        {0.0, 1000, 430, 500, {3.0, {{430, 0.5}, {430 + 70.0 / 3, 0.5 * 2 / 3}, {430 + 140.0 / 3, 0.5 / 3}}}},
        {0.0, 200, 100, 100, {0, {}}},
        {0.0, 200, 120, 100, {0, {}}},
    };
    for (const Case &item : cases) {
        const RipplePaint paint = rippleRings(item.progress, item.width, item.inner, item.outer);
        EXPECT_DOUBLE_EQ(paint.strokeWidth, item.expected.strokeWidth);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(paint.rings.size(), item.expected.rings.size()) << item.progress;
        for (int i = 0; i < paint.rings.size(); ++i) {
            EXPECT_NEAR(paint.rings[i].radius, item.expected.rings[i].radius, 1e-9);
            EXPECT_NEAR(paint.rings[i].opacity, item.expected.rings[i].opacity, 1e-9);
        }
    }
    // A ring about to vanish (opacity at most 0.02) is not drawn.
    EXPECT_EQ(rippleRings(0.97, 200, 86, 100).rings.size(), 2);
}

TEST(ConnectButtonRipple, DisconnectedDiscStopsFollowTheTheme)
{
    const QList<QColor> dark = disconnectedDiscColors(true);
    EXPECT_NEAR(dark[0].alphaF(), 0.32, 0.01);
    EXPECT_NEAR(dark[1].alphaF(), 0.16, 0.01);
    // rgb() reports a fully opaque alpha byte whatever the colour's own alpha is, so the mask
    // removes it before the comparison.
    EXPECT_EQ(dark[1].rgb() & 0xFFFFFF, 0x7C5CFFu);
    const QList<QColor> light = disconnectedDiscColors(false);
    EXPECT_EQ(light[2], QColor(Qt::white));
    EXPECT_EQ(light[0].alpha(), 255) << "light stops are blended over white";
    EXPECT_EQ(light[0], QColor(199, 241, 252));
}

} // namespace
} // namespace vesk::account
