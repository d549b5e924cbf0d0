/*
 * Takes a balance top-up from the entered amount to the payment page. The model checks the text
 * while it is edited, then one coroutine converts it to cents, loads the payment methods, creates
 * the deposit order, settles on a method and submits the payment, while PaymentWaitingManager
 * shows the progress. Dialogs, notices and navigation go through ports, copied when the model is
 * made. The coroutine can outlive the page, so it works on local copies and asks the shared alive
 * flag before it navigates or changes the model.
 */
#include "ui/account/payment/recharge_page_model.h"

#include "account/common/board_notification.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/payment/board_payment_provider.h"
#include "account/features/payment/payment_models.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "state/provider_container.h"
#include "ui/account/account_navigation.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace vesk::account {
namespace {

const FileLogger rechargeLogger(QStringLiteral("recharge_page"));

RechargePorts &storedRechargePorts()
{
    static RechargePorts ports;
    return ports;
}

// Without a root container, root() throws std::logic_error; a static container of its own then
// lets the page still be built.
ProviderContainer &rechargeContainer()
{
    try {
        return ProviderContainer::root();
    } catch (const std::logic_error &) {
        static ProviderContainer detached;
        return detached;
    }
}

// Works on a copy of the stored ports and fills the empty ones, so setRechargePorts() affects only
// models made afterwards. The default refreshUser keeps a pointer to the container, which must
// outlive the ports.
RechargePorts rechargePorts(ProviderContainer &container)
{
    RechargePorts ports = storedRechargePorts();
    if (!ports.selectMethod) {
        ports.selectMethod = [](QList<DomainPaymentMethod> methods, double amount) {
            return PaymentMethodSelectorDialog::show(std::move(methods), amount);
        };
    }
    if (!ports.confirmRecentPending) {
        ports.confirmRecentPending = [](QList<DomainOrder> orders) {
            return showRecentPendingOrderDialog(std::move(orders));
        };
    }
    if (!ports.launchResult) {
        ports.launchResult = [](int type, QVariant data) { return PaymentResultLauncher::launch(type, data); };
    }
    if (!ports.closeQr) {
        ports.closeQr = [] { PaymentResultLauncher::closeQrDialog(); };
    }
    if (!ports.showError) {
        ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    if (!ports.showInfo) {
        ports.showInfo = [](const QString &text) { BoardNotification::showInfo(text); };
    }
    if (!ports.showSuccess) {
        ports.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!ports.leave) {
        ports.leave = [] { goAccountRoute(QStringLiteral("/mine")); };
    }
    if (!ports.refreshUser) {
        ProviderContainer *c = &container;
        ports.refreshUser = [c] {
            try {
                launch(QStringLiteral("user refresh after top-up"),
                       c->read(boardUserAuthProvider.notifier()).refreshUserInfo());
            } catch (...) {
                // The user centre reloads the record on its next visit anyway.
                rechargeLogger.info(QStringLiteral("刷新用户信息失败: ") + describeError(std::current_exception()));
            }
        };
    }
    return ports;
}

} // namespace

void setRechargePorts(RechargePorts ports)
{
    storedRechargePorts() = std::move(ports);
}

// Allows at most seven digits, then optionally a point and at most two decimals. Both parts may be
// empty so that a half-typed text passes: "" and "." match, and topUpCents() refuses them later.
QString RechargePageModel::amountPattern()
{
    return QStringLiteral("^\\d{0,7}([.]\\d{0,2})?$");
}

// Converts yuan to cents, or gives nothing for text that is not a positive number. Rounding
// matters: 0.29 * 100 is slightly below 29 in binary, and a plain cast would make it 28.
std::optional<qint64> topUpCents(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double yuan = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(yuan) || yuan <= 0) {
        return std::nullopt;
    }
    // Only the error of binary fractions is removed: the field allows two decimals at most.
    const double cents = std::round(yuan * 100);
    // The largest accepted amount is 99999.98, or 9999998 cents; 99999.99 is refused. The edit
    // pattern alone would let much larger amounts through.
    if (cents >= 9999999) {
        return std::nullopt;
    }
    return static_cast<qint64>(cents);
}

RechargePageModel::RechargePageModel(QObject *parent) : RechargePageModel(rechargeContainer(), parent) {}

