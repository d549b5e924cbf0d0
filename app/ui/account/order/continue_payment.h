#pragma once

#include "account/common/domain_records.h"
#include "account/features/payment/payment_models.h"
#include "runtime/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// What the continued payment reaches outside the payment notifier. Empty hooks take the product's dialogs,
// overlay, launcher and notices.
struct ContinuePaymentPorts {
    std::function<Task<std::optional<DomainPaymentMethod>>(QList<DomainPaymentMethod>, double)> selectMethod;
    std::function<bool(int, QVariant)> launchResult;
    std::function<void(const QString &)> showError;
    std::function<void(const QString &)> showSuccess;
};
void setContinuePaymentPorts(ContinuePaymentPorts ports);

// Takes an existing unpaid order through the payment steps: method, checkout, waiting overlay and the hand-over of
// the checkout's result. `page` tells whether the page that started it is still shown. One run per trade number
// at a time, whatever page starts it; a second start returns at once.
Task<void> continuePayment(ProviderContainer &container, std::weak_ptr<bool> page, QString tradeNo,
                           std::optional<qint64> paymentId, double amountYuan);

// Whether a continued payment for this trade number is running.
bool continuePaymentInFlight(const QString &tradeNo);

} // namespace vesk::account
