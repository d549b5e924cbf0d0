#pragma once

// The persistent configuration as providers: one keep-alive root that owns the record and mirrors every change into
// GlobalState, and one provider per field that screens watch so they are rebuilt only when their field changes.
// Every write goes through AppConfigNotifier::updateConfig, which drops results equal to the current record.

#include "models/config.h"
#include "state/provider_container.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace vesk {

class AppConfigNotifier final : public Notifier<models::Config> {
public:
    using Update = std::function<models::Config(const models::Config &)>;

    // The record start-up loaded into GlobalState.
    models::Config build() override;
    // Applies the update to the current record; a result equal to it changes nothing (no watcher is told and
    // GlobalState keeps its record), any other becomes the state and GlobalState's config.
    void updateConfig(const Update &update);
};

extern const NotifierProvider<AppConfigNotifier> appConfigProvider;

// A field of the configuration: its state is always that field of the current record.
template <class T, T models::Config::*Field> class ConfigFieldNotifier : public Notifier<T> {
public:
    T build() override
    {
        return this->ref().watch(appConfigProvider.select([](const models::Config &config) { return config.*Field; }));
    }

protected:
    // Copies the current record with a new value of the field.
    void replaceField(T value)
    {
        this->ref().read(appConfigProvider.notifier()).updateConfig([&value](const models::Config &config) {
            models::Config next = config;
            next.*Field = std::move(value);
            return next;
        });
    }
    // The field of the current record (not of this notifier's last build).
    const T &currentField() { return this->ref().read(appConfigProvider).*Field; }
};

// A field that screens change: updateState applies a function to the field of the current record. The function may
// return the field's type or an optional of it; none leaves the record unchanged.
template <class T, T models::Config::*Field> class UpdatableConfigField : public ConfigFieldNotifier<T, Field> {
public:
    template <class F> void updateState(F &&fn)
    {
        auto result = std::forward<F>(fn)(this->currentField());
        using R = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<R, std::optional<T>>) {
            if (!result) {
                return;
            }
            this->replaceField(std::move(*result));
        } else {
            this->replaceField(T(std::move(result)));
        }
    }
};

class AppSetting final : public UpdatableConfigField<models::AppSettingProps, &models::Config::appSetting> {};
class NetworkSetting final : public UpdatableConfigField<models::NetworkProps, &models::Config::networkProps> {};
class VpnSetting final : public UpdatableConfigField<models::VpnProps, &models::Config::vpnProps> {};
class WindowSetting final : public UpdatableConfigField<models::WindowProps, &models::Config::windowProps> {};
class ThemeSetting final : public UpdatableConfigField<models::ThemeProps, &models::Config::themeProps> {};
class PatchClashConfig final : public UpdatableConfigField<models::ClashConfig, &models::Config::patchClashConfig> {};
// The fields below have no writer: their providers expose what the configuration held at start-up.
class AppDAVSetting final : public ConfigFieldNotifier<std::optional<models::DAV>, &models::Config::dav> {};
class OverrideDns final : public ConfigFieldNotifier<bool, &models::Config::overrideDns> {};
class HotKeyActions final : public ConfigFieldNotifier<QList<models::HotKeyAction>, &models::Config::hotKeyActions> {};
class ProxiesStyleSetting final : public ConfigFieldNotifier<models::ProxiesStyle, &models::Config::proxiesStyle> {};
class ScriptState final : public ConfigFieldNotifier<models::ScriptProps, &models::Config::scriptProps> {};

// The imported profiles, in list order.
class Profiles final : public ConfigFieldNotifier<QList<models::Profile>, &models::Config::profiles> {
public:
    void setValue(QList<models::Profile> value) { replaceField(std::move(value)); }
    // Inserts the profile, or replaces the one with its id in place, with a label no other profile has.
    void setProfile(const models::Profile &profile);
    // Replaces the profile with that id by the function's result; an unknown id changes nothing.
    void updateProfile(const QString &id, const std::function<models::Profile(const models::Profile &)> &update);
    // Removes the profile with that id; the current profile id is the controller's to change.
    void deleteProfileById(const QString &id);

    // The label a profile gets among `profiles`: unchanged when free (none stays none), otherwise the wanted name
    // (the label, or the id without one) with "(1)" appended or its number raised until free. The profile's own
    // entry never clashes.
    static std::optional<QString> uniqueLabel(const QList<models::Profile> &profiles,
                                              const std::optional<QString> &label, const QString &id);
};

class CurrentProfileId final : public ConfigFieldNotifier<std::optional<QString>, &models::Config::currentProfileId> {
public:
    void setValue(std::optional<QString> value) { replaceField(std::move(value)); }
};

// Per-application routing targets (process name to target).
class AppRoutingRulesNotifier final : public ConfigFieldNotifier<models::TextMap, &models::Config::appRoutingRules> {
public:
    // Sets or changes the target of one application; none or empty removes it. A real change is stored and asks
    // the controller to rebuild the core's running configuration.
    void setRule(const QString &appName, const std::optional<QString> &target);
};

extern const NotifierProvider<AppSetting> appSettingProvider;
extern const NotifierProvider<NetworkSetting> networkSettingProvider;
extern const NotifierProvider<VpnSetting> vpnSettingProvider;
extern const NotifierProvider<WindowSetting> windowSettingProvider;
extern const NotifierProvider<ThemeSetting> themeSettingProvider;
extern const NotifierProvider<PatchClashConfig> patchClashConfigProvider;
extern const NotifierProvider<Profiles> profilesProvider;
extern const NotifierProvider<CurrentProfileId> currentProfileIdProvider;
extern const NotifierProvider<AppDAVSetting> appDAVSettingProvider;
extern const NotifierProvider<OverrideDns> overrideDnsProvider;
extern const NotifierProvider<HotKeyActions> hotKeyActionsProvider;
extern const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider;
extern const NotifierProvider<ScriptState> scriptStateProvider;
extern const NotifierProvider<AppRoutingRulesNotifier> appRoutingRulesProvider;

} // namespace vesk
