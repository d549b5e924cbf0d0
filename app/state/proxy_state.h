#pragma once

// The derived state of the proxies page: which groups are visible in the current outbound mode, their names, the
// state of the list layout and of one group's grid, the title bar's actions and the number of grid columns. Nothing
// here is sorted: the views sort a grid's members through the controller whenever the sort counter changes.

#include "models/selector.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"

namespace vesk {

// The core's global group, its built-in outbounds, and the API-fallback node that the account platform adds to the
// running configuration, which is never shown.
inline constexpr QStringView globalGroupName = u"GLOBAL";
inline constexpr QStringView directProxyName = u"DIRECT";
inline constexpr QStringView rejectProxyName = u"REJECT";
inline constexpr QStringView apiFallbackProxyName = u"__vesk_api_fallback__";

// None in direct mode; all in global mode; in rule mode all but the hidden ones and "GLOBAL". In the core's order.
extern const Provider<models::GroupsState> currentGroupsStateProvider;
extern const Provider<models::GroupNamesState> groupNamesStateProvider;
extern const Provider<models::ProxiesSelectorState> proxiesSelectorStateProvider;
extern const Provider<models::ProxiesListSelectorState> proxiesListSelectorStateProvider;
// One group's grid, by group name: its members that match the search, in the core's order.
extern const ProviderFamily<models::ProxyGroupSelectorState, QString> proxyGroupSelectorStateProvider;
extern const Provider<models::ProxiesActionsState> proxiesActionsStateProvider;
// Node columns for the view's width and the chosen layout.
extern const Provider<int> getProxiesColumnsProvider;

// The columns for a width and layout: one per 300 started, at least 2; tight adds one, loose takes one away.
int proxiesColumns(double viewWidth, models::ProxiesLayout layout);

} // namespace vesk
