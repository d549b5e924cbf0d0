/*
 * Ties NoticeModel to its fields and the table naming their keys.
 */
#include "boardsdk/api/models/notice_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(NoticeModel, NoticeFields, noticeTable::fields)
} // namespace vesk::boardsdk
