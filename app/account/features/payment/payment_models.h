#pragma once

// What the payment steps share: the steps the waiting overlay shows, the checkout's result as the pages act on it,
// the mappers from the panel SDK's records and the pure rules of the method selector and the pending-order dialog.

#include "account/common/domain_records.h"
#include "boardsdk/api/models/order_model.h"
#include "boardsdk/api/models/payment_method_model.h"
#include "boardsdk/api/models/payment_result_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace vesk {
class AppLocalizations;
}

namespace vesk::account {

// The panel's order code as the account record's state; codes outside 0 to 4 count as pending.
OrderStatus orderStatusFromCode(qint64 code);
int orderStatusCode(OrderStatus status);

// The steps of a payment in the order the waiting overlay shows them.
enum class PaymentStep { cancelingOrders, createOrder, loadingPayment, verifyPayment, waitingPayment, paymentSuccess };

// How the result launcher reads a checkout result.
enum class PaymentResultKind { done, qrCode, redirect, invalid };

// Whether a checkout is in flight, and the trade number of the order created last.
struct PaymentProcessState {
    bool isProcessing = false;
    std::optional<QString> tradeNo;
    bool operator==(const PaymentProcessState &) const = default;
};

// A checkout's result: type -1 (paid; data true), 0 (data: the QR code's text) or 1 (data: the page to open).
struct PaymentResult {
    int type = 0;
    QVariant data;
    bool operator==(const PaymentResult &) const = default;
};

// The panel's records as the account screens use them. The method keeps the panel's own id text in its metadata
// under `methodIdKey`, so that a method whose id is not a number is still sent back as the panel named it.
inline constexpr auto methodIdKey = "panel_method_id";
DomainOrder mapOrder(const boardsdk::OrderModel &order, const QDateTime &now);
DomainPaymentMethod mapPaymentMethod(const boardsdk::PaymentMethodModel &method);
// The id the checkout sends for a method: the panel's text when known, else the decimal id.
QString paymentMethodIdText(const DomainPaymentMethod &method);
// Throws for a failed result, with the panel's reason and code when it gave them.
PaymentResult mapPaymentResult(const boardsdk::PaymentResultModel &result);

// Pending orders created at least 24 hours before `now` (stale) and the younger ones (recent), in input order;
// orders in any other state are in neither list.
std::pair<QList<DomainOrder>, QList<DomainOrder>> splitPendingOrdersForAutoCancel(const QList<DomainOrder> &orders,
                                                                                   const QDateTime &now);

// Whether an error text reads as a lost connection rather than a refusal by the panel.
bool looksLikeTransportFailure(const QString &errorText);

// The method selector's rules. Amounts are in yuan.
bool acceptsAmount(const DomainPaymentMethod &method, double amount);
std::optional<QString> amountRange(const DomainPaymentMethod &method);
std::optional<QString> feeLine(const DomainPaymentMethod &method, const AppLocalizations &l10n, double amount);

// Payment pages are opened only over https, never another scheme.
struct PaymentUrlGuard {
    static bool isSafe(const QString &text);
};

// What the recent-pending-order dialog says of the newest of `orders` (not empty).
struct RecentPendingOrderText {
    int minutes = 0;
    QString amount;
    QString kind;
};
RecentPendingOrderText recentPendingOrderText(const QList<DomainOrder> &orders, const QDateTime &now,
                                              const AppLocalizations &l10n);

// "12.50": cents to yuan with two decimals, halves away from zero.
QString yuanText(double yuan);

} // namespace vesk::account
