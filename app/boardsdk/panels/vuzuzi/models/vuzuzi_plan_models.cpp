/*
 * Ties Plan to the shared plan field table, with bool flags.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_plan_models.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_READ_RECORD(Plan, PlanFields<bool>, planTable::fields<bool>)
} // namespace vesk::boardsdk
