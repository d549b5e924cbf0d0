/*
 * Hands out the theme and text measure that the shell has stored, throwing while either is unset,
 * and answers appearance and colour queries through platform sources. Each source is created on
 * first use unless a setter has supplied one, and setting null makes the next query create the
 * platform's own again.
 */
#include "common/app_theme_state.h"

#include <QDebug>

#include <stdexcept>

namespace vesk {

AppThemeState &AppThemeState::instance()
{
    static AppThemeState state;
    return state;
}

const CommonTheme &AppThemeState::theme() const
{
    if (!themeValue) {
        throw std::logic_error("AppThemeState: theme read before the shell set it");
    }
    return *themeValue;
}

Measure &AppThemeState::measure() const
{
    if (!measureValue) {
        throw std::logic_error("AppThemeState: measure read before the shell set it");
    }
    return *measureValue;
}

models::Brightness AppThemeState::platformBrightness()
{
    if (!appearance) {
        appearance = platform::createAppearanceSource();
    }
    return appearance->current() == platform::Appearance::dark ? models::Brightness::dark : models::Brightness::light;
}

Task<void> AppThemeState::initDynamicColor()
{
    try {
        if (!dynamicColor) {
            dynamicColor = platform::createDynamicColor();
        }
        (void)dynamicColor->corePalette();
        (void)dynamicColor->accentColor();
    } catch (const std::exception &error) {
        qDebug() << "dynamic colour unavailable:" << error.what();
    }
    // With no co_await above, this statement alone makes the function a coroutine.
    co_return;
}

} // namespace vesk
