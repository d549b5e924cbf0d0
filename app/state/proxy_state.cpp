/*
 * Derives the state of the proxies page from the settings, the core's groups and the search text,
 * storing nothing of its own. The providers build on one another: the outbound mode filters the
 * groups, and both the name lists and a single group's grid are read from that filtered result, so
 * they agree on what is visible. The search text and the column count join further down, in the
 * list state and the grid state. Each body fills a fresh state from what it watches.
 */
#include "state/proxy_state.h"

#include <algorithm>
#include <cmath>

namespace vesk {

using models::ClashConfig;
using models::Group;
using models::ProxiesStyle;

namespace {

QStringList groupNames(const models::GroupsState &groups)
{
    QStringList names;
    names.reserve(groups.value.size());
    for (const Group &group : groups.value)
        names.push_back(group.name);
    return names;
}

QStringList watchGroupNames(Ref &ref)
{
    return ref.watch(currentGroupsStateProvider.select(groupNames));
}

// Lowercased once here because shownInGrid lowercases only the node's name, so a query with
// capitals would never match there.
QString watchLowerQuery(Ref &ref)
{
    return ref.watch(proxiesQueryProvider.select([](const QString &query) { return query.toLower(); }));
}

// Expects lowerQuery already in lower case: "hk" finds "HK-01". The name exclusions come before
// the search, so a query cannot bring an excluded node back.
bool shownInGrid(const QString &groupName, const models::Proxy &proxy, const QString &lowerQuery)
{
    if (proxy.name == apiFallbackProxyName)
        return false;
    // Only the global group drops these two; another group that lists them as members still shows
    // them.
    if (groupName == globalGroupName && (proxy.name == directProxyName || proxy.name == rejectProxyName))
        return false;
    return lowerQuery.isEmpty() || proxy.name.toLower().contains(lowerQuery);
}

} // namespace

int proxiesColumns(double viewWidth, models::ProxiesLayout layout)
{
    // The floor of 2 applies before the layout's adjustment, so a loose layout can end at 1. A
    // width of 500 gives 2 columns, tight 3 and loose 1; 900 gives 3, and 901 already 4.
    const int columns = std::max(2, int(std::ceil(viewWidth / 300)));
    switch (layout) {
    case models::ProxiesLayout::tight:
        return columns + 1;
    case models::ProxiesLayout::loose:
        return columns - 1;
    case models::ProxiesLayout::standard:
        break;
    }
    return columns;
}

const Provider<models::GroupsState> currentGroupsStateProvider{[](Ref &ref) {
    const models::Mode mode = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }));
    const QList<Group> &groups = ref.watch(groupsProvider);
    switch (mode) {
    case models::Mode::direct:
        return models::GroupsState{};
    case models::Mode::global:
        return models::GroupsState{groups};
    case models::Mode::rule:
        break;
    }
    QList<Group> visible;
    visible.reserve(groups.size());
    for (const Group &group : groups) {
        // A group that doesn't say whether it is hidden counts as visible.
        if (!group.hidden.value_or(false) && group.name != globalGroupName)
            visible.push_back(group);
    }
    return models::GroupsState{std::move(visible)};
}};

const Provider<models::GroupNamesState> groupNamesStateProvider{
    [](Ref &ref) { return models::GroupNamesState{watchGroupNames(ref)}; }};

const Provider<models::ProxiesSelectorState> proxiesSelectorStateProvider{[](Ref &ref) {
    models::ProxiesSelectorState state;
    state.groupNames = watchGroupNames(ref);
    // Empty both without a current profile and when the profile has no current group name.
    state.currentGroupName = ref.watch(
        currentProfileProvider.select([](const std::optional<models::Profile> &profile) -> std::optional<QString> {
            return profile ? profile->currentGroupName : std::nullopt;
        }));
    return state;
}};

const Provider<models::ProxiesListSelectorState> proxiesListSelectorStateProvider{[](Ref &ref) {
    models::ProxiesListSelectorState state;
    state.groupNames = watchGroupNames(ref);
    state.currentUnfoldSet = ref.watch(unfoldSetProvider);
    const ProxiesStyle &style = ref.watch(proxiesStyleSettingProvider);
    state.proxiesSortType = style.sortType;
    state.proxyCardType = style.cardType;
    state.sortNum = ref.watch(sortNumProvider);
    state.columns = ref.watch(getProxiesColumnsProvider);
    state.query = watchLowerQuery(ref);
    return state;
}};

const ProviderFamily<models::ProxyGroupSelectorState, QString> proxyGroupSelectorStateProvider{
    [](Ref &ref, const QString &groupName) {
        models::ProxyGroupSelectorState state;
        const ProxiesStyle &style = ref.watch(proxiesStyleSettingProvider);
        state.proxiesSortType = style.sortType;
        state.proxyCardType = style.cardType;
        // Looked up among the visible groups, so in direct mode, or for a hidden group in rule
        // mode, nothing is found. The state then keeps its sort, card and column settings but has
        // no nodes.
        const std::optional<Group> group =
            ref.watch(currentGroupsStateProvider.select([groupName](const models::GroupsState &groups) {
                const Group *found = models::getGroup(groups.value, groupName);
                return found ? std::optional(*found) : std::nullopt;
            }));
        state.sortNum = ref.watch(sortNumProvider);
        state.columns = ref.watch(getProxiesColumnsProvider);
        const QString query = watchLowerQuery(ref);
        if (group) {
            state.testUrl = group->testUrl;
            state.groupType = group->type;
            state.proxies.reserve(group->all.size());
            for (const models::Proxy &proxy : group->all) {
                if (shownInGrid(groupName, proxy, query))
                    state.proxies.push_back(proxy);
            }
        }
        return state;
    }};

const Provider<models::ProxiesActionsState> proxiesActionsStateProvider{[](Ref &ref) {
    models::ProxiesActionsState state;
    state.pageLabel = ref.watch(currentPageLabelProvider);
    state.hasProviders = ref.watch(providersProvider.select(
        [](const QList<models::ExternalProvider> &providers) { return !providers.isEmpty(); }));
    state.type = ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyle &s) { return s.type; }));
    return state;
}};

// Defined after the providers that watch it, which works because their bodies use it only when
// they run.
const Provider<int> getProxiesColumnsProvider{[](Ref &ref) {
    const double width = ref.watch(viewWidthProvider);
    return proxiesColumns(
        width, ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyle &s) { return s.layout; })));
}};

} // namespace vesk
