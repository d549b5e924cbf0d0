/*
 * Translates the panel's orders, payment methods and checkout answers into the account's own
 * records and derives the texts and decisions the payment pages need. The mapping functions fill
 * gaps with defaults, and later steps build on these: the split by age relies on the creation time
 * that mapOrder() sets, and paymentMethodIdText() on the id text that mapPaymentMethod() stores.
 * The functions keep no state; the current time is passed in, so callers can use one moment
 * throughout. Amounts are shown in yuan through yuanText().
 */
#include "account/features/payment/payment_models.h"

#include "common/app_localizations.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vesk::account {

OrderStatus orderStatusFromCode(qint64 code)
{
    switch (code) {
    case 1:
        return OrderStatus::processing;
    case 2:
        return OrderStatus::canceled;
    case 3:
        return OrderStatus::completed;
    case 4:
        return OrderStatus::discounted;
    // Code 0 and any unknown code count as pending, so such an order also takes part in the
    // automatic cancelling.
    default:
        return OrderStatus::pending;
    }
}

int orderStatusCode(OrderStatus status)
{
    return static_cast<int>(status);
}

DomainOrder mapOrder(const boardsdk::OrderModel &order, const QDateTime &now)
{
    DomainOrder out;
    out.tradeNo = order.tradeNo.value_or(QString());
    out.planId = order.planId.value_or(0);
    out.period = order.period.value_or(QString());
    out.totalAmount = order.totalAmount.value_or(0);
    out.status = orderStatusFromCode(order.status.value_or(0));
    if (order.orderPlan) {
        out.planName = order.orderPlan->name;
    }
    // A missing creation time becomes now, which makes the order look brand new and puts it among
    // the recent ones in the split.
    out.createdAt = order.createdAt.value_or(now);
    out.metadata = Json::object();
    if (order.paymentId) {
        out.metadata["payment_id"] = *order.paymentId;
    }
    return out;
}

DomainPaymentMethod mapPaymentMethod(const boardsdk::PaymentMethodModel &method)
{
    DomainPaymentMethod out;
    bool numeric = false;
    const qint64 id = method.id.trimmed().toLongLong(&numeric);
    // Ids need not be numbers: "12" gives 12, "abc" gives 0. The original text goes into the
    // metadata below, and without it all non-numeric methods would share the id 0.
    out.id = numeric ? id : 0;
    out.name = method.name;
    out.iconUrl = method.icon;
    out.feePercentage = method.handlingFeePercent;
    out.isAvailable = method.isAvailable;
    out.description = method.description;
    out.minAmount = method.minAmount;
    out.maxAmount = method.maxAmount;
    out.config = method.config.is_object() ? method.config : Json::object();
    out.metadata = Json::object();
    out.metadata[DomainPaymentMethod::fixedFeeKey] = method.handlingFeeFixed;
    out.metadata[methodIdKey] = method.id.toStdString();
    return out;
}

