#pragma once

#include "boardsdk/api/models/config_model.h"

namespace vesk::boardsdk {

// The panel's guest configuration.
struct ConfigData : ConfigFields {
    VESK_BOARD_VALUE(ConfigData)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(ConfigData)
};

} // namespace vesk::boardsdk
