/*
 * Carries an unpaid order from choosing a payment method to handing over the checkout result. A
 * run marks its trade number as in flight, reloads the methods, picks one, shows the waiting
 * overlay, submits, and then branches on the result. Notices, the method selector and the launcher
 * are reached through replaceable hooks, while the overlay is driven directly. The in-flight set
 * and the stored hooks are shared by the whole process, so runs started from different pages see
 * the same ones.
 */
#include "ui/account/order/continue_payment.h"

#include "account/common/board_data_providers.h"
#include "account/common/board_notification.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/payment/board_payment_provider.h"
#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "state/provider_container.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include <QSet>

namespace vesk::account {
namespace {

const FileLogger continueLogger(QStringLiteral("order_page"));

// Built on first use and kept until exit. continuePayment adds a trade number when it starts and
// removes it in its closing steps.
QSet<QString> &continuePayInFlight()
{
    static QSet<QString> trades;
    return trades;
}

ContinuePaymentPorts &storedContinuePorts()
{
    static ContinuePaymentPorts ports;
    return ports;
}

// Works on a copy, so defaults fill only the empty hooks and are not written back to the stored
// set. Each run takes its copy once, so hooks installed later apply from the next run.
ContinuePaymentPorts continuePorts()
{
    ContinuePaymentPorts ports = storedContinuePorts();
    if (!ports.selectMethod) {
        ports.selectMethod = [](QList<DomainPaymentMethod> methods, double amount) {
            return PaymentMethodSelectorDialog::show(std::move(methods), amount);
        };
    }
    if (!ports.launchResult) {
        ports.launchResult = [](int type, QVariant data) { return PaymentResultLauncher::launch(type, data); };
    }
    if (!ports.showError) {
        ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    if (!ports.showSuccess) {
        ports.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    return ports;
}

// The refresh is launched and not awaited, so the payment flow goes on without it. An exception
// while starting it is logged and goes no further.
void startRefreshAfterPayment(ProviderContainer &container)
{
    try {
        launch(QStringLiteral("refresh after payment"),
               container.read(boardUserAuthProvider.notifier()).refreshSubscriptionInfoAfterPayment());
    } catch (...) {
        continueLogger.warning(QStringLiteral("[Order] 支付后刷新失败: ") + describeError(std::current_exception()));
    }
}

} // namespace

void setContinuePaymentPorts(ContinuePaymentPorts ports)
{
    storedContinuePorts() = std::move(ports);
}

bool continuePaymentInFlight(const QString &tradeNo)
{
    return continuePayInFlight().contains(tradeNo);
}

// The string, page handle and payment id are taken by value because the coroutine uses them after
// suspending. The container is a reference and must outlive the run.
Task<void> continuePayment(ProviderContainer &container, std::weak_ptr<bool> page, QString tradeNo,
                           std::optional<qint64> paymentId, double amountYuan)
{
    if (continuePayInFlight().contains(tradeNo)) {
        co_return;
    }
    // No suspension point lies between the check above and this insert, so a second start cannot
    // slip in between.
    continuePayInFlight().insert(tradeNo);
    const ContinuePaymentPorts ports = continuePorts();
    const auto mounted = [&page] { return !page.expired(); };
    ProviderContainer *c = &container;
    BoardPaymentNotifier &notifier = container.read(boardPaymentProvider.notifier());
    // Reloading the methods never stops the flow: the last known ones are used.
    co_await notifier.loadPaymentMethods();
    bool overlayShown = false;
    std::exception_ptr failure;
    try {
        const QList<DomainPaymentMethod> methods = container.read(boardAvailablePaymentMethodsProvider);
        std::optional<DomainPaymentMethod> chosen;
        bool stop = false;
        if (methods.isEmpty()) {
            ports.showError(appLocalizations().noPaymentMethodAvailable());
            stop = true;
        } else if (paymentId) {
            // An id that matches none of the loaded methods leaves the choice open, and the
            // selection below takes over.
            for (const DomainPaymentMethod &method : methods) {
                if (method.id == *paymentId) {
                    chosen = method;
                    break;
                }
            }
        }
        if (!stop && !chosen) {
            // The user is asked only when there is a real choice and a positive amount: three
            // methods and 9.90 open the selector, while one method, or an amount of 0, takes the
            // first. The list cannot be empty here, as that case has already set stop.
            if (methods.size() > 1 && amountYuan > 0) {
                if (!mounted()) {
                    stop = true;
                } else {
                    chosen = co_await ports.selectMethod(methods, amountYuan);
                    stop = !chosen;
                }
            } else {
                chosen = methods.first();
            }
        }
        // The page may have closed while the selector was open; nothing is submitted for it then.
        if (!stop && !mounted()) {
            stop = true;
        }
        if (!stop) {
            // Both callbacks are handed to the overlay and may run after this coroutine has ended,
            // so they capture the container pointer and a copy of the hooks, not references to
            // locals.
            auto onClose = [c] { c->invalidate(getOrdersProvider); };
            auto onSuccess = [c, ports] {
                try {
                    PaymentResultLauncher::closeQrDialog();
                    ports.showSuccess(appLocalizations().vuzuziPaymentSuccess());
                    startRefreshAfterPayment(*c);
                    c->invalidate(getOrdersProvider);
                } catch (...) {
                    // The overlay's own success path must not fail on the page's follow-ups.
                }
            };
            PaymentWaitingManager::show(onClose, onSuccess, tradeNo);
            // Lets the failure path hide the overlay only if this run has shown it.
            overlayShown = true;
            PaymentWaitingManager::updateStep(PaymentStep::loadingPayment);
            const QString methodId = paymentMethodIdText(*chosen);
            const std::optional<PaymentResult> result = co_await notifier.submitPayment(methodId, tradeNo);
            if (!result) {
                PaymentWaitingManager::hide();
                ports.showError(appLocalizations().paymentSubmitFailed());
            } else if (result->type == -1) {
                // Type -1 means already paid: there is no checkout to wait for, so the success
                // steps run here and not through the overlay's callback.
                PaymentWaitingManager::hide();
                ports.showSuccess(appLocalizations().vuzuziPaymentSuccess());
                startRefreshAfterPayment(container);
                container.invalidate(getOrdersProvider);
            } else if (result->data.typeId() == QMetaType::QString && !result->data.toString().isEmpty()) {
                PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
                // With the page gone the checkout is not opened, but the overlay stays in its
                // waiting step.
                if (mounted()) {
                    (void)ports.launchResult(result->type, result->data);
                }
            } else {
                PaymentWaitingManager::hide();
                ports.showError(appLocalizations().noPaymentUrl());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString raw = describeError(failure);
        continueLogger.warning(QStringLiteral("[Order] 继续支付失败: ") + raw);
        if (overlayShown) {
            PaymentWaitingManager::hide();
        }
        // Shown to the user: humanised and scrubbed, never a raw text with hosts or addresses.
        ports.showError(appLocalizations().paymentFailedReason(scrubForUser(humanizeError(raw))));
        container.invalidate(getOrdersProvider);
    }
    // Stops inside the try block set a flag and do not return early, so they reach this removal;
    // otherwise the order could not be paid again until restart.
    continuePayInFlight().remove(tradeNo);
    auto &ui = container.read(userUIStateProvider.notifier());
    if (ui.state().errorMessage) {
        // Replaces the whole UI state with a default one, so its other fields are reset along with
        // the message.
        ui.setState(UIState{});
    }
}

} // namespace vesk::account
