/*
 * Derives read-only values from the settings providers and the run time, so that a consumer
 * depends on one compact value. Every provider here holds a function that watches its sources
 * through ref and assembles the result. Where a source is wider than what is needed, a selector
 * usually reduces it first, so that an unrelated edit gives an equal selection and stops there.
 * The current profile is resolved in one provider and its selected and unfolded groups are drawn
 * from that, while the setup, update, proxy and DNS values read the settings directly.
 */
#include "state/derived_state.h"

namespace vesk {

using models::ClashConfig;
using models::NetworkProps;
using models::Profile;

namespace {
// Reduces the run time to a yes or no before it is compared: 5000 and 6000 both give true, so a
// tick does not reach the providers that select through it.
bool isStarted(const std::optional<qint64> &runTime)
{
    return runTime.has_value();
}
} // namespace

const Provider<std::optional<Profile>> currentProfileProvider{[](Ref &ref) -> std::optional<Profile> {
    const std::optional<QString> id = ref.watch(currentProfileIdProvider);
    // Without an id the profile list is not watched at all in this run.
    if (!id)
        return std::nullopt;
    // The id is unwrapped and copied into the selector, which therefore does not rely on the local
    // above.
    return ref.watch(profilesProvider.select([id = *id](const QList<Profile> &profiles) -> std::optional<Profile> {
        for (const Profile &profile : profiles) {
            if (profile.id == id)
                return profile;
        }
        // An id that matches no profile gives the same result as no id.
        return std::nullopt;
    }));
}};

const Provider<models::TextMap> selectedMapProvider{[](Ref &ref) {
    return ref.watch(currentProfileProvider.select(
        [](const std::optional<Profile> &profile) { return profile ? profile->selectedMap : models::TextMap{}; }));
}};

const Provider<models::TextSet> unfoldSetProvider{[](Ref &ref) {
    return ref.watch(currentProfileProvider.select(
        [](const std::optional<Profile> &profile) { return profile ? profile->unfoldSet : models::TextSet{}; }));
}};

// Watches each settings provider whole, so any edit rebuilds the value. A field added to Config
// has to be copied here too, otherwise the saved configuration carries its default.
const Provider<models::Config> configStateProvider{[](Ref &ref) {
    models::Config config;
    config.appSetting = ref.watch(appSettingProvider);
    config.profiles = ref.watch(profilesProvider);
    config.hotKeyActions = ref.watch(hotKeyActionsProvider);
    config.currentProfileId = ref.watch(currentProfileIdProvider);
    config.overrideDns = ref.watch(overrideDnsProvider);
    config.dav = ref.watch(appDAVSettingProvider);
    config.networkProps = ref.watch(networkSettingProvider);
    config.vpnProps = ref.watch(vpnSettingProvider);
    config.themeProps = ref.watch(themeSettingProvider);
    config.proxiesStyle = ref.watch(proxiesStyleSettingProvider);
    config.windowProps = ref.watch(windowSettingProvider);
    config.patchClashConfig = ref.watch(patchClashConfigProvider);
    config.scriptProps = ref.watch(scriptStateProvider);
    config.appRoutingRules = ref.watch(appRoutingRulesProvider);
    return config;
}};

const Provider<models::CoreState> coreStateProvider{[](Ref &ref) {
    models::CoreState state;
    state.vpnProps = ref.watch(vpnSettingProvider);
    const std::optional<Profile> &current = ref.watch(currentProfileProvider);
    state.currentProfileName = models::CoreState::profileName(current ? &*current : nullptr);
    state.onlyStatisticsProxy = ref.watch(appSettingProvider).onlyStatisticsProxy;
    state.bypassDomain = ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.bypassDomain; }));
    return state;
}};

const Provider<NeedSetupState> needSetupProvider{[](Ref &ref) {
    NeedSetupState state;
    state.a = ref.watch(currentProfileIdProvider);
    // Selecting the text rather than the script means that a change which leaves the current
    // script's content alone gives an equal value. No current script gives none.
    state.b = ref.watch(scriptStateProvider.select([](const models::ScriptProps &scripts) -> std::optional<QString> {
        const models::Script *script = scripts.currentScript();
        return script ? std::optional(script->content) : std::nullopt;
    }));
    // Decided first, so that the DNS settings are not even watched while the override is off.
    if (ref.watch(overrideDnsProvider))
        state.c = ref.watch(patchClashConfigProvider.select([](const ClashConfig &core) { return core.dns; }));
    return state;
}};

const Provider<models::UpdateParams> updateParamsProvider{[](Ref &ref) {
    const models::RouteMode routeMode =
        ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.routeMode; }));
    // The route mode is watched outside and captured, because the effective TUN settings depend on
    // both sources; a new mode runs this whole function again with a new selector.
    return ref.watch(patchClashConfigProvider.select([routeMode](const ClashConfig &core) {
        models::UpdateParams params;
        params.tun = models::getRealTun(core.tun, routeMode);
        params.mixedPort = core.mixedPort;
        params.allowLan = core.allowLan;
        params.findProcessMode = core.findProcessMode;
        params.mode = core.mode;
        params.logLevel = core.logLevel;
        params.ipv6 = core.ipv6;
        params.tcpConcurrent = core.tcpConcurrent;
        params.externalController = core.externalController;
        params.unifiedDelay = core.unifiedDelay;
        return params;
    }));
}};

const Provider<models::ProxyState> proxyStateProvider{[](Ref &ref) {
    models::ProxyState state;
    state.isStart = ref.watch(runTimeProvider.select(isStarted));
    const auto proxy = ref.watch(networkSettingProvider.select([](const NetworkProps &n) {
        return models::VM2<bool, QStringList>{n.systemProxy, n.bypassDomain};
    }));
    state.systemProxy = proxy.a;
    state.bassDomain = proxy.b;
    state.port = ref.watch(patchClashConfigProvider.select([](const ClashConfig &core) { return core.mixedPort; }));
    return state;
}};

// A run time without TUN in effect gives false first, and so does TUN in effect without a run
// time; the setting is passed on separately.
const Provider<models::VM2<bool, bool>> autoSetSystemDnsStateProvider{[](Ref &ref) {
    const bool isStart = ref.watch(runTimeProvider.select(isStarted));
    const bool realTunEnable = ref.watch(realTunEnableProvider);
    const bool autoSetSystemDns =
        ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.autoSetSystemDns; }));
    return models::VM2<bool, bool>{isStart && realTunEnable, autoSetSystemDns};
}};

// The second member never varies, so only the counter can make this value differ.
const Provider<models::VM2<int, bool>> checkIpProvider{[](Ref &ref) {
    return models::VM2<int, bool>{ref.watch(checkIpNumProvider), true};
}};

const Provider<models::VM2<double, models::TextScale>> layoutChangeProvider{[](Ref &ref) {
    const double width = ref.watch(viewWidthProvider);
    return models::VM2<double, models::TextScale>{
        width, ref.watch(themeSettingProvider.select([](const models::ThemeProps &t) { return t.textScale; }))};
}};

} // namespace vesk
