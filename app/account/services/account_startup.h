#pragma once

#include "account/services/account_wiring.h"
#include "runtime/task.h"

#include <memory>

namespace vesk {
class ProviderContainer;
class PreferencesStore;
} // namespace vesk

namespace vesk::account {

// The account platform at start-up: the domains move into the container, the SDK provider reads them and publishes each
// SDK it builds into the container; then the configuration file's settings pass through the stored source mode, the
// certificate setting is applied and the configuration facade is initialised with those settings; the facade keeps
// its snapshot in the given preferences. The panel SDK itself is built on first use. Fails with the initialisation's
// error (the wiring stays in place).
Task<void> startAccountPlatform(ProviderContainer &container, BoardSdkProvider &provider,
                                std::shared_ptr<AccountDomains> status, PreferencesStore *preferences);

// The certificate setting: a non-empty path that is not disabled becomes racing's custom CA. Never fails.
void applyCertificateSetting(const Json &setting);

} // namespace vesk::account
