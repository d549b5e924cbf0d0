#pragma once

#include "boardsdk/api/models/config_model.h"
#include "runtime/task.h"
#include "state/provider_container.h"

namespace vesk::account {

// The panel's guest configuration (sign-up and captcha settings) from the panel in use; fetched again for a new
// SDK or when invalidated after a switch of the configuration set.
extern const FutureProvider<boardsdk::ConfigModel> configProvider;

// The guest configuration once it is no longer loading, or its error: a fetch under way (after an invalidation,
// say) is joined rather than repeated. The provider stays watched while this waits.
Task<boardsdk::ConfigModel> awaitGuestConfig(ProviderContainer &container);

} // namespace vesk::account
