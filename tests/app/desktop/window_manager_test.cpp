/*
 * Runs a WindowManager against a FakeWindow and checks what comes out on three sides: the commands
 * the fake lists in `calls`, the hooks that write into Recorded, and the Qt signals seen by
 * QSignalSpy. A test sets the fake's fields first, then builds the manager, then calls it, because
 * the manager reads geometry and state from the window and not from arguments. Recorded is
 * declared ahead of the manager in each test, so it is destroyed after it and the hooks never
 * write into a dead object. Requests that end in a Task hook are checked only after the event
 * queue has been drained.
 */
#include "app/desktop/fake_window.h"

#include "desktop/window_manager.h"
#include "runtime/task.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeWindow;

// Collects what the manager hands out through its hooks. The optional fields tell "the hook never
// ran" apart from "the hook ran with zero".
struct Recorded {
    QStringList log;
    QStringList steps;
    // The outer optional says whether the hook ran, the inner ones carry what it was given, so a
    // call that passes no coordinates still differs from no call.
    std::optional<std::pair<std::optional<double>, std::optional<double>>> position;
    std::optional<std::pair<double, double>> size;
    std::optional<QSize> viewSize;
    int saves = 0;

    // The lambdas capture `this`, so the Recorded must neither move nor die while a manager holds
    // these hooks. The tray and rendering hooks stay unset here; the drawing test adds its own.
    WindowManager::Hooks hooks()
    {
        WindowManager::Hooks h;
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame, so
        // the stored hook has to stay alive until the body has run.
        h.backOrExit = [this]() -> Task<void> {
            steps << QStringLiteral("backOrExit");
            co_return;
        };
        h.hideWindow = [this]() -> Task<void> {
            steps << QStringLiteral("hideWindow");
            co_return;
        };
        h.exit = [this]() -> Task<void> {
            steps << QStringLiteral("exit");
            co_return;
        };
        h.savePreferencesDebounce = [this] { ++saves; };
        h.storePosition = [this](std::optional<double> left, std::optional<double> top) { position = {left, top}; };
        h.storeSize = [this](double w, double h2) { size = {w, h2}; };
        h.viewSizeChanged = [this](QSize s) { viewSize = s; };
        h.log = [this](const QString &line) { log << line; };
        return h;
    }
};

// Each case compares the full list of window commands, so an extra command or a changed order
// fails as well as a missing one.
TEST(WindowManager, StartPlacementSizesFromTheDisplayAndKeepsOnlyAReachablePosition)
{
    struct Case {
        const char *name;
        std::optional<double> left, top;
        std::optional<PrimaryDisplay> primary;
        bool displaysFail;
        QStringList expected;
    };
    // The stored-nothing case shows the effect of this display: the height becomes 648, which fits
    // into 728, whereas the case without a readable display gets 820.
    const std::optional<PrimaryDisplay> laptop = PrimaryDisplay{QSize(1366, 728), QSize(1366, 768)};
    // The corner case in numbers: a 400x648 window placed at (-300, -600) has its opposite corner
    // at (100, 48), so a piece of it can still be reached. At x = 5000 the window lies far beyond
    // the laptop's width of 1366 and is centred instead.
    const Case cases[] = {
        {"nothing stored centres", std::nullopt, std::nullopt, laptop, false, {"size 400x648", "center"}},
        // The displays are not even listed, so a failing display list cannot matter.
        {"(0, 0) centres", 0.0, 0.0, laptop, true, {"size 400x648", "center"}},
        {"a position on the display is kept", 200.0, 50.0, laptop, false, {"size 400x648", "move 200,50"}},
        {"bottom-right corner on the display keeps it",
         -300.0,
         -600.0,
         laptop,
         false,
         {"size 400x648", "move -300,-600"}},
        {"a removed monitor centres", 5000.0, 100.0, laptop, false, {"size 400x648", "center"}},
        {"unreadable display", std::nullopt, std::nullopt, std::nullopt, false, {"size 400x820", "center"}},
    };
    for (const Case &c : cases) {
        // A new window and manager for each case keeps the commands of one case out of the next
        // one's list.
        FakeWindow window;
        window.primary = c.primary;
        window.displaysFail = c.displaysFail;
        Recorded recorded;
        WindowManager manager(window, recorded.hooks());
        manager.init(c.left, c.top);
        EXPECT_EQ(window.calls, c.expected) << c.name;
        EXPECT_EQ(window.minimum, QSize(380, 400)) << c.name;
        EXPECT_EQ(window.title, "Talmir") << c.name;
        // Placing never shows: the controller decides that.
        EXPECT_FALSE(window.visible) << c.name;
    }
}

