/*
 * Checks that the manager carries the theme settings into the global state and the account
 * palette, both at start and on later config changes. Each test writes the config through the
 * fixture, starts a manager and reads back what was published. The config is written before
 * start(), so the first published values already reflect it; writes after that exercise the live
 * path.
 */
#include "app/state/state_fixture.h"
#include "common/measure.h"
#include "shell/theme_manager.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "ui/account/shared/vesk_colors.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

class ThemeManagerTest : public test::StateFixture {
protected:
    void setScale(bool enable, double scale)
    {
        updateConfig([&](models::Config &config) {
            config.themeProps.textScale.enable = enable;
            config.themeProps.textScale.scale = scale;
        });
    }
};

// The effective scale reaches both the common theme and the text measure the lists lay out their rows with.
TEST_F(ThemeManagerTest, PublishesTheClampedScaleAndFollowsTheSetting)
{
    struct Case {
        bool enable;
        double setting;
        double platform;
        double expected;
    };
    // With the setting enabled the platform's factor is ignored, and disabled it is the reverse.
    // Either one is held to 0.8 to 1.4: {true, 2.0, 1.0} gives 1.4, while {false, 2.0, 0.5} passes
    // over the 2.0 and raises 0.5 to 0.8.
    const QList<Case> cases = {
        {true, 2.0, 1.0, 1.4},  {true, 0.5, 1.0, 0.8},  {true, 1.2, 0.5, 1.2},
        {false, 2.0, 0.5, 0.8}, {false, 1.0, 1.1, 1.1}, {false, 1.0, 3.0, 1.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.enable).arg(c.setting).arg(c.platform).toStdString());
        setScale(c.enable, c.setting);
        // The loop variable hides the fixture's container of the same name, hence this->c.
        ThemeManager manager(this->c, globalState(), [&] { return c.platform; });
        manager.start();
        EXPECT_DOUBLE_EQ(globalState().theme().textScaleFactor, c.expected);
        EXPECT_DOUBLE_EQ(globalState().measure().textScaleFactor(), c.expected);
    }

    int platformReads = 0;
    setScale(false, 1.0);
    ThemeManager manager(c, globalState(), [&] {
        ++platformReads;
        return 1.0;
    });
    manager.start();
    const double body = globalState().measure().bodyMediumHeight();
    setScale(true, 1.4);
    EXPECT_DOUBLE_EQ(globalState().theme().textScaleFactor, 1.4);
    EXPECT_GT(globalState().measure().bodyMediumHeight(), body);
    // The 1.4 stays in the config but no longer counts, so the factor returns to the platform's
    // 1.0.
    setScale(false, 1.4);
    EXPECT_DOUBLE_EQ(globalState().theme().textScaleFactor, 1.0);
    // The platform's factor is read once, at its first use.
    EXPECT_EQ(platformReads, 1);
}

// The account palette's dark flag follows the theme mode, and in system mode the platform brightness, which counts
// as light while none is known.
TEST_F(ThemeManagerTest, KeepsTheAccountPalettesDarkFlagOnTheModeAndThePlatform)
{
    const auto setMode = [&](models::ThemeMode mode) {
        updateConfig([&](models::Config &config) { config.themeProps.themeMode = mode; });
    };
    setMode(models::ThemeMode::system);
    c.read(appBrightnessProvider.notifier()).setValue(std::nullopt);
    ThemeManager manager(c, globalState());
    manager.start();
    EXPECT_FALSE(account::VeskColors::dark());
    EXPECT_EQ(account::VeskColors::bgTop().rgba(), 0xFFF4F7FEu);
    c.read(appBrightnessProvider.notifier()).setValue(models::Brightness::dark);
    EXPECT_TRUE(account::VeskColors::dark());
    // The platform is still dark here, so a light result shows that an explicit mode outranks it.
    setMode(models::ThemeMode::light);
    EXPECT_FALSE(account::VeskColors::dark());
    setMode(models::ThemeMode::dark);
    EXPECT_TRUE(account::VeskColors::dark());
    EXPECT_EQ(account::VeskColors::bgTop().rgba(), 0xFF0B1120u);
    // The flag is static and outlives the manager, so it is put back to light for later tests.
    account::VeskColors::setDark(false);
}

} // namespace
} // namespace vesk
