#pragma once

// Which node traffic finally uses: a group's member can itself be a group, so a name is resolved by following the
// selections from group to group. On top of that: the name chosen in a group, a card's description line, the test
// URL under which delays are stored, and the delay shown for a node.

#include "models/selector.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"

#include <optional>
#include <tuple>

namespace vesk {

// The current profile's recorded choice for a group; none without one.
extern const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider;
// The name in use in a group (the core's own choice for URL-test and fallback groups); none when there is no group
// of that name.
extern const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;
// The node a node or group name finally resolves to: the first plain node on the chain of selections, or the last
// group reached when its selection is empty or the chain comes back to a group already visited.
extern const ProviderFamily<models::ProxyCardState, QString> getProxyCardStateProvider;

// A proxy as the key of its description: name, type and `now` all count.
struct ProxyKey {
    // Implicit, so that a member is asked for with the Proxy itself.
    ProxyKey(const models::Proxy &proxy) : proxy(proxy) {}
    models::Proxy proxy;
    bool operator<(const ProxyKey &other) const
    {
        return std::tie(proxy.name, proxy.type, proxy.now) <
               std::tie(other.proxy.name, other.proxy.type, other.proxy.now);
    }
    bool operator==(const ProxyKey &other) const { return proxy == other.proxy; }
};
// A card's description line: a node's type, or a group's type with the node it resolves to, as in "Selector(HK1)".
extern const ProviderFamily<QString, ProxyKey> getProxyDescProvider;

// The URL under which delays are tested and stored: always the app setting's test URL. The argument only tells
// members apart.
extern const ProviderFamily<QString, std::optional<QString>> getRealTestUrlProvider;

struct DelayKey {
    QString name;
    std::optional<QString> testUrl;
    bool operator<(const DelayKey &other) const
    {
        return std::tie(name, testUrl) < std::tie(other.name, other.testUrl);
    }
    bool operator==(const DelayKey &) const = default;
};
// The delay shown for a node or group: the stored milliseconds of the node it resolves to, under the test URL.
// None when never tested, 0 while a test runs, negative after a failed test. Only that one entry of the delay store
// is watched, so results for other nodes recompute nothing here.
extern const ProviderFamily<std::optional<int>, DelayKey> getDelayProvider;

} // namespace vesk
