#pragma once

#include "boardsdk/api/models/user_model.h"

namespace vesk::boardsdk {

// The reply of the user-information request of both panel kinds.
struct UserInfo : UserFields {
    VESK_BOARD_VALUE(UserInfo)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(UserInfo)
};

} // namespace vesk::boardsdk
