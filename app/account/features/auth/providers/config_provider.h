#pragma once

#include "boardsdk/api/models/config_model.h"
#include "state/provider_container.h"

namespace vesk::account {

// The panel's guest configuration (sign-up and captcha settings) from the panel in use; fetched again for a new
// SDK or when invalidated after a switch of the configuration set.
extern const FutureProvider<boardsdk::ConfigModel> configProvider;

} // namespace vesk::account
