#pragma once

#include "boardsdk/api/models/plan_model.h"

namespace vesk::boardsdk {

// One plan of the panel's plan list.
struct Plan : PlanFields<bool> {
    VESK_BOARD_VALUE(Plan)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(Plan)
};

} // namespace vesk::boardsdk
