#pragma once

// The remaining derived values of the shell and the views: the tray menu's state, the navigation items and those
// offered in the tools area, whether a page is the current one, the colour scheme of the theme, the connect
// button's readiness, and the working state of the profile override editor.

#include "models/selector.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/proxy_state.h"

#include <QColor>

#include <functional>
#include <optional>

namespace vesk {

// The tray manager rebuilds the tray menu whenever this changes.
extern const Provider<models::TrayState> trayStateProvider;

// The navigation items of the main window. The shell installs its own list at start-up; until then there are none.
using NavigationItemsSource = std::function<QList<models::NavigationItem>()>;
extern const StateProvider<NavigationItemsSource> navigationItemsSourceProvider;

extern const Provider<models::NavigationItemsState> navigationsStateProvider;
// The navigation items offered in the tools area: those marked `more`, and of those the ones marked `desktop` only
// in the mobile view mode.
extern const Provider<models::MoreToolsSelectorState> moreToolsSelectorStateProvider;

// Whether a page counts as current: true when it is the current page; otherwise the handler decides from the
// current page and view mode. Two different handlers make two members.
using CurrentPageHandler = bool (*)(models::PageLabel current, models::ViewMode viewMode);
struct CurrentPageKey {
    models::PageLabel label = models::PageLabel::vuzuzi;
    CurrentPageHandler handler = nullptr;
    bool operator==(const CurrentPageKey &) const = default;
};
extern const ProviderFamily<bool, CurrentPageKey> isCurrentPageProvider;

// What the Material style of the toolkit takes for one theme: it derives every shade from the seed colour for the
// brightness; the variant is kept for the theme builder.
struct ColorScheme {
    models::Brightness brightness = models::Brightness::light;
    QColor seed;
    models::DynamicSchemeVariant variant = models::DynamicSchemeVariant::content;
    bool operator==(const ColorScheme &) const = default;
};
// Opaque red 0x29, green 0xC9, blue 0xF2: the seed when the theme names no primary colour.
inline constexpr quint32 defaultSeedColor = 0xFF29C9F2;
extern const ProviderFamily<ColorScheme, models::Brightness> genColorSchemeProvider;

extern const Provider<models::StartButtonSelectorState> startButtonSelectorStateProvider;

// The saved overrides of a profile, by id; none when no profile has that id.
extern const ProviderFamily<std::optional<models::OverrideData>, QString> getProfileOverrideDataProvider;

// The override editor's working state. It lives only while the editor watches it, so a freshly opened editor
// always starts empty.
class ProfileOverrideState final : public Notifier<models::ProfileOverrideStateModel> {
public:
    models::ProfileOverrideStateModel build() override { return {}; }
    void updateState(
        const std::function<models::ProfileOverrideStateModel(const models::ProfileOverrideStateModel &)> &update)
    {
        setState(update(state()));
    }
};
extern const NotifierProvider<ProfileOverrideState> profileOverrideStateProvider;

} // namespace vesk
