#pragma once

// Values derived from the configuration and the application state for the core integration and the shell. Each
// combines exactly what one reaction needs (persist the configuration, re-apply the profile, patch the running core,
// set the system proxy, check the exit IP, drop cached layout sizes), and its readers act only when it differs from
// the previous value. Selections keep them from being recomputed by changes that cannot alter them: the run time
// changes every second while connected, and the configuration on every edit.

#include "models/config.h"
#include "models/core.h"
#include "models/selector.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"

#include <optional>

namespace vesk {

// The profile whose id is the current profile id; none without one. A change of another profile leaves it alone.
extern const Provider<std::optional<models::Profile>> currentProfileProvider;
// The current profile's chosen node per group; empty without a current profile.
extern const Provider<models::TextMap> selectedMapProvider;
// The current profile's unfolded groups; empty without a current profile.
extern const Provider<models::TextSet> unfoldSetProvider;

// The whole configuration as the configuration providers hold it; the shell saves it whenever it changes.
extern const Provider<models::Config> configStateProvider;
extern const Provider<models::CoreState> coreStateProvider;
// The current profile id, the current script's content, and the core's DNS settings while DNS override is on. A
// change re-applies the profile.
using NeedSetupState = models::VM3<std::optional<QString>, std::optional<QString>, std::optional<models::Dns>>;
extern const Provider<NeedSetupState> needSetupProvider;
// What a running core takes without a restart.
extern const Provider<models::UpdateParams> updateParamsProvider;
extern const Provider<models::ProxyState> proxyStateProvider;
// Whether TUN is in effect on a connection that is up, and the automatic system-DNS setting.
extern const Provider<models::VM2<bool, bool>> autoSetSystemDnsStateProvider;
// The exit-IP check counter, and true.
extern const Provider<models::VM2<int, bool>> checkIpProvider;
// The main view's width and the text scale: the measured item sizes are stale when either changes.
extern const Provider<models::VM2<double, models::TextScale>> layoutChangeProvider;

} // namespace vesk
