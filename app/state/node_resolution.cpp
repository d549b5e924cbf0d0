/*
 * Follows the selections from group to group until a node is reached, and derives from that what a
 * card shows. getProxyCardStateProvider does the walk over the groups and the recorded choices;
 * the description and the delay both build on its result. Each provider watches its sources
 * through `ref`, narrowed with `select` where one entry is enough, so a change recomputes only
 * what depends on it.
 */
#include "state/node_resolution.h"

#include <QSet>

namespace vesk {

using models::Group;

namespace {

// The name in use in `group`, proposing the recorded choice for it.
QString selectedName(const Group &group, const models::TextMap &selectedMap)
{
    return group.getCurrentSelectedName(selectedMap.value(group.name));
}

// True when the type text is the value name of a GroupType; other types are those of plain nodes.
bool isGroupType(const QString &type)
{
    return models::fromValueName<models::GroupType>(type).has_value();
}

} // namespace

const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider{[](Ref &ref, const QString &groupName) {
    // Narrowed to this group's entry, so a choice made in another group does not recompute it.
    return ref.watch(selectedMapProvider.select([groupName](const models::TextMap &map) -> std::optional<QString> {
        const QString *chosen = map.find(groupName);
        return chosen ? std::optional(*chosen) : std::nullopt;
    }));
}};

const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider{[](Ref &ref,
                                                                                      const QString &groupName) {
    // The recorded choice is only a proposal, empty when there is none; the group itself decides
    // which name is in use.
    const QString proposed = ref.watch(getProxyNameProvider(groupName)).value_or(QString());
    return ref.watch(groupsProvider.select([groupName, proposed](const QList<Group> &groups) -> std::optional<QString> {
        const Group *group = models::getGroup(groups, groupName);
        return group ? std::optional(group->getCurrentSelectedName(proposed)) : std::nullopt;
    }));
}};

const ProviderFamily<models::ProxyCardState, QString> getProxyCardStateProvider{[](Ref &ref, const QString &name) {
    // Both are watched whole, because the walk may pass through any group.
    const QList<Group> &groups = ref.watch(groupsProvider);
    const models::TextMap &selectedMap = ref.watch(selectedMapProvider);
    models::ProxyCardState state{name};
    QSet<QString> visited;
    // With "Auto" choosing "HK" and "HK" choosing "HK1", the name goes Auto, HK, HK1 and stops
    // there, as no group is called HK1. An unknown name is returned unchanged.
    while (!state.proxyName.isEmpty()) {
        const Group *group = models::getGroup(groups, state.proxyName);
        if (!group)
            break; // a plain node
        // Without this check, two groups that select each other would loop forever. Starting from
        // A, with A choosing B and B choosing A, the walk ends on A.
        if (visited.contains(group->name))
            break; // the chain came back to a group already visited
        visited.insert(group->name);
        const QString next = selectedName(*group, selectedMap);
        // An empty selection keeps the last group's name instead of replacing it with nothing.
        if (next.isEmpty())
            break;
        state.proxyName = next;
    }
    return state;
}};

const ProviderFamily<QString, ProxyKey> getProxyDescProvider{[](Ref &ref, const ProxyKey &key) {
    const models::Proxy &proxy = key.proxy;
    if (!isGroupType(proxy.type))
        return proxy.type;
    // Reduced to a yes or no, so changes inside the groups do not recompute this part. A group
    // type without a group of that name shows the bare type.
    const bool isGroup = ref.watch(groupsProvider.select(
        [name = proxy.name](const QList<Group> &groups) { return models::getGroup(groups, name) != nullptr; }));
    if (!isGroup)
        return proxy.type;
    const QString resolved = ref.watch(getProxyCardStateProvider(proxy.name)).proxyName;
    // Both texts go in with one arg() call, so a "%1" inside a proxy's name is not taken for a
    // placeholder. The walk never turns a name into an empty one, so "*" appears only when the
    // proxy's own name is empty.
    return QStringLiteral("%1(%2)").arg(proxy.type, resolved.isEmpty() ? QStringLiteral("*") : resolved);
}};

const ProviderFamily<QString, std::optional<QString>> getRealTestUrlProvider{
    [](Ref &ref, const std::optional<QString> &) {
        return ref.watch(appSettingProvider.select([](const models::AppSettingProps &s) { return s.testUrl; }));
    }};

const ProviderFamily<std::optional<int>, DelayKey> getDelayProvider{[](Ref &ref, const DelayKey &key) {
    // The URL and the resolved node together form the key of the stored delay, so a group shows
    // the delay of the node it currently leads to.
    const QString url = ref.watch(getRealTestUrlProvider(key.testUrl));
    const QString node = ref.watch(getProxyCardStateProvider(key.name)).proxyName;
    // Shown as measured, in milliseconds, not a tenth of it: the core measures milliseconds, and a tenth of them
    // under an "ms" label would show every node ten times faster than it is.
    return ref.watch(storedDelayProvider({url, node}));
}};

} // namespace vesk