RechargePageModel::RechargePageModel(ProviderContainer &c, QObject *parent)
    : QObject(parent), container(&c), ports(rechargePorts(c))
{
    // The payment notifier must exist before the flow uses it.
    (void)container->read(boardPaymentProvider.notifier());
    // Read once, so the balance text is a snapshot from when the page was made. Without a user it
    // shows zero. Dividing as double keeps the cents: 1234 becomes 12.34.
    const std::optional<DomainUser> user = container->read(userInfoProvider);
    balanceText = QStringLiteral("¥") + yuanText(user ? double(user->balanceInCents) / 100 : 0);
}

RechargePageModel::~RechargePageModel()
{
    *alive = false;
}

QVariantList RechargePageModel::presets() const
{
    QVariantList out;
    for (const int yuan : presetYuan) {
        out << yuan;
    }
    return out;
}

// An index outside the presets is ignored and leaves both the amount and the selection as they
// were.
void RechargePageModel::selectPreset(int index)
{
    if (index < 0 || index >= int(std::size(presetYuan))) {
        return;
    }
    preset = index;
    amount = QString::number(presetYuan[index]);
    emit changed();
}

bool RechargePageModel::editAmount(const QString &text)
{
    static const QRegularExpression rule(amountPattern());
    if (!rule.match(text).hasMatch()) {
        // The field keeps its last valid text.
        emit changed();
        return false;
    }
    amount = text;
    // Typed text unmarks the preset, even if it equals that preset's amount.
    preset = -1;
    emit changed();
    return true;
}

void RechargePageModel::recharge()
{
    launch(QStringLiteral("top-up"), handleRecharge());
}

