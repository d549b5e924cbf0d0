/*
 * Ties UserInfo to the shared user field table.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_user_models.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_READ_RECORD(UserInfo, UserFields, userTable::fields)
} // namespace vesk::boardsdk
