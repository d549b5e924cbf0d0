#pragma once

#include "enum/enum.h"
#include "platform/appearance.h"
#include "platform/dynamic_color.h"
#include "runtime/task.h"

#include <memory>

namespace vesk {

class CommonTheme;
class Measure;

// Holds the shell's theme and text-measurement objects for code that reads them through GlobalState. The shell
// sets both whenever it builds its theme; reading one before that is a programming error.
class AppThemeState {
public:
    static AppThemeState &instance();

    const CommonTheme &theme() const;
    void setTheme(std::shared_ptr<const CommonTheme> value) { themeValue = std::move(value); }
    Measure &measure() const;
    void setMeasure(std::shared_ptr<Measure> value) { measureValue = std::move(value); }

    // Asks the platform for its palette, then its accent colour; neither answer is used, and failures are
    // swallowed.
    Task<void> initDynamicColor();
    // Replaces the platform facility (tests); none restores the platform's own.
    void setDynamicColor(std::shared_ptr<platform::DynamicColor> value) { dynamicColor = std::move(value); }

    // The system's light or dark appearance, asked now (a stored "system" theme mode is resolved with it when the
    // configuration is loaded, and a "system" set in memory where the theme is built).
    models::Brightness platformBrightness();
    // Replaces the platform facility (tests); none restores the platform's own.
    void setAppearanceSource(std::shared_ptr<platform::AppearanceSource> value) { appearance = std::move(value); }

private:
    std::shared_ptr<const CommonTheme> themeValue;
    std::shared_ptr<Measure> measureValue;
    std::shared_ptr<platform::DynamicColor> dynamicColor;
    std::shared_ptr<platform::AppearanceSource> appearance;
};

} // namespace vesk
