/*
 * Keeps the text measure, the theme and the dark flag in step with the settings. A change of text
 * scale rebuilds measure and theme in the global state, while a change of theme mode or app
 * brightness recomputes the dark flag alone.
 */
#include "shell/theme_manager.h"

#include "common/measure.h"
#include "desktop/app_state_manager.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "ui/account/shared/vesk_colors.h"

#include <memory>

namespace vesk {

ThemeManager::ThemeManager(ProviderContainer &container, GlobalState &state, PlatformScale platformScale)
    : container(container), state(state), platformScale(std::move(platformScale))
{
}

void ThemeManager::start()
{
    // Published once up front, so the global state has a measure and a theme even if the setting
    // never changes.
    publish();
    subscription =
        container.listen(themeSettingProvider.select([](const models::ThemeProps &theme) { return theme.textScale; }),
                         [this] { publish(); });
    applyDarkFlag();
    modeSubscription = container.listen(
        themeSettingProvider.select([](const models::ThemeProps &theme) { return theme.themeMode; }),
        [this] { applyDarkFlag(); });
    brightnessSubscription = container.listen(appBrightnessProvider, [this] { applyDarkFlag(); });
}

void ThemeManager::applyDarkFlag()
{
    account::VeskColors::setDark(
        account::veskDarkFlag(container.read(themeSettingProvider).themeMode, container.read(appBrightnessProvider)));
}

double ThemeManager::textScale()
{
    const models::TextScale setting = container.read(themeSettingProvider).textScale;
    // The platform is asked only when the user's own scale is off, and its answer is kept for
    // later calls; without a callback it is 1.0.
    if (!setting.enable && !platformValue) {
        platformValue = platformScale ? platformScale() : 1.0;
    }
    return effectiveTextScale(setting.enable, setting.scale, platformValue.value_or(1.0));
}

void ThemeManager::publish()
{
    // One value feeds both objects, so measured text and theme agree on the scale.
    const double scale = textScale();
    state.setMeasure(std::make_shared<Measure>(Measure::of(materialTextStyle, scale)));
    state.setTheme(std::make_shared<const CommonTheme>(scale));
}

// Sizes are unscaled, as publish passes the scale separately. "labelSmall" gives 11 px medium; a
// name not listed gives 14 px at the default weight.
TextStyle materialTextStyle(const QString &name)
{
    TextStyle style;
    if (name == u"titleMedium") {
        style.font.setPixelSize(16);
        style.font.setWeight(QFont::Medium);
    } else if (name == u"labelSmall") {
        style.font.setPixelSize(11);
        style.font.setWeight(QFont::Medium);
    } else if (name == u"bodySmall") {
        style.font.setPixelSize(12);
    } else {
        style.font.setPixelSize(14);
    }
    return style;
}

} // namespace vesk
