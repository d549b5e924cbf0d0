/*
 * Holds the account's fields and the table that reads them from the panel's JSON, mostly through
 * the loose readers. Only the email is required. Balances and flags are plain values with a
 * default, whereas the plan, discount and commission rate are optional, so that a missing one can
 * be told from zero.
 */
#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The signed-in user's account, as the panel reports it; the panel's record and the SDK's share the fields.
struct UserFields {
    QString email;
    double transferEnable = 0; // bytes
    std::optional<QDateTime> lastLoginAt;
    std::optional<QDateTime> createdAt;
    bool banned = false;
    // Starts true to agree with flagOrTrue in the table, which reads an absent or null flag as
    // true; change both together.
    bool remindExpire = true;
    bool remindTraffic = true;
    std::optional<QDateTime> expiredAt;
    // Stays in hundredths, unlike the plan prices: 1250 means 12.50 and is held as 1250.
    double balance = 0;           // hundredths of the currency unit
    double commissionBalance = 0; // hundredths of the currency unit
    std::optional<qint64> planId;
    std::optional<double> discount;
    std::optional<double> commissionRate;
    std::optional<QString> telegramId;
    QString uuid;
    QString avatarUrl;
};

namespace userTable {
using namespace record;
using F = UserFields;
// Times need a reader and a writer because they are held as QDateTime but travel as seconds; flags
// likewise go back as one or zero.
inline constexpr auto fields = describe(
    "UserFields", field("email", &F::email).required(),
    field("transfer_enable", &F::transferEnable, "transferEnable").readWith(loose::realOrZero),
    field("last_login_at", &F::lastLoginAt, "lastLoginAt").readWith(loose::seconds).writeWith(written::optSeconds),
    field("created_at", &F::createdAt, "createdAt").readWith(loose::seconds).writeWith(written::optSeconds),
    field("banned", &F::banned).readWith(loose::flag).writeWith(written::oneZero),
    field("remind_expire", &F::remindExpire, "remindExpire").readWith(loose::flagOrTrue).writeWith(written::oneZero),
    field("remind_traffic", &F::remindTraffic, "remindTraffic").readWith(loose::flagOrTrue).writeWith(written::oneZero),
    field("expired_at", &F::expiredAt, "expiredAt").readWith(loose::seconds).writeWith(written::optSeconds),
    field("balance", &F::balance).readWith(loose::realOrZero),
    field("commission_balance", &F::commissionBalance, "commissionBalance").readWith(loose::realOrZero),
    field("plan_id", &F::planId, "planId").readWith(loose::integer),
    field("discount", &F::discount).readWith(loose::real),
    field("commission_rate", &F::commissionRate, "commissionRate").readWith(loose::real),
    field("telegram_id", &F::telegramId, "telegramId").readWith(loose::text), field("uuid", &F::uuid),
    field("avatar_url", &F::avatarUrl, "avatarUrl"));
} // namespace userTable

struct UserModel : UserFields {
    VESK_BOARD_VALUE(UserModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