// Counterpart of the (0, 0) case above, which gets by without the display list. A position such as
// (300, 200) has to be checked against the list, and the failure must reach the caller of init()
// instead of turning into a centred window.
TEST(WindowManager, AStoredPositionWithUnlistableDisplaysFailsTheStart)
{
    FakeWindow window;
    window.displaysFail = true;
    Recorded recorded;
    WindowManager manager(window, recorded.hooks());
    EXPECT_THROW(manager.init(300.0, 200.0), std::runtime_error);
}

// The window starts maximized at 1920x1040. Going compact must leave the maximized state first and
// remember that size; going back must apply it with a plain size command and not maximize again.
TEST(WindowManager, CompactSwitchRoundTripRestoresTheWideSizeAsAPlainCentredWindow)
{
    FakeWindow window;
    window.current = QSize(1920, 1040);
    window.maximized = true;
    Recorded recorded;
    WindowManager manager(window, recorded.hooks());
    // Attached before the first toggle, so the final count of 2 stands for one signal per toggle.
    QSignalSpy compactChanged(&manager, &WindowManager::compactChanged);
    ASSERT_FALSE(manager.isCompact());
    ASSERT_TRUE(manager.isMaximized());

    manager.toggleCompactView();
    EXPECT_EQ(window.calls, QStringList({"unmaximize", "size 400x820", "center", "show", "focus"}));
    EXPECT_TRUE(manager.isCompact());
    EXPECT_FALSE(manager.isMaximized());

    // Emptied so that the next comparison holds only the commands of the way back.
    window.calls.clear();
    manager.toggleCompactView();
    EXPECT_EQ(window.calls, QStringList({"size 1920x1040", "center", "show", "focus"}));
    EXPECT_FALSE(window.maximized);
    EXPECT_FALSE(manager.isCompact());
    EXPECT_EQ(compactChanged.count(), 2);
}

// Traced for the 600x700 start: the first toggle leaves compact with nothing remembered and gives
// 800x650, the second gives the standard 400x820 and not the old 600x700, the third gives 800x650
// again.
TEST(WindowManager, LeavingCompactWithoutARememberedSizeGivesTheDefaultWideSize)
{
    struct Case {
        QSize start;
        QSize afterTwo;
    };
    // A window at exactly 600 counts as compact; only wider ones are remembered.
    const Case cases[] = {{QSize(400, 820), QSize(400, 820)}, {QSize(600, 700), QSize(400, 820)}};
    for (const Case &c : cases) {
        FakeWindow window;
        window.current = c.start;
        Recorded recorded;
        WindowManager manager(window, recorded.hooks());
        manager.toggleCompactView();
        EXPECT_EQ(window.current, QSize(800, 650));
        manager.toggleCompactView();
        EXPECT_EQ(window.current, c.afterTwo);
        manager.toggleCompactView();
        // The second wide switch returns to the remembered 800 × 650, not to the start size.
        EXPECT_EQ(window.current, QSize(800, 650));
    }
}

// Pin and maximize are toggled twice each, so both directions are covered and each change must
// signal exactly once.
TEST(WindowManager, TitleBarButtonsFlipTheWindowAndReadTheStateBack)
{
    FakeWindow window;
    Recorded recorded;
    WindowManager manager(window, recorded.hooks());
    QSignalSpy pinned(&manager, &WindowManager::pinnedChanged);
    QSignalSpy maximized(&manager, &WindowManager::maximizedChanged);

    manager.togglePin();
    EXPECT_TRUE(manager.isPinned());
    manager.togglePin();
    EXPECT_FALSE(manager.isPinned());
    EXPECT_EQ(pinned.count(), 2);

    manager.toggleMaximize();
    EXPECT_TRUE(manager.isMaximized());
    manager.toggleMaximize();
    EXPECT_FALSE(manager.isMaximized());
    EXPECT_EQ(maximized.count(), 2);

    manager.minimize();
    manager.startMove();
    // Runs one step past both ends on purpose: -1 and 8 must be dropped before they reach the
    // window, which is why the expected list holds only "resize 0" to "resize 7".
    for (int edge = -1; edge <= 8; ++edge) {
        manager.startResize(edge);
    }
    const QStringList expected = {"onTop true", "onTop false", "maximize", "unmaximize", "minimize",
                                  "drag",       "resize 0",    "resize 1", "resize 2",   "resize 3",
                                  "resize 4",   "resize 5",    "resize 6", "resize 7"};
    EXPECT_EQ(window.calls, expected);
}

