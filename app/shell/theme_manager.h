#pragma once

#include "common/text_style_extension.h"
#include "state/provider_container.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class GlobalState;

// Fixes the client's effective text scale (the theme setting's when it is enabled, else the platform's as read at
// its first use; 0.8 to 1.4) and publishes the text measure and the common theme with it through the global state,
// again whenever the setting changes. It also keeps the account palette's dark flag on the theme mode and the
// platform brightness.
class ThemeManager {
public:
    // The platform's text scale factor; empty: the desktop's, which is 1.
    using PlatformScale = std::function<double()>;

    ThemeManager(ProviderContainer &container, GlobalState &state, PlatformScale platformScale = {});

    void start();
    double textScale();

private:
    void publish();
    void applyDarkFlag();

    ProviderContainer &container;
    GlobalState &state;
    PlatformScale platformScale;
    std::optional<double> platformValue;
    ProviderSubscription subscription;
    ProviderSubscription modeSubscription;
    ProviderSubscription brightnessSubscription;
};

// The Material type scale the lists measure their rows with: "labelSmall", "bodySmall", "bodyMedium", "titleMedium".
TextStyle materialTextStyle(const QString &name);

} // namespace vesk
