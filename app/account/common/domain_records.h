#pragma once

#include "runtime/enum_table.h"
#include "runtime/json.h"
#include "runtime/json_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::account {

// The client's own account records, made from the panel SDK's models by the features' mappers. The user and the
// subscription are also stored between runs, so only they are read back from JSON.

// Tolerant date reading of stored records: ISO 8601 text, seconds or milliseconds since the epoch (a number up to
// 10^12 counts as seconds), a real truncated to an integer. Anything else, or an instant out of range, is none.
std::optional<QDateTime> safeDateFromJson(const Json &value);
// None is null; a date its ISO 8601 text with milliseconds (a trailing "Z" for UTC).
Json safeDateToJson(const std::optional<QDateTime> &date);

struct DomainUser {
    QString email;
    QString uuid;
    QString avatarUrl;
    std::optional<qint64> planId;
    qint64 transferLimit = 0;
    qint64 uploadedBytes = 0;
    qint64 downloadedBytes = 0;
    qint64 balanceInCents = 0;
    qint64 commissionBalanceInCents = 0;
    std::optional<QDateTime> expiredAt;
    std::optional<QDateTime> lastLoginAt;
    std::optional<QDateTime> createdAt;
    bool banned = false;
    bool remindExpire = true;
    bool remindTraffic = true;
    std::optional<double> discount;
    std::optional<double> commissionRate;
    std::optional<QString> telegramId;
    Json metadata = Json::object();

    VESK_JSON_RECORD(DomainUser)
};

struct DomainSubscription {
    // Stored obfuscated, like the token: neither is ever written in the clear.
    QString subscribeUrl;
    QString email;
    QString uuid;
    qint64 planId = 0;
    std::optional<QString> planName;
    std::optional<QString> token;
    qint64 transferLimit = 0;
    qint64 uploadedBytes = 0;
    qint64 downloadedBytes = 0;
    // Whether the panel reported usage figures at all.
    bool hasUsageData = true;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    std::optional<QDateTime> expiredAt;
    std::optional<QDateTime> nextResetAt;
    Json metadata = Json::object();

    // Bytes left of the quota; never below 0.
    qint64 remainingBytes() const;
    // A known quota used up. A quota of 0 or less means that none is known, which is never exhausted: such an
    // account would otherwise be blocked, and re-imported at every start.
    bool isTrafficExhausted() const { return transferLimit > 0 && remainingBytes() == 0; }
    // Past the expiry by the panel's clock; no expiry never expires.
    bool isExpired() const;

    VESK_JSON_RECORD(DomainSubscription)
};

struct DomainPlan {
    qint64 id = 0;
    QString name;
    qint64 groupId = 0;
    qint64 transferQuota = 0;
    std::optional<QString> description;
    QStringList tags;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    bool isVisible = true;
    bool renewable = false;
    std::optional<qint64> sort;
    std::optional<double> onetimePrice;
    std::optional<double> monthlyPrice;
    std::optional<double> quarterlyPrice;
    std::optional<double> halfYearlyPrice;
    std::optional<double> yearlyPrice;
    std::optional<double> twoYearPrice;
    std::optional<double> threeYearPrice;
    std::optional<double> resetPrice;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    Json metadata = Json::object();

    // Some period has a price above 0; the traffic reset price does not count.
    bool hasPrice() const;

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainPlan &) const = default;
};

enum class OrderStatus { pending, processing, canceled, completed, discounted };
VESK_ENUM_TABLE(OrderStatus, {"pending", "processing", "canceled", "completed", "discounted"});

struct DomainOrder {
    QString tradeNo;
    qint64 planId = 0;
    QString period;
    double totalAmount = 0;
    OrderStatus status = OrderStatus::pending;
    std::optional<QString> planName;
    QDateTime createdAt;
    std::optional<QDateTime> paidAt;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainOrder &) const = default;
};

struct DomainPaymentMethod {
    static constexpr const char *fixedFeeKey = "handling_fee_fixed_cents";

    qint64 id = 0;
    QString name;
    std::optional<QString> iconUrl;
    double feePercentage = 0;
    bool isAvailable = true;
    std::optional<QString> description;
    std::optional<double> minAmount;
    std::optional<double> maxAmount;
    Json config = Json::object();
    Json metadata = Json::object();

    // The fixed part of the fee, in cents.
    double feeFixedCents() const;
    bool hasFee() const;
    // The fee for an amount in the currency unit, rounded to cents half away from zero.
    double calculateFee(double amount) const;

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainPaymentMethod &) const = default;
};

struct InviteStats {
    qint64 invitedCount = 0;
    double commissionRate = 0;
    double pendingCommission = 0;
    double availableCommission = 0;
    double totalCommission = 0;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const InviteStats &) const = default;
};

struct DomainInviteCode {
    QString code;
    qint64 status = 0;
    QDateTime createdAt;
    std::optional<QDateTime> usedAt;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainInviteCode &) const = default;
};

struct DomainInvite {
    QList<DomainInviteCode> codes;
    InviteStats stats;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainInvite &) const = default;
};

struct DomainCommission {
    qint64 id = 0;
    QString tradeNo;
    double amount = 0;
    qint64 status = 0;
    QDateTime createdAt;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainCommission &) const = default;
};

struct DomainNotice {
    qint64 id = 0;
    QString title;
    QString content;
    QStringList imageUrls;
    QStringList tags;
    bool isVisible = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    Json metadata = Json::object();

    Json toJson() const;
    QString toString() const;
    bool operator==(const DomainNotice &) const = default;
};

} // namespace vesk::account
