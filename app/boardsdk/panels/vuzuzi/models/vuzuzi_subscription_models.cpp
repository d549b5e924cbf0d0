/*
 * Ties the subscription records to the shared subscription tables, with PlanDetails as the plan
 * type of SubscriptionInfo.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_subscription_models.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_READ_RECORD(PlanDetails, SubscriptionPlanFields, subscriptionTable::planFields)
VESK_BOARD_DEFINE_READ_RECORD(SubscriptionInfo, SubscriptionFields<PlanDetails>, subscriptionTable::fields<PlanDetails>)
} // namespace vesk::boardsdk