// The whole top-up flow. It ends once the payment page was launched, not once it was paid; from
// then on the overlay carries the wait and reports through onClose or onSuccess.
Task<void> RechargePageModel::handleRecharge()
{
    const auto l = AppLocalizations::current();
    const std::optional<qint64> cents = topUpCents(amount);
    // A value such as 0.004 is above zero but rounds to 0 cents, so the lower bound is tested here
    // as well.
    if (!cents || *cents < 1) {
        ports.showError(l->invalidTopUpAmount());
        co_return;
    }
    // A second press during a running flow is dropped. Nothing suspends between this test and
    // setting busy, so two flows cannot both pass.
    if (busy) {
        co_return;
    }
    // These copies live in the coroutine frame and stay usable after the model is destroyed; its
    // own members do not.
    const std::shared_ptr<bool> shown = alive;
    const auto mounted = [shown] { return *shown; };
    const RechargePorts p = ports;
    ProviderContainer *c = container;
    busy = true;
    emit changed();

    const PaymentWaitingOverlayModel::Callback onClose = [shown, p] {
        if (*shown) {
            p.leave();
        }
    };
    // The payment may be seen after the page is gone: the QR dialog is still closed and the user
    // refreshed, but the notice and the navigation are left out.
    const PaymentWaitingOverlayModel::Callback onSuccess = [shown, p, l] {
        p.closeQr();
        p.refreshUser();
        if (*shown) {
            p.showSuccess(l->topUpSuccess());
            p.leave();
        }
    };
    // Asked when recent unpaid orders exist. The overlay is removed before the question and shown
    // again only on a yes, because order creation then goes on. The lambda is a coroutine that
    // reads its captures from the closure, which this local keeps alive during the co_await on
    // createDepositOrder().
    const BoardPaymentNotifier::ConfirmCancelRecent onRecent = [shown, p, onClose,
                                                                onSuccess](QList<DomainOrder> orders) -> Task<bool> {
        PaymentWaitingManager::hide();
        if (!*shown) {
            co_return false;
        }
        Task<bool> asking = p.confirmRecentPending(std::move(orders));
        const bool cancelThem = co_await asking;
        if (cancelThem) {
            PaymentWaitingManager::show(onClose, onSuccess);
            PaymentWaitingManager::updateStep(PaymentStep::createOrder);
        }
        co_return cancelThem;
    };

    BoardPaymentNotifier &notifier = c->read(boardPaymentProvider.notifier());
    std::exception_ptr failure;
    try {
        co_await notifier.loadPaymentMethods();
        if (c->read(boardAvailablePaymentMethodsProvider).isEmpty()) {
            p.showError(l->noPaymentMethodAvailable());
        } else {
            // A page that is gone only suppresses the overlay; the order is still created.
            if (mounted()) {
                PaymentWaitingManager::show(onClose, onSuccess);
                PaymentWaitingManager::updateStep(PaymentStep::createOrder);
            }
            const std::optional<QString> tradeNo = co_await notifier.createDepositOrder(*cents, onRecent);
            std::optional<DomainPaymentMethod> chosen;
            bool stop = false;
            if (!tradeNo || tradeNo->isEmpty()) {
                PaymentWaitingManager::hide();
                auto &ui = c->read(userUIStateProvider.notifier());
                // No trade number has two causes: the user kept the pending order, which the
                // marker in the shared state tells, or creation failed. The first is information,
                // not an error, and the marker is cleared after it is read.
                if (ui.state().errorMessage == QString::fromLatin1(pendingOrderKeptMarker)) {
                    ui.setState(UIState{});
                    p.showInfo(l->recentPendingOrderKept());
                } else {
                    p.showError(l->createTopUpOrderFailed());
                }
                stop = true;
            } else {
                // Must precede the waitingPayment step below, since the overlay starts polling
                // only if it knows the trade number by then.
                PaymentWaitingManager::updateTradeNo(*tradeNo);
                // Read again because the list may have changed while the order was being created;
                // an empty one is loaded once more before giving up.
                QList<DomainPaymentMethod> methods = c->read(boardAvailablePaymentMethodsProvider);
                if (methods.isEmpty()) {
                    co_await notifier.loadPaymentMethods();
                    methods = c->read(boardAvailablePaymentMethodsProvider);
                }
                if (methods.isEmpty()) {
                    PaymentWaitingManager::hide();
                    p.showError(l->noPaymentMethodAvailable());
                    stop = true;
                } else if (methods.size() == 1) {
                    // A single method is taken without asking, and the overlay stays up.
                    chosen = methods.first();
                } else {
                    PaymentWaitingManager::hide();
                    if (!mounted()) {
                        stop = true;
                    } else {
                        Task<std::optional<DomainPaymentMethod>> picking =
                            p.selectMethod(methods, double(*cents) / 100);
                        chosen = co_await picking;
                        // Dismissed: the order stays open on the panel, and nothing is said.
                        stop = !chosen;
                        if (chosen && mounted()) {
                            // hide() discarded the former model together with its trade number, so
                            // the new overlay gets the number directly.
                            PaymentWaitingManager::show(onClose, onSuccess, *tradeNo);
                        }
                    }
                }
            }
            // Here chosen always holds a method: every branch above that leaves it empty sets
            // stop.
            if (!stop) {
                PaymentWaitingManager::updateStep(PaymentStep::loadingPayment);
                const QString methodId = paymentMethodIdText(*chosen);
                const std::optional<PaymentResult> result = co_await notifier.submitPayment(methodId, *tradeNo);
                if (!result) {
                    PaymentWaitingManager::hide();
                    // An absent result, a type of -1 and an unusable payload each remove the
                    // overlay first, so that polling cannot start for a payment that was not
                    // launched.
                    p.showError(l->paymentSubmitFailed());
                } else if (result->type == -1) {
                    PaymentWaitingManager::hide();
                    p.showSuccess(l->topUpSuccess());
                    p.refreshUser();
                    if (mounted()) {
                        p.leave();
                    }
                } else if (result->data.typeId() == QMetaType::QString && !result->data.toString().isEmpty()) {
                    // The step is set before the launch, so polling is already running when the
                    // payment page opens. Only a non-empty string gets this far.
                    PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
                    if (mounted()) {
                        (void)p.launchResult(result->type, result->data);
                    }
                } else {
                    PaymentWaitingManager::hide();
                    p.showError(l->noPaymentUrl());
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString raw = describeError(failure);
        rechargeLogger.warning(QStringLiteral("充值失败: ") + scrubForLog(raw));
        PaymentWaitingManager::hide();
        // The failure as it happened, for support; only credentials it may carry are hidden.
        p.showError(l->topUpFailed(scrubSecrets(raw)));
    }
    // A failed top-up leaves no loading flag or error in the shared state, which would hide the plan list.
    auto &ui = c->read(userUIStateProvider.notifier());
    if (ui.state().isLoading || ui.state().errorMessage) {
        ui.setState(UIState{});
    }
    // busy and changed() belong to the model, so they are touched only while it exists.
    if (mounted()) {
        busy = false;
        emit changed();
    }
}

} // namespace vesk::account
