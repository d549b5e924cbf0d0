/*
 * Binds Notice's reader to the field table kept in noticeTable.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_notice_models.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_READ_RECORD(Notice, NoticeFields, noticeTable::fields)
} // namespace vesk::boardsdk
