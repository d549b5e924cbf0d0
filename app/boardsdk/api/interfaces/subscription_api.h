#pragma once

#include "boardsdk/api/models/subscription_model.h"
#include "runtime/task.h"

#include <QString>

namespace vesk::boardsdk {

class SubscriptionApi {
public:
    virtual ~SubscriptionApi() = default;
    virtual Task<SubscriptionModel> getSubscription() = 0;
    // Empty when the panel gives none; a failed request fails, it never gives an empty URL.
    virtual Task<QString> getSubscribeUrl() = 0;
};

} // namespace vesk::boardsdk
