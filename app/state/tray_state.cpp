/*
 * Computes the values the tray menu, the navigation and the theme read, each as a provider that
 * watches other providers and is worked out again when one of them changes. Most watches go
 * through a selector that cuts the source down to the part needed, so unrelated changes to it
 * cause no rebuild. The navigation items start at an installable source function, pass through the
 * navigation state and are filtered from there for the tools area.
 */
#include "state/tray_state.h"

namespace vesk {

using models::NavigationItem;
using models::NavigationItemMode;

const Provider<models::TrayState> trayStateProvider{[](Ref &ref) {
    models::TrayState state;
    // Only the presence of a run time is selected, so going from 5 to 6 leaves the tray state
    // alone while going from none to 0 changes it.
    state.isStart = ref.watch(runTimeProvider.select([](const std::optional<qint64> &t) { return t.has_value(); }));
    state.systemProxy = ref.watch(networkSettingProvider).systemProxy;
    const models::ClashConfig &core = ref.watch(patchClashConfigProvider);
    state.mode = core.mode;
    state.port = core.mixedPort;
    state.tunEnable = core.tun.enable;
    const models::AppSettingProps &app = ref.watch(appSettingProvider);
    state.autoLaunch = app.autoLaunch;
    state.locale = app.locale;
    state.groups = ref.watch(currentGroupsStateProvider).value;
    // Watched before the switch, so the platform brightness is a dependency in each theme mode. It
    // may be none, and the system case passes that on unchanged.
    const std::optional<models::Brightness> platform = ref.watch(appBrightnessProvider);
    switch (ref.watch(themeSettingProvider.select([](const models::ThemeProps &t) { return t.themeMode; }))) {
    case models::ThemeMode::dark:
        state.brightness = models::Brightness::dark;
        break;
    case models::ThemeMode::light:
        state.brightness = models::Brightness::light;
        break;
    case models::ThemeMode::system:
        state.brightness = platform;
        break;
    }
    state.selectedMap = ref.watch(selectedMapProvider);
    return state;
}};

const StateProvider<NavigationItemsSource> navigationItemsSourceProvider{
    NavigationItemsSource([] { return QList<NavigationItem>{}; })};

const Provider<models::NavigationItemsState> navigationsStateProvider{[](Ref &ref) {
    // Neither input changes the list; they only make it be asked for again.
    ref.watch(appSettingProvider);
    ref.watch(currentGroupsStateProvider.select([](const models::GroupsState &g) { return g.value.isEmpty(); }));
    const NavigationItemsSource &items = ref.watch(navigationItemsSourceProvider);
    // Calling an empty std::function throws, so a source set to an empty one yields an empty list
    // instead.
    return models::NavigationItemsState{items ? items() : QList<NavigationItem>{}};
}};

const Provider<models::MoreToolsSelectorState> moreToolsSelectorStateProvider{[](Ref &ref) {
    const bool mobile = ref.watch(viewModeProvider) == models::ViewMode::mobile;
    const QList<NavigationItem> items = ref.watch(navigationsStateProvider).value;
    models::MoreToolsSelectorState state;
    for (const NavigationItem &item : items) {
        if (item.modes.contains(NavigationItemMode::more) &&
            (mobile || !item.modes.contains(NavigationItemMode::desktop)))
            state.navigationItems.push_back(item);
    }
    return state;
}};

const ProviderFamily<bool, CurrentPageKey> isCurrentPageProvider{[](Ref &ref, const CurrentPageKey &key) {
    const models::PageLabel current = ref.watch(currentPageLabelProvider);
    if (current == key.label)
        return true;
    // Reached only when the labels differ. A null handler ends the test with false, and the view
    // mode is then not watched at all.
    return key.handler && key.handler(current, ref.watch(viewModeProvider));
}};

const ProviderFamily<ColorScheme, models::Brightness> genColorSchemeProvider{
    [](Ref &ref, const models::Brightness &brightness) {
        // Both fields travel in one value, so a single comparison covers them and other theme
        // settings do not produce a new scheme.
        const auto theme = ref.watch(themeSettingProvider.select([](const models::ThemeProps &t) {
            return models::VM2<std::optional<qint64>, models::DynamicSchemeVariant>{t.primaryColor, t.schemeVariant};
        }));
        // The stored colour is 32-bit ARGB.
        const quint32 argb = theme.a ? quint32(*theme.a & 0xFFFFFFFF) : defaultSeedColor;
        // fromRgba keeps the alpha byte, which fromRgb would ignore: 0xFF29C9F2 gives alpha 255,
        // red 41, green 201, blue 242.
        return ColorScheme{brightness, QColor::fromRgba(argb), theme.b};
    }};

const Provider<models::StartButtonSelectorState> startButtonSelectorStateProvider{[](Ref &ref) {
    return models::StartButtonSelectorState{
        ref.watch(initProvider),
        ref.watch(profilesProvider.select([](const QList<models::Profile> &p) { return !p.isEmpty(); }))};
}};

const ProviderFamily<std::optional<models::OverrideData>, QString> getProfileOverrideDataProvider{
    [](Ref &ref, const QString &id) {
        // The id is copied into the selector, so the selector does not depend on the key reference
        // staying valid after this call. The first profile with the id wins.
        return ref.watch(profilesProvider.select(
            [id](const QList<models::Profile> &profiles) -> std::optional<models::OverrideData> {
                for (const models::Profile &profile : profiles) {
                    if (profile.id == id)
                        return profile.overrideData;
                }
                return std::nullopt;
            }));
    }};

const NotifierProvider<ProfileOverrideState> profileOverrideStateProvider{Lifetime::AutoDispose};

} // namespace vesk
