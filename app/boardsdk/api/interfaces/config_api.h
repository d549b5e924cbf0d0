#pragma once

#include "boardsdk/api/models/config_model.h"
#include "runtime/task.h"

namespace vesk::boardsdk {

// The panel's public sign-up and captcha settings; needs no sign-in.
class ConfigApi {
public:
    virtual ~ConfigApi() = default;
    virtual Task<ConfigModel> getConfig() = 0;
};

} // namespace vesk::boardsdk
