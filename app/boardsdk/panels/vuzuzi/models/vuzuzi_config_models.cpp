/*
 * Binds ConfigData's reader to the field table kept in configTable.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_config_models.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_READ_RECORD(ConfigData, ConfigFields, configTable::fields)
} // namespace vesk::boardsdk
