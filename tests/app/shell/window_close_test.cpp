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
};

TEST_F(WindowClose, CloseButtonFollowsMinimiseOnExit)
{
    struct Case {
        bool minimizeOnExit;
        bool visibleAfter;
        bool exited;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, true}}) {
        window.visible = true;
        exitSteps.clear();
        updateConfig([&](models::Config &config) { config.appSetting.minimizeOnExit = c.minimizeOnExit; });
        manager->requestClose();
        settle();
        EXPECT_EQ(window.visible, c.visibleAfter) << c.minimizeOnExit;
        EXPECT_EQ(exitSteps.contains(QStringLiteral("closeWindow")), c.exited) << c.minimizeOnExit;
    }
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
