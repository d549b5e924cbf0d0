/*
 * Defines ConfigModel's text form, equality, hash and JSON writer from its field table.
 */
#include "boardsdk/api/models/config_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(ConfigModel, ConfigFields, configTable::fields)
} // namespace vesk::boardsdk
