#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::boardsdk {

// A coupon the panel accepted for a plan and period. `type` 1 is a fixed amount (`value` in hundredths), 2 a
// percentage.
struct CouponFields {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> code;
    std::optional<qint64> type;
    std::optional<qint64> value;
    std::optional<qint64> limitUse;
    std::optional<qint64> limitUseWithUser;
    std::optional<QStringList> limitPlanIds;
    Json limitPeriod; // as the panel sends it; null when absent
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> endedAt;
    bool show = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
};

namespace couponTable {
using namespace record;
using F = CouponFields;
constexpr auto date(std::string_view key, std::optional<QDateTime> F::*member, std::string_view name)
{
    return field(key, member, name).readWith(strict::optSeconds).writeWith(written::optSeconds);
}
// The period limit is the one key in camel case, on the wire as in the SDK's JSON.
inline constexpr auto fields =
    describe("CouponFields", field("id", &F::id), field("name", &F::name), field("code", &F::code),
             field("type", &F::type), field("value", &F::value), field("limit_use", &F::limitUse, "limitUse"),
             field("limit_use_with_user", &F::limitUseWithUser, "limitUseWithUser"),
             field("limit_plan_ids", &F::limitPlanIds, "limitPlanIds"), field("limitPeriod", &F::limitPeriod),
             date("started_at", &F::startedAt, "startedAt"), date("ended_at", &F::endedAt, "endedAt"),
             field("show", &F::show).readWith(loose::flag).writeWith(written::oneZero),
             date("created_at", &F::createdAt, "createdAt"), date("updated_at", &F::updatedAt, "updatedAt"));
} // namespace couponTable

struct CouponModel : CouponFields {
    VESK_BOARD_VALUE(CouponModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
