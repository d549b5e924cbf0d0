#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::boardsdk {

// A notice of the panel. Its times stay the Unix seconds the panel sent (0 when none).
struct NoticeFields {
    qint64 id = 0;
    QString title;
    QString content; // HTML
    bool show = false;
    std::optional<QString> imgUrl;
    std::optional<QStringList> tags;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

namespace noticeTable {
using namespace record;
using F = NoticeFields;
inline constexpr auto fields = describe(
    "NoticeFields", field("id", &F::id).required(), field("title", &F::title).required(),
    field("content", &F::content).required(), field("show", &F::show).readWith(loose::flag).writeWith(written::oneZero),
    field("img_url", &F::imgUrl, "imgUrl"), field("tags", &F::tags), field("created_at", &F::createdAt, "createdAt"),
    field("updated_at", &F::updatedAt, "updatedAt"));
} // namespace noticeTable

struct NoticeModel : NoticeFields {
    VESK_BOARD_VALUE(NoticeModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
