#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vesk::boardsdk {

// An invite code; the VUzuzi panel's record and the SDK's share these fields.
struct InviteCodeFields {
    qint64 userId = 0;
    QString code;
    qint64 pv = 0; // visits of the code's link
    bool status = false;
    QDateTime createdAt;
    QDateTime updatedAt;
};

// The user's invite codes and invitation figures; `Code` is the panel's or the SDK's code record. `stat` holds, by
// position: invited users, total commission, pending commission, commission rate (percent), available commission;
// amounts in hundredths.
template <typename Code> struct InviteInfoFields {
    QList<Code> codes;
    QList<qint64> stat;
};

// A commission earned from an invited user's order; amounts in hundredths.
struct CommissionDetailFields {
    qint64 id = 0;
    qint64 orderAmount = 0;
    QString tradeNo;
    qint64 getAmount = 0;
    qint64 commissionStatus = 2;
    QDateTime createdAt;
};

namespace inviteTable {
using namespace record;
template <typename T> constexpr auto date(std::string_view key, QDateTime T::*member, std::string_view name)
{
    return field(key, member, name).readWith(strict::seconds).writeWith(written::seconds).required();
}
// A required flag: a JSON boolean or the integer 1 for true.
bool requiredFlag(const json::Reader &in, std::string_view key);

using CF = InviteCodeFields;
inline constexpr auto codeFields = describe(
    "InviteCodeFields", field("user_id", &CF::userId, "userId").required(), field("code", &CF::code).required(),
    field("pv", &CF::pv), field("status", &CF::status).readWith(requiredFlag),
    date("created_at", &CF::createdAt, "createdAt"), date("updated_at", &CF::updatedAt, "updatedAt"));

template <typename Code, typename F = InviteInfoFields<Code>>
inline constexpr auto infoFields = describe("InviteInfoFields", field("codes", &F::codes).required(),
                                            field("stat", &F::stat).required());

using DF = CommissionDetailFields;
inline constexpr auto commissionFields = describe("CommissionDetailFields", field("id", &DF::id).required(),
                                                  field("order_amount", &DF::orderAmount, "orderAmount").required(),
                                                  field("trade_no", &DF::tradeNo, "tradeNo").required(),
                                                  field("get_amount", &DF::getAmount, "getAmount").required(),
                                                  field("commission_status", &DF::commissionStatus, "commissionStatus"),
                                                  date("created_at", &DF::createdAt, "createdAt"));
} // namespace inviteTable

struct InviteCodeModel : InviteCodeFields {
    VESK_BOARD_VALUE(InviteCodeModel)
    VESK_BOARD_WRITER
};

struct InviteInfoModel : InviteInfoFields<InviteCodeModel> {
    qint64 totalInvites() const { return statAt(0); }
    qint64 totalCommission() const { return statAt(1); }
    qint64 pendingCommission() const { return statAt(2); }
    qint64 commissionRate() const { return statAt(3); }
    qint64 availableCommission() const { return statAt(4); }
    double commissionRatePercent() const { return double(commissionRate()); }

    VESK_BOARD_VALUE(InviteInfoModel)
    VESK_BOARD_WRITER

private:
    // A short list gives 0 for what it lacks.
    qint64 statAt(qsizetype i) const { return i < stat.size() ? stat[i] : 0; }
};

struct CommissionDetailModel : CommissionDetailFields {
    VESK_BOARD_VALUE(CommissionDetailModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
