/*
 * Ties PlanModel to the field table whose sale flag is optional.
 */
#include "boardsdk/api/models/plan_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(PlanModel, PlanFields<std::optional<bool>>, planTable::fields<std::optional<bool>>)
} // namespace vesk::boardsdk
