/*
 * Ties the subscription model and the plan part it holds to their field tables.
 */
#include "boardsdk/api/models/subscription_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(SubscriptionPlanModel, SubscriptionPlanFields, subscriptionTable::planFields)
VESK_BOARD_DEFINE_RECORD(SubscriptionModel, SubscriptionFields<SubscriptionPlanModel>,
                         subscriptionTable::fields<SubscriptionPlanModel>)
} // namespace vesk::boardsdk