TEST(WindowManager, WindowEventsStoreGeometryAndReachTheController)
{
    FakeWindow window;
    Recorded recorded;
    WindowManager manager(window, recorded.hooks());

    // onMoved() takes no arguments, so the new place has to be in the window before the call. The
    // negative y must be stored as it is, not clamped to 0.
    window.at = QPoint(120, -30);
    manager.onMoved();
    ASSERT_TRUE(recorded.position.has_value());
    EXPECT_EQ(recorded.position->first, 120.0);
    EXPECT_EQ(recorded.position->second, -30.0);

    window.current = QSize(900, 700);
    // One resize feeds two hooks: the size to be stored, as doubles, and the view size, as a
    // QSize. At 900 wide the window is above the compact limit of 600.
    manager.onResized();
    ASSERT_TRUE(recorded.size.has_value());
    EXPECT_EQ(*recorded.size, std::make_pair(900.0, 700.0));
    EXPECT_EQ(recorded.viewSize, QSize(900, 700));
    EXPECT_FALSE(manager.isCompact());

    manager.onMinimized();
    manager.onRestored();
    manager.onFocused();
    // One save in total for the move, the resize and the three events before this line; the check
    // does not fix which of them asked for it.
    EXPECT_EQ(recorded.saves, 1);
    window.visible = true;
    // Asking for visibility also writes a log line with the answer, which is the fourth entry
    // compared below.
    EXPECT_TRUE(manager.isVisible());
    EXPECT_EQ(recorded.log, QStringList({"minimize", "restore", "focus", "window visible check: true"}));

    manager.requestClose();
    manager.hideRequested();
    // These calls go through the shared instance and not through the manager. Only
    // "shouldTerminate" may add a step; the other two names must leave the list alone.
    WindowExtManager::instance().handleCall(QStringLiteral("taskbarCreated"));
    WindowExtManager::instance().handleCall(QStringLiteral("somethingElse"));
    WindowExtManager::instance().handleCall(QStringLiteral("shouldTerminate"));
    // Lets queued work finish, or the steps could be compared before the hooks have run.
    test::drainEvents();
    EXPECT_EQ(recorded.steps, QStringList({"backOrExit", "hideWindow", "exit"}));
    // None of the events touched the window itself.
    EXPECT_TRUE(window.calls.isEmpty());
}

// Drawing pauses while the window is off the screen and resumes as soon as it is back, before it is shown again.
TEST(WindowManager, DrawingPausesOffTheScreenAndResumesWhenBack)
{
    // `trayShown` decides what hide() turns into: "hide" with a tray, "minimize" without one,
    // where a hidden window would leave no tray icon to bring it back.
    struct Case {
        const char *name;
        bool trayShown;
        std::function<void(WindowManager &)> act;
        QStringList expected;
    };
    const Case cases[] = {
        {"hidden to the tray", true, [](WindowManager &m) { m.hide(); }, {"pause", "hide"}},
        {"minimised where no tray is shown", false, [](WindowManager &m) { m.hide(); }, {"pause", "minimize"}},
        {"minimised by the user", true, [](WindowManager &m) { m.onMinimized(); }, {"pause"}},
        {"shown", true, [](WindowManager &m) { m.show(); }, {"resume", "show"}},
        {"restored", true, [](WindowManager &m) { m.onRestored(); }, {"resume"}},
        {"focused", true, [](WindowManager &m) { m.onFocused(); }, {"resume"}},
    };
    for (const Case &c : cases) {
        FakeWindow window;
        Recorded recorded;
        WindowManager::Hooks hooks = recorded.hooks();
        hooks.trayShown = [&c] { return c.trayShown; };
        // Both rendering hooks write into the window's own list, which puts them in one sequence
        // with its commands and makes "pause before hide" and "resume before show" checkable.
        hooks.pauseRendering = [&window] { window.calls << QStringLiteral("pause"); };
        hooks.resumeRendering = [&window] { window.calls << QStringLiteral("resume"); };
        WindowManager manager(window, std::move(hooks));
        c.act(manager);
        // Keeps only the calls the case names, so other window commands in between do not matter.
        // The message prints the unfiltered list.
        QStringList seen;
        for (const QString &call : window.calls) {
            if (c.expected.contains(call)) {
                seen << call;
            }
        }
        EXPECT_EQ(seen, c.expected) << c.name << ": " << window.calls.join(u',').toStdString();
    }
}

// The manager dies at the end of the inner block while Recorded and the shared WindowExtManager
// live on. A handler left registered would add "exit" to the steps, or run on a destroyed manager.
TEST(WindowManager, AGoneWindowNoLongerHearsTheTerminateRequest)
{
    FakeWindow window;
    Recorded recorded;
    {
        WindowManager manager(window, recorded.hooks());
    }
    WindowExtManager::instance().handleCall(QStringLiteral("shouldTerminate"));
    test::drainEvents();
    EXPECT_TRUE(recorded.steps.isEmpty());
}

} // namespace
} // namespace vesk