// Prefers the panel's own id text and falls back to the number only if the text is absent, empty
// or not a string.
QString paymentMethodIdText(const DomainPaymentMethod &method)
{
    const auto it = method.metadata.find(methodIdKey);
    if (it != method.metadata.end() && it->is_string() && !it->get<std::string>().empty()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::number(method.id);
}

// Type 0 is a URL to show as a QR code, type 1 any other URL, and -1 means there is no URL. A
// refusal is not returned but thrown: message "x" with code "42" becomes "支付失败: x code=42".
PaymentResult mapPaymentResult(const boardsdk::PaymentResultModel &result)
{
    return result.when(
        [](const auto &, const auto &, const auto &) { return PaymentResult{-1, QVariant(true)}; },
        [](const QString &url, const QString &method, const auto &) {
            return PaymentResult{method == QLatin1String("qrcode") ? 0 : 1, QVariant(url)};
        },
        [](const QString &message, const std::optional<QString> &code, const auto &) -> PaymentResult {
            QStringList parts;
            if (!message.isEmpty()) {
                parts << message;
            }
            if (code) {
                parts << QStringLiteral("code=") + *code;
            }
            if (parts.isEmpty()) {
                throw std::runtime_error(QStringLiteral("支付被服务端拒绝（未返回原因）").toStdString());
            }
            throw std::runtime_error((QStringLiteral("支付失败: ") + parts.join(u' ')).toStdString());
        });
}

std::pair<QList<DomainOrder>, QList<DomainOrder>> splitPendingOrdersForAutoCancel(const QList<DomainOrder> &orders,
                                                                                   const QDateTime &now)
{
    constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
    QList<DomainOrder> stale;
    QList<DomainOrder> recent;
    for (const DomainOrder &order : orders) {
        if (order.status != OrderStatus::pending) {
            continue;
        }
        // Exactly 24 hours, 86,400,000 ms, is already stale and one millisecond less is recent. A
        // creation time in the future gives a negative age and is recent too.
        if (order.createdAt.msecsTo(now) >= dayMs) {
            stale.append(order);
        } else {
            recent.append(order);
        }
    }
    return {stale, recent};
}

bool looksLikeTransportFailure(const QString &errorText)
{
    const QString lower = errorText.toLower();
    // The marks must be written in lower case, because they are compared with the lowered text.
    for (const char *mark : {"timeout", "timed out", "connection reset", "connection closed", "socketexception",
                             "network"}) {
        if (lower.contains(QLatin1String(mark))) {
            return true;
        }
    }
    return false;
}

bool acceptsAmount(const DomainPaymentMethod &method, double amount)
{
    // Written as a negation so that NaN is accepted along with zero and negative amounts. The
    // limits below are inclusive.
    if (!(amount > 0)) {
        return true;
    }
    if (method.minAmount && amount < *method.minAmount) {
        return false;
    }
    if (method.maxAmount && amount > *method.maxAmount) {
        return false;
    }
    return true;
}

// For 0.125 the product is 12.5, which rounds to 13 and prints as "0.13".
QString yuanText(double yuan)
{
    // Whole cents first, so that 0.125 and friends round away from zero as the screens promise.
    const double cents = std::round(yuan * 100);
    return QString::number(cents / 100, 'f', 2);
}

std::optional<QString> amountRange(const DomainPaymentMethod &method)
{
    if (method.minAmount && method.maxAmount) {
        return QStringLiteral("¥") + yuanText(*method.minAmount) + QStringLiteral(" ~ ¥") + yuanText(*method.maxAmount);
    }
    if (method.maxAmount) {
        return QStringLiteral("≤ ¥") + yuanText(*method.maxAmount);
    }
    if (method.minAmount) {
        return QStringLiteral("≥ ¥") + yuanText(*method.minAmount);
    }
    return std::nullopt;
}

std::optional<QString> feeLine(const DomainPaymentMethod &method, const AppLocalizations &l10n, double amount)
{
    if (!method.hasFee()) {
        return std::nullopt;
    }
    // With an amount the line shows the fee and the total due. Without one it lists the terms: 2.5
    // percent plus 100 fixed cents reads "2.5% + ¥1.00".
    if (amount > 0) {
        const double fee = method.calculateFee(amount);
        return l10n.vuzuziHandlingFee() + QStringLiteral(" ¥") + yuanText(fee) + QStringLiteral("  ·  ") +
               l10n.amountDue() + QStringLiteral(" ¥") + yuanText(amount + fee);
    }
    QStringList terms;
    if (method.feePercentage > 0) {
        terms << QString::number(method.feePercentage, 'f', 1) + u'%';
    }
    if (method.feeFixedCents() > 0) {
        terms << QStringLiteral("¥") + yuanText(method.feeFixedCents() / 100);
    }
    return l10n.vuzuziHandlingFee() + QStringLiteral(": ") + terms.join(QStringLiteral(" + "));
}

bool PaymentUrlGuard::isSafe(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

RecentPendingOrderText recentPendingOrderText(const QList<DomainOrder> &orders, const QDateTime &now,
                                              const AppLocalizations &l10n)
{
    RecentPendingOrderText out;
    if (orders.isEmpty()) {
        return out;
    }
    const DomainOrder *newest = &orders.first();
    for (const DomainOrder &order : orders) {
        // On equal times the later entry in the list wins.
        if (order.createdAt >= newest->createdAt) {
            newest = &order;
        }
    }
    const qint64 minutes = newest->createdAt.secsTo(now) / 60;
    // Held between 0 and 1440 minutes, one day: a creation time ahead of the clock gives 0.
    // Seconds are cut off, so 119 seconds count as 1 minute.
    out.minutes = static_cast<int>(std::clamp<qint64>(minutes, 0, 1440));
    out.amount = yuanText(newest->totalAmount / 100);
    if (newest->period == QLatin1String("deposit")) {
        out.kind = l10n.recentPendingOrderKindDeposit();
    } else if (newest->planName && !newest->planName->isEmpty()) {
        out.kind = l10n.recentPendingOrderKindPlan() + QStringLiteral("「") + *newest->planName + QStringLiteral("」");
    } else {
        out.kind = l10n.recentPendingOrderKindPlan();
    }
    return out;
}

} // namespace vesk::account
