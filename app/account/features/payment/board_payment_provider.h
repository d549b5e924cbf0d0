#pragma once

// The account area's payment operations: order creation with the clean-up of earlier unpaid orders, the user's
// pending orders, the panel's payment methods and the checkout of a trade number. Loading and error state go to the
// shared UIState of the account area; the data goes to the providers below.

#include "account/common/domain_records.h"
#include "account/features/payment/payment_models.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

extern const StateProvider<QList<DomainOrder>> pendingOrdersProvider;
extern const StateProvider<QList<DomainPaymentMethod>> paymentMethodsProvider;
extern const StateProvider<PaymentProcessState> paymentProcessStateProvider;
// The methods the pages offer: the panel's list as it came, availability flags included.
extern const Provider<QList<DomainPaymentMethod>> boardAvailablePaymentMethodsProvider;

// The notifier holds no value of its own.
struct BoardPaymentState {
    bool operator==(const BoardPaymentState &) const = default;
};

// The marker in UIState.errorMessage when the user kept a recent unpaid order and no order was created.
inline constexpr auto pendingOrderKeptMarker = "__pending_order_kept__";

class BoardPaymentNotifier : public Notifier<BoardPaymentState> {
public:
    // Asked with the recent unpaid orders (not empty): true cancels them too, false keeps them.
    using ConfirmCancelRecent = std::function<Task<bool>(QList<DomainOrder>)>;

    BoardPaymentState build() override;

    // The new order's trade number, or none; UIState.errorMessage tells why there is none.
    Task<std::optional<QString>> createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                             std::optional<qint64> depositAmount,
                                             ConfirmCancelRecent confirmCancelRecent);
    Task<std::optional<QString>> createDepositOrder(qint64 amountCents, ConfirmCancelRecent confirmCancelRecent);
    // The number of orders cancelled, or -1 when the user kept recent ones. Rethrows a failure.
    Task<int> cancelPendingOrders(ConfirmCancelRecent confirmCancelRecent);
    Task<void> loadPendingOrders();
    Task<void> loadPaymentMethods();
    // None when nobody is signed in or a checkout is already in flight; throws when the checkout fails.
    Task<std::optional<PaymentResult>> submitPayment(QString methodId, QString tradeNo);

private:
    Task<void> loadInitialData();
    void clearPaymentData();
    void setUi(bool loading, std::optional<QString> error = std::nullopt);
    bool signedIn();

    // The deferred first load must not outlive the notifier.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

extern const NotifierProvider<BoardPaymentNotifier> boardPaymentProvider;

} // namespace vesk::account
