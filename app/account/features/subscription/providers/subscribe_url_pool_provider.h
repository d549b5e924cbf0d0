#pragma once

#include "account/features/subscription/services/subscribe_url_pool.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <memory>

namespace vesk::account {

// How the pool downloads; the network's unless a test puts its own here.
extern const StateProvider<SubscriptionFetch> subscriptionFetchProvider;

// One pool per panel SDK: a new SDK (a source-mode switch, a new configuration) builds a new pool, which loads the
// persisted state again; the old one is retired, so nothing it still had running writes any more. Needs the
// preferences-backed account storage.
std::shared_ptr<SubscribeUrlPool> createSubscribeUrlPool(Ref &ref);
extern const Provider<std::shared_ptr<SubscribeUrlPool>> subscribeUrlPoolProvider;

// Sign-out and the source-mode switch: empties the pool and its stored copy. When no pool can be built (no ready
// panel SDK) the stored copy is removed all the same.
Task<void> clearSubscribeUrlPool(ProviderContainer &container);

} // namespace vesk::account
