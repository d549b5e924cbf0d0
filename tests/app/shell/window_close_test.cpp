#include "app/desktop/fake_window.h"
#include "app/shell/controller_fixture.h"

#include "desktop/window_manager.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// The window's close button and Ctrl+W, through the controller to the window, as the shell wires them.
class WindowClose : public ControllerFixture {
protected:
    void SetUp() override
    {
        WindowManager::Hooks h;
        h.backOrExit = [this]() -> Task<void> { co_await controller->handleBackOrExit(); };
        h.hideWindow = [this]() -> Task<void> { co_await controller->hideWindow(); };
        h.trayShown = [this] { return trayShown; };
        manager = std::make_unique<WindowManager>(window, std::move(h));
        ControllerFixture::SetUp();
        window.visible = true;
    }
    void TearDown() override
    {
        ControllerFixture::TearDown();
        manager.reset();
    }

    ControllerHooks hooks() override
    {
        ControllerHooks h = ControllerFixture::hooks();
        h.hideWindow = [this]() -> Task<void> {
            manager->hide();
            co_return;
        };
        h.trayShown = [this] { return trayShown; };
        h.saveConfig = [this](models::Config) -> Task<bool> {
            ++saves;
            co_return true;
        };
        return h;
    }

    void settle()
    {
        drainEvents();
        clock.advance(std::chrono::seconds(1));
        drainEvents();
    }

    FakeWindow window;
    std::unique_ptr<WindowManager> manager;
    int saves = 0;
    // What the desktop reports: many Linux desktops show no tray icons.
    bool trayShown = true;
};

// Closing to the tray keeps the client reachable only where the tray is shown; elsewhere the close button exits, as
// it does without minimise-on-exit (the exit saves, clears the system proxy and stops the core).
TEST_F(WindowClose, CloseButtonFollowsMinimiseOnExitAndTheTray)
{
    struct Case {
        bool minimizeOnExit;
        bool tray;
        bool visibleAfter;
        bool exited;
    };
    for (const Case c : {Case{true, true, false, false}, Case{false, true, true, true}, Case{true, false, true, true},
                         Case{false, false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "minimise on exit " << c.minimizeOnExit << ", tray " << c.tray);
        window.visible = true;
        window.calls.clear();
        exitSteps.clear();
        core->calls.clear();
        trayShown = c.tray;
        updateConfig([&](models::Config &config) { config.appSetting.minimizeOnExit = c.minimizeOnExit; });
        manager->requestClose();
        settle();
        EXPECT_EQ(window.visible, c.visibleAfter);
        EXPECT_EQ(exitSteps.contains(QStringLiteral("closeWindow")), c.exited);
        if (c.exited) {
            EXPECT_TRUE(core->calls.contains(QStringLiteral("shutdown")));
        }
    }
}

// Ctrl+W and the other hides minimise where no tray is shown: a hidden window could not be brought back.
TEST_F(WindowClose, HidingWithoutATrayMinimisesInstead)
{
    trayShown = false;
    manager->hideRequested();
    settle();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("minimize")});
    EXPECT_FALSE(exitSteps.contains(QStringLiteral("closeWindow")));
}

TEST_F(WindowClose, CtrlWHidesAndSavesButNeverExits)
{
    updateConfig([](models::Config &config) { config.appSetting.minimizeOnExit = false; });
    manager->hideRequested();
    settle();
    EXPECT_FALSE(window.visible);
    EXPECT_GE(saves, 1);
    EXPECT_FALSE(exitSteps.contains(QStringLiteral("closeWindow")));
}

} // namespace
} // namespace vesk::test
