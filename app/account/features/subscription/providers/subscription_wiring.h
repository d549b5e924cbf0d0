#pragma once

#include "account/features/profile/services/profile_import_service.h"
#include "account/features/subscription/services/subscription_guard_service.h"

#include <memory>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

class AccountDomains;
class SubscribeUrlPool;

// The import's view of a URL pool: the race's winner as the import takes it.
std::shared_ptr<SubscriptionPoolAccess> poolAccess(std::shared_ptr<SubscribeUrlPool> pool);

// Fills the import's peers that live in the account area: the container's URL pool (none while no panel SDK can
// build one), the download with its fallbacks, the encrypted subscription service, mirrors on the reachable panel
// origins, and the signed-in account's banned flag and expiry. The container and the domains must outlive the
// ports.
void fillSubscriptionPorts(ProfileImportPorts &ports, ProviderContainer &container,
                           std::shared_ptr<AccountDomains> domains);

// The guard's refresh through the container's URL pool: its serial download and its demotion of a URL whose
// content could not be used.
void fillGuardPoolHooks(SubscriptionGuardHooks &hooks, ProviderContainer &container);

// The profile update's questions about the signed-in subscription: its token and whether a URL is one of the
// pool's. Only such URLs may be replaced by the panel's current one.
void installProfileUpdateHooks(ProviderContainer &container);

} // namespace vesk::account
