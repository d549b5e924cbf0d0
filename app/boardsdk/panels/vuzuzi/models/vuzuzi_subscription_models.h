#pragma once

#include "boardsdk/api/models/subscription_model.h"

namespace vesk::boardsdk {

// The plan inside the panel's subscription reply.
struct PlanDetails : SubscriptionPlanFields {
    VESK_BOARD_VALUE(PlanDetails)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(PlanDetails)
};

// The panel's reply to the subscription request.
struct SubscriptionInfo : SubscriptionFields<PlanDetails> {
    VESK_BOARD_VALUE(SubscriptionInfo)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(SubscriptionInfo)
};

} // namespace vesk::boardsdk
