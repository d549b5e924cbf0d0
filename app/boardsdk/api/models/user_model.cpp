/*
 * Ties UserModel to its fields and the table naming their keys.
 */
#include "boardsdk/api/models/user_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(UserModel, UserFields, userTable::fields)
} // namespace vesk::boardsdk
