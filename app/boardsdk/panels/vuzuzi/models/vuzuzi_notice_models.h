#pragma once

#include "boardsdk/api/models/notice_model.h"

namespace vesk::boardsdk {

// One notice of the panel's notice list.
struct Notice : NoticeFields {
    VESK_BOARD_VALUE(Notice)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(Notice)
};

} // namespace vesk::boardsdk
