#include "account/common/domain_records.h"

#include "account/security/url_obfuscator.h"
#include "boardsdk/core/server_clock.h"
#include "common/num_extension.h"
#include "runtime/record_fields.h"

#include <cmath>
#include <limits>

namespace vesk::account {

using record::describe;
using record::field;

namespace {

// The furthest instant a date-time holds: 10^8 days either side of the epoch.
constexpr qint64 maxEpochMs = 8'640'000'000'000'000;
// Numbers up to and including this one are seconds. Read as milliseconds it would be September
// 2001, so a millisecond value from before then is taken for seconds, as is every negative number.
constexpr qint64 secondsThreshold = 1'000'000'000'000;

// Both units lead to the same instant: 1'700'000'000 is below the threshold and is multiplied to
// 1'700'000'000'000, while 1'700'000'000'000 is above it and is used as it is.
std::optional<QDateTime> fromEpochNumber(qint64 n)
{
    if (n <= secondsThreshold) {
        // Checked before the multiplication, because a large negative number times 1000 would
        // overflow, which is undefined for signed integers.
        if (n < -maxEpochMs / 1000 || n > maxEpochMs / 1000) {
            return std::nullopt;
        }
        n *= 1000;
    }
    // Matters for values that came in as milliseconds; those converted from seconds were already
    // bounded above.
    if (n > maxEpochMs || n < -maxEpochMs) {
        return std::nullopt;
    }
    // The date-time is expressed in local time; comparisons with other date-times still go by the
    // instant.
    return QDateTime::fromMSecsSinceEpoch(n);
}

// A missing key and an unreadable value both give none, so a damaged date costs only that date and
// not the whole record.
std::optional<QDateTime> readSafeDate(const json::Reader &in, std::string_view key)
{
    const Json *value = in.find(key);
    return value ? safeDateFromJson(*value) : std::nullopt;
}

Json writeSafeDate(const std::optional<QDateTime> &date)
{
    return safeDateToJson(date);
}

// A missing URL becomes an empty text instead of an error.
QString readSubscribeUrl(const json::Reader &in, std::string_view key)
{
    const Json *value = in.find(key);
    return value ? deobfuscateUrl(*value) : QString();
}

Json writeSubscribeUrl(const QString &url)
{
    return obfuscateUrl(url).toStdString();
}

std::optional<QString> readToken(const json::Reader &in, std::string_view key)
{
    const Json *value = in.find(key);
    // Null is what writeToken stores for no token, so it is caught before the value is read as
    // text.
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return deobfuscateUrlOrNull(json::readText(*value, json::Where(in, key)));
}

// Counterpart of readToken: the two must change together, or tokens already stored no longer read
// back. Both branches name Json because the conditional needs one common type.
Json writeToken(const std::optional<QString> &token)
{
    const auto stored = obfuscateUrlOrNull(token);
    return stored ? Json(stored->toStdString()) : Json(nullptr);
}

// Secrets stay out of diagnostic texts.
QString hiddenText(const QString &value)
{
    // An empty value stays empty, so a diagnostic text still tells a missing secret from one that
    // is set.
    return value.isEmpty() ? QString() : QStringLiteral("***");
}

QString hiddenOptionalText(const std::optional<QString> &value)
{
    return value ? hiddenText(*value) : QStringLiteral("null");
}

// For a date that is not optional, such as an order's creation time; optional dates go through
// writeSafeDate, which has a null case.
Json isoDate(const QDateTime &date)
{
    return json::formatDateTime(date).toStdString();
}

// The three dates use the tolerant reader, so one in an unexpected form becomes none and does not
// reject the stored user.
constexpr auto userFields =
    describe("DomainUser", field("email", &DomainUser::email).required(), field("uuid", &DomainUser::uuid).required(),
             field("avatarUrl", &DomainUser::avatarUrl).required(), field("planId", &DomainUser::planId),
             field("transferLimit", &DomainUser::transferLimit).required(),
             field("uploadedBytes", &DomainUser::uploadedBytes).required(),
             field("downloadedBytes", &DomainUser::downloadedBytes).required(),
             field("balanceInCents", &DomainUser::balanceInCents).required(),
             field("commissionBalanceInCents", &DomainUser::commissionBalanceInCents).required(),
             field("expiredAt", &DomainUser::expiredAt).readWith(readSafeDate).writeWith(writeSafeDate),
             field("lastLoginAt", &DomainUser::lastLoginAt).readWith(readSafeDate).writeWith(writeSafeDate),
             field("createdAt", &DomainUser::createdAt).readWith(readSafeDate).writeWith(writeSafeDate),
             field("banned", &DomainUser::banned), field("remindExpire", &DomainUser::remindExpire),
             field("remindTraffic", &DomainUser::remindTraffic), field("discount", &DomainUser::discount),
             field("commissionRate", &DomainUser::commissionRate), field("telegramId", &DomainUser::telegramId),
             field("metadata", &DomainUser::metadata));

constexpr auto subscriptionFields = describe(
    "DomainSubscription",
    field("subscribeUrl", &DomainSubscription::subscribeUrl)
        .readWith(readSubscribeUrl)
        .writeWith(writeSubscribeUrl)
        .textWith(hiddenText),
    field("email", &DomainSubscription::email).required(), field("uuid", &DomainSubscription::uuid).required(),
    field("planId", &DomainSubscription::planId).required(), field("planName", &DomainSubscription::planName),
    field("token", &DomainSubscription::token).readWith(readToken).writeWith(writeToken).textWith(hiddenOptionalText),
    field("transferLimit", &DomainSubscription::transferLimit).required(),
    field("uploadedBytes", &DomainSubscription::uploadedBytes).required(),
    field("downloadedBytes", &DomainSubscription::downloadedBytes).required(),
    field("hasUsageData", &DomainSubscription::hasUsageData), field("speedLimit", &DomainSubscription::speedLimit),
    field("deviceLimit", &DomainSubscription::deviceLimit),
    field("expiredAt", &DomainSubscription::expiredAt).readWith(readSafeDate).writeWith(writeSafeDate),
    field("nextResetAt", &DomainSubscription::nextResetAt).readWith(readSafeDate).writeWith(writeSafeDate),
    field("metadata", &DomainSubscription::metadata));

// Plans are only written, so their dates have a writer hook and no reader. An absent or invalid
// date becomes null.
constexpr auto planFields = describe(
    "DomainPlan", field("id", &DomainPlan::id), field("name", &DomainPlan::name),
    field("groupId", &DomainPlan::groupId), field("transferQuota", &DomainPlan::transferQuota),
    field("description", &DomainPlan::description), field("tags", &DomainPlan::tags),
    field("speedLimit", &DomainPlan::speedLimit), field("deviceLimit", &DomainPlan::deviceLimit),
    field("isVisible", &DomainPlan::isVisible), field("renewable", &DomainPlan::renewable),
    field("sort", &DomainPlan::sort), field("onetimePrice", &DomainPlan::onetimePrice),
    field("monthlyPrice", &DomainPlan::monthlyPrice), field("quarterlyPrice", &DomainPlan::quarterlyPrice),
    field("halfYearlyPrice", &DomainPlan::halfYearlyPrice), field("yearlyPrice", &DomainPlan::yearlyPrice),
    field("twoYearPrice", &DomainPlan::twoYearPrice), field("threeYearPrice", &DomainPlan::threeYearPrice),
    field("resetPrice", &DomainPlan::resetPrice), field("createdAt", &DomainPlan::createdAt).writeWith(writeSafeDate),
    field("updatedAt", &DomainPlan::updatedAt).writeWith(writeSafeDate), field("metadata", &DomainPlan::metadata));

constexpr auto orderFields =
    describe("DomainOrder", field("tradeNo", &DomainOrder::tradeNo), field("planId", &DomainOrder::planId),
             field("period", &DomainOrder::period), field("totalAmount", &DomainOrder::totalAmount),
             field("status", &DomainOrder::status), field("planName", &DomainOrder::planName),
             field("createdAt", &DomainOrder::createdAt).writeWith(isoDate), field("paidAt", &DomainOrder::paidAt),
             field("metadata", &DomainOrder::metadata));

constexpr auto paymentMethodFields = describe(
    "DomainPaymentMethod", field("id", &DomainPaymentMethod::id), field("name", &DomainPaymentMethod::name),
    field("iconUrl", &DomainPaymentMethod::iconUrl), field("feePercentage", &DomainPaymentMethod::feePercentage),
    field("isAvailable", &DomainPaymentMethod::isAvailable), field("description", &DomainPaymentMethod::description),
    field("minAmount", &DomainPaymentMethod::minAmount), field("maxAmount", &DomainPaymentMethod::maxAmount),
    field("config", &DomainPaymentMethod::config), field("metadata", &DomainPaymentMethod::metadata));

constexpr auto inviteStatsFields = describe(
    "InviteStats", field("invitedCount", &InviteStats::invitedCount),
    field("commissionRate", &InviteStats::commissionRate), field("pendingCommission", &InviteStats::pendingCommission),
    field("availableCommission", &InviteStats::availableCommission),
    field("totalCommission", &InviteStats::totalCommission), field("metadata", &InviteStats::metadata));

constexpr auto inviteCodeFields =
    describe("DomainInviteCode", field("code", &DomainInviteCode::code), field("status", &DomainInviteCode::status),
             field("createdAt", &DomainInviteCode::createdAt), field("usedAt", &DomainInviteCode::usedAt),
             field("metadata", &DomainInviteCode::metadata));

// The codes and the stats are records themselves, each with its own table above.
constexpr auto inviteFields =
    describe("DomainInvite", field("codes", &DomainInvite::codes), field("stats", &DomainInvite::stats),
             field("metadata", &DomainInvite::metadata));

constexpr auto commissionFields =
    describe("DomainCommission", field("id", &DomainCommission::id), field("tradeNo", &DomainCommission::tradeNo),
             field("amount", &DomainCommission::amount), field("status", &DomainCommission::status),
             field("createdAt", &DomainCommission::createdAt), field("metadata", &DomainCommission::metadata));

constexpr auto noticeFields =
    describe("DomainNotice", field("id", &DomainNotice::id), field("title", &DomainNotice::title),
             field("content", &DomainNotice::content), field("imageUrls", &DomainNotice::imageUrls),
             field("tags", &DomainNotice::tags), field("isVisible", &DomainNotice::isVisible),
             field("createdAt", &DomainNotice::createdAt), field("updatedAt", &DomainNotice::updatedAt),
             field("metadata", &DomainNotice::metadata));

} // namespace

// Dispatches on the JSON type. Null, booleans, arrays and objects match no branch and give none.
std::optional<QDateTime> safeDateFromJson(const Json &value)
{
    if (value.is_string()) {
        const QString text = json::toQString(value);
        return text.isEmpty() ? std::nullopt : json::parseDateTime(text);
    }
    if (value.is_number_integer()) {
        // The integer test also accepts unsigned values. One above the signed maximum would wrap
        // on conversion: 2^64 - 1 would become -1 and pass for a second before the epoch.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return fromEpochNumber(value.get<qint64>());
    }
    if (value.is_number_float()) {
        // Cuts towards zero, so 1700000000.9 is read as 1700000000 seconds.
        const double real = std::trunc(value.get<double>());
        // NaN, infinities and huge values are refused before the cast, since converting a double
        // that does not fit the integer type is undefined. The limit lies below 2^53, so a double
        // holds it exactly.
        if (!std::isfinite(real) || std::abs(real) > double(maxEpochMs)) {
            return std::nullopt;
        }
        return fromEpochNumber(qint64(real));
    }
    return std::nullopt;
}

Json safeDateToJson(const std::optional<QDateTime> &date)
{
    // An optional can hold an invalid date-time, so both cases are tested; the null written here
    // reads back as none.
    if (!date || !date->isValid()) {
        return nullptr;
    }
    return json::formatDateTime(*date).toStdString();
}

// The first two macros define a record that can be read and written, the others only the writing
// side. A type moved between the groups needs the matching declarations in its struct.
VESK_DEFINE_JSON_RECORD(DomainUser, userFields)
VESK_DEFINE_JSON_RECORD(DomainSubscription, subscriptionFields)
VESK_DEFINE_JSON_WRITER(DomainPlan, planFields)
VESK_DEFINE_JSON_WRITER(DomainOrder, orderFields)
VESK_DEFINE_JSON_WRITER(DomainPaymentMethod, paymentMethodFields)
VESK_DEFINE_JSON_WRITER(InviteStats, inviteStatsFields)
VESK_DEFINE_JSON_WRITER(DomainInviteCode, inviteCodeFields)
VESK_DEFINE_JSON_WRITER(DomainInvite, inviteFields)
VESK_DEFINE_JSON_WRITER(DomainCommission, commissionFields)
VESK_DEFINE_JSON_WRITER(DomainNotice, noticeFields)

qint64 DomainSubscription::remainingBytes() const
{
    // The saturating helpers hold extreme figures at the 64-bit limits instead of letting them
    // wrap. With a limit of 100, 30 up and 80 down, the difference is -10 and the result 0.
    const qint64 left = saturatingSub(transferLimit, saturatingAdd(uploadedBytes, downloadedBytes));
    return left > 0 ? left : 0;
}

bool DomainSubscription::isExpired() const
{
    // Strictly later: at the exact expiry instant the subscription still counts as valid.
    return expiredAt && boardsdk::ServerClock::now() > *expiredAt;
}

bool DomainPlan::hasPrice() const
{
    // A price that is absent or 0 is passed over, and the first one above 0 settles the answer.
    for (const auto &price :
         {onetimePrice, monthlyPrice, quarterlyPrice, halfYearlyPrice, yearlyPrice, twoYearPrice, threeYearPrice}) {
        if (price && *price > 0) {
            return true;
        }
    }
    return false;
}

double DomainPaymentMethod::feeFixedCents() const
{
    const auto it = metadata.find(fixedFeeKey);
    // A missing key, metadata that is not an object, and a number stored as text all count as no
    // fixed fee.
    if (it == metadata.end() || !it->is_number()) {
        return 0;
    }
    return it->get<double>();
}

bool DomainPaymentMethod::hasFee() const
{
    // Either part is enough: a method with 0 percent and a fixed 30 cents has a fee.
    return feePercentage > 0 || feeFixedCents() > 0;
}

double DomainPaymentMethod::calculateFee(double amount) const
{
    if (!hasFee()) {
        return 0;
    }
    // Whole cents first, which removes binary noise: 12.34 * 100 may come out slightly off 1234.
    const double cents = std::round(amount * 100);
    // The percentage and the fixed part are added before the single rounding. For 12.34 at 2.5
    // percent plus 30 cents: 1234 * 2.5 / 100 = 30.85, plus 30 is 60.85, rounded to 61, so 0.61 is
    // returned.
    const double fee = std::round(cents * feePercentage / 100 + feeFixedCents());
    return fee / 100;
}

} // namespace vesk::account
