/*
 * Lets callers await the panel's notices as SDK models without knowing the panel kind.
 */
#pragma once

#include "boardsdk/api/models/notice_model.h"
#include "runtime/task.h"

#include <QList>

namespace vesk::boardsdk {

class NoticeApi {
public:
    virtual ~NoticeApi() = default;
    virtual Task<QList<NoticeModel>> getNotices() = 0;
};

} // namespace vesk::boardsdk
