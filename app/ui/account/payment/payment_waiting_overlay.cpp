/*
 * Runs the single overlay shown while a payment is in progress. A static slot holds the current
 * model, its QML item, the caller's callbacks and the replaceable ports; the manager fills it in
 * show() and passes later step and trade number changes to the model. Reaching waitingPayment with
 * a known trade number starts the status polling. A status result, the end of the polling window
 * or a confirmed cancel ends the wait through a wrapped callback, which empties the slot with
 * hide() before the caller's callback runs. The model's coroutines can outlive it, so they keep
 * the shared alive flag and test it after suspending.
 */
#include "ui/account/payment/payment_waiting_overlay.h"

#include "account/common/board_notification.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "log/file_logger.h"
#include "runtime/launch.h"
#include "state/provider_container.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace vesk::account {
namespace {

const FileLogger waitingLogger(QStringLiteral("payment_waiting_overlay"));

// A copy is called: the callback removes the overlay, which drops the stored one while it runs.
void invokeWaitingCallback(const PaymentWaitingOverlayModel::Callback &callback)
{
    const PaymentWaitingOverlayModel::Callback copy = callback;
    if (copy) {
        copy();
    }
}

// An order without a status gives -1, which checkPaymentStatus treats as "not found" and keeps
// polling. tradeNo is taken by value so that the coroutine frame owns it; a reference could dangle
// after the first suspension.
Task<qint64> panelOrderStatus(ProviderContainer *c, QString tradeNo)
{
    auto &auth = c->read(boardUserAuthProvider.notifier());
    co_await auth.ensureSdk();
    // Kept in a local so that the handle lasts in the coroutine frame while the request is
    // pending.
    const auto api = auth.sdk().order();
    const boardsdk::OrderModel order = co_await api->getOrder(tradeNo);
    co_return order.status.value_or(-1);
}

Task<void> panelCancelOrder(ProviderContainer *c, QString tradeNo)
{
    auto &auth = c->read(boardUserAuthProvider.notifier());
    co_await auth.ensureSdk();
    const auto api = auth.sdk().order();
    (void)co_await api->cancelOrder(tradeNo);
}

Task<bool> askCancelConfirmation()
{
    auto showing = DialogService::instance().showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/PaymentCancelConfirmDialog.qml")), {}, true);
    const std::optional<QVariant> answer = co_await showing;
    // An absent answer counts as no, just like false, so the order is cancelled only on an
    // explicit yes.
    co_return answer && answer->toBool();
}

// The state of the overlay now shown. The QPointers turn null by themselves when Qt deletes the
// objects elsewhere, for instance with the window. hide() clears the model, view and callbacks but
// leaves ports, so replaced hooks stay in force for later overlays.
struct WaitingSlot {
    QPointer<PaymentWaitingOverlayModel> model;
    QPointer<QQuickItem> view;
    PaymentWaitingOverlayModel::Callback onClose;
    PaymentWaitingOverlayModel::Callback onSuccess;
    PaymentWaitingPorts ports;
    QMetaObject::Connection appState;
};

WaitingSlot &waitingSlot()
{
    static WaitingSlot slot;
    return slot;
}

// Replaces only the empty hooks, one by one. With all four set it returns before asking for
// ProviderContainer::root(), so a complete set of hooks works without a root container.
PaymentWaitingPorts filledPorts()
{
    PaymentWaitingPorts ports = waitingSlot().ports;
    if (ports.orderStatus && ports.cancelOrder && ports.refreshAfterPayment && ports.confirmCancel) {
        return ports;
    }
    const PaymentWaitingPorts defaults = PaymentWaitingManager::defaultPorts(ProviderContainer::root());
    if (!ports.orderStatus) {
        ports.orderStatus = defaults.orderStatus;
    }
    if (!ports.cancelOrder) {
        ports.cancelOrder = defaults.cancelOrder;
    }
    if (!ports.refreshAfterPayment) {
        ports.refreshAfterPayment = defaults.refreshAfterPayment;
    }
    if (!ports.confirmCancel) {
        ports.confirmCancel = defaults.confirmCancel;
    }
    return ports;
}

} // namespace

PaymentWaitingOverlayModel::PaymentWaitingOverlayModel(PaymentWaitingPorts ports, Callback onClose,
                                                       Callback onSuccess, std::optional<QString> tradeNo,
                                                       QObject *parent)
    : QObject(parent), ports(std::move(ports)), closeCallback(std::move(onClose)),
      successCallback(std::move(onSuccess)), trade(std::move(tradeNo))
{
}

// Running coroutines hold their own copy of this shared_ptr, so the flag stays readable after the
// model is gone and tells them to stop before they touch a member.
PaymentWaitingOverlayModel::~PaymentWaitingOverlayModel()
{
    *alive = false;
}

// The switch has no default, so a compiler can warn about a step that is not listed; such a value
// gives an empty string. The getters for title, description, glyph and tint work the same way.
QString PaymentWaitingOverlayModel::stepName() const
{
    switch (current) {
    case PaymentStep::cancelingOrders:
        return QStringLiteral("cancelingOrders");
    case PaymentStep::createOrder:
        return QStringLiteral("createOrder");
    case PaymentStep::loadingPayment:
        return QStringLiteral("loadingPayment");
    case PaymentStep::verifyPayment:
        return QStringLiteral("verifyPayment");
    case PaymentStep::waitingPayment:
        return QStringLiteral("waitingPayment");
    case PaymentStep::paymentSuccess:
        return QStringLiteral("paymentSuccess");
    }
    return {};
}

QString PaymentWaitingOverlayModel::title() const
{
    const AppLocalizations &l = appLocalizations();
    switch (current) {
    case PaymentStep::cancelingOrders:
        return l.cleanOldOrders();
    case PaymentStep::createOrder:
        return l.vuzuziCreatingOrder();
    case PaymentStep::loadingPayment:
        return l.vuzuziLoadingPaymentPage();
    case PaymentStep::verifyPayment:
        return l.vuzuziPaymentMethodVerified();
    case PaymentStep::waitingPayment:
        return l.vuzuziWaitingPaymentCompletion();
    case PaymentStep::paymentSuccess:
        return l.vuzuziPaymentSuccess();
    }
    return {};
}

QString PaymentWaitingOverlayModel::description() const
{
    const AppLocalizations &l = appLocalizations();
    switch (current) {
    case PaymentStep::cancelingOrders:
        return l.cleaningPendingOrders();
    case PaymentStep::createOrder:
        return l.vuzuziCreatingOrderPleaseWait();
    case PaymentStep::loadingPayment:
        return l.vuzuziPreparingPaymentPage();
    case PaymentStep::verifyPayment:
        return l.vuzuziPaymentMethodVerifiedPreparing();
    case PaymentStep::waitingPayment:
        return l.paymentPageOpenedNotice();
    case PaymentStep::paymentSuccess:
        return l.vuzuziCongratulationsSubscriptionActivated();
    }
    return {};
}

// The code points lie in Unicode's private use area, so they show a symbol only with a font that
// defines them.
QString PaymentWaitingOverlayModel::glyph() const
{
    switch (current) {
    case PaymentStep::cancelingOrders:
        return QString(QChar(0xF39F));
    case PaymentStep::createOrder:
        return QString(QChar(0xF449));
    case PaymentStep::loadingPayment:
        return QString(QChar(0xF19B));
    case PaymentStep::verifyPayment:
        return QString(QChar(0xF565));
    case PaymentStep::waitingPayment:
        return QString(QChar(0xF150));
    case PaymentStep::paymentSuccess:
        return QString(QChar(0xF5E0));
    }
    return {};
}

QString PaymentWaitingOverlayModel::tint() const
{
    switch (current) {
    case PaymentStep::cancelingOrders:
        return QStringLiteral("#9E9E9E");
    case PaymentStep::createOrder:
        return QStringLiteral("#FF9800");
    case PaymentStep::loadingPayment:
        return QStringLiteral("accent");
    case PaymentStep::verifyPayment:
    case PaymentStep::paymentSuccess:
        return QStringLiteral("#4CAF50");
    case PaymentStep::waitingPayment:
        return QStringLiteral("#9C27B0");
    }
    return {};
}

void PaymentWaitingOverlayModel::updateStep(PaymentStep step)
{
    if (!mounted) {
        return;
    }
    current = step;
    emit changed();
    // The trade number must be known before this step is set: updateTradeNo() only stores it and
    // does not start the polling. Setting waitingPayment again restarts the polling and its 30
    // minute window.
    if (step == PaymentStep::waitingPayment && trade) {
        startPaymentStatusCheck();
    }
}

void PaymentWaitingOverlayModel::updateTradeNo(const QString &tradeNo)
{
    if (!mounted) {
        return;
    }
    trade = tradeNo;
    emit changed();
}

// Checks once immediately, then on every timer tick. The window is measured from pollStartMs with
// the monotonic clock, so a change of the system time neither shortens nor extends it.
void PaymentWaitingOverlayModel::startPaymentStatusCheck()
{
    waitingLogger.info(QStringLiteral("[PaymentWaiting] 开始定时检测支付状态，订单号: ") + trade.value_or(QString()));
    pollTimer.stop();
    pollStartMs = Clock::instance().monotonicMs();
    launch(QStringLiteral("payment status check"), checkPaymentStatus());
    pollTimer.startPeriodic(pollInterval, [this] {
        const qint64 windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(pollWindow).count();
        // The limit itself still counts as inside: 30 minutes are 1800000 ms, so a tick at 1800000
        // ms checks once more, while one at 1803000 ms goes to endPolling().
        if (!pollStartMs || Clock::instance().monotonicMs() - *pollStartMs <= windowMs) {
            launch(QStringLiteral("payment status check"), checkPaymentStatus());
            return;
        }
        launch(QStringLiteral("payment status end"), endPolling());
    });
}

// Ends an unanswered wait: lets a running check finish, makes a last one, then informs the user
// and closes. The ending flag is not reset, so this runs at most once for a model.
Task<void> PaymentWaitingOverlayModel::endPolling()
{
    if (ending) {
        co_return;
    }
    ending = true;
    const std::shared_ptr<bool> living = alive;
    waitingLogger.warning(QStringLiteral("[PaymentWaiting] 轮询 30min 仍未确认, 停止"));
    pollTimer.stop();
    // Waits at most 25 times 200 ms, five seconds in all. If the request is still running after
    // that, the last check below returns at once on inFlight and the status seen before decides
    // the text.
    for (int i = 0; i < 25 && inFlight; ++i) {
        co_await sleepFor(std::chrono::milliseconds(200));
        if (!*living) {
            co_return;
        }
    }
    if (mounted && last != 3) {
        co_await checkPaymentStatus();
        if (!*living) {
            co_return;
        }
    }
    // Tested again because the last check may have closed the overlay itself: a success sets last
    // to 3, and a failed order runs the close callback, which unmounts. Without this the user
    // would get a second, contradictory notice.
    if (mounted && last != 3) {
        // last is empty when no check brought a 0, 1 or 3; that case takes the "not paid" text, as
        // 0 does.
        BoardNotification::showInfo(last == 1 ? appLocalizations().paymentReceivedActivating()
                                              : appLocalizations().orderNotPaidCheckLater());
        invokeWaitingCallback(closeCallback);
    }
}

// Shows a result only to a user who asked for it; automatic polls stay silent. If the button is
// pressed while a poll is running, that poll pays the debt: noticeOwed is set, the poll returns 0,
// and its text is shown once.
void PaymentWaitingOverlayModel::owedNotice(bool manual, const QString &text)
{
    if (manual || noticeOwed) {
        noticeOwed = false;
        if (mounted) {
            BoardNotification::showInfo(text);
        }
    }
}

// One status check, shared by the timer, the button, the return to the foreground and
// endPolling(). Codes 0, 1 and -1 and a failed request leave the polling running, 3 is success,
// and other codes close the overlay.
Task<void> PaymentWaitingOverlayModel::checkPaymentStatus(bool manual)
{
    if (!mounted || !trade) {
        pollTimer.stop();
        co_return;
    }
    // At most one request runs at a time. A manual call that meets a running one leaves only the
    // owed notice behind, and manualRunning stays false.
    if (inFlight) {
        if (manual) {
            noticeOwed = true;
        }
        co_return;
    }
    const std::shared_ptr<bool> living = alive;
    inFlight = true;
    if (manual) {
        manualRunning = true;
        emit changed();
    }
    // Copied because updateTradeNo() may replace the member while the request is pending.
    const QString tradeNo = *trade;
    waitingLogger.info(QStringLiteral("[PaymentWaiting] ===== 开始检测支付状态 ====="));
    waitingLogger.info(QStringLiteral("[PaymentWaiting] 订单号: ") + tradeNo);
    std::optional<qint64> status;
    std::exception_ptr failure;
    try {
        status = co_await ports.orderStatus(tradeNo);
    } catch (...) {
        // The exception is stored rather than handled here, so that one alive test covers both
        // outcomes before any member is used.
        failure = std::current_exception();
    }
    if (!*living) {
        co_return;
    }
    if (failure) {
        waitingLogger.warning(QStringLiteral("[PaymentWaiting] 检测支付状态异常: ") + describeError(failure));
        owedNotice(manual, appLocalizations().paymentNotDetectedYet());
    } else {
        const qint64 code = status.value_or(-1);
        waitingLogger.info(QStringLiteral("[PaymentWaiting] API 调用完成，订单状态: %1").arg(code));
        if (code == 0 || code == 1) {
            waitingLogger.info(QStringLiteral("[PaymentWaiting] 支付仍在等待中 (状态: %1)...").arg(code));
            last = static_cast<int>(code);
            owedNotice(manual, code == 1 ? appLocalizations().paymentReceivedActivating()
                                         : appLocalizations().paymentNotDetectedYet());
        } else if (code == 3) {
            waitingLogger.info(QStringLiteral("[PaymentWaiting] ===== 检测到支付成功！状态: %1 =====").arg(code));
            // The timer stops and last becomes 3 before anything else is called, so no further
            // tick starts a check and endPolling() knows that the payment was seen.
            pollTimer.stop();
            last = 3;
            // A failing refresh is only logged; the payment itself succeeded, so the success step
            // and callback must still follow.
            try {
                if (ports.refreshAfterPayment) {
                    ports.refreshAfterPayment();
                }
            } catch (...) {
                waitingLogger.warning(QStringLiteral("[PaymentWaiting] 成功后刷新订阅失败: ") +
                                      describeError(std::current_exception()));
            }
            // The overlay may have been hidden during the request. The refresh above has then
            // still been started, but nothing is shown or called back.
            if (mounted) {
                current = PaymentStep::paymentSuccess;
                emit changed();
                invokeWaitingCallback(successCallback);
            }
        } else if (code == -1) {
            waitingLogger.warning(QStringLiteral("[PaymentWaiting] 获取订单状态失败：订单不存在"));
            owedNotice(manual, appLocalizations().paymentNotDetectedYet());
        } else {
            // For example, code 2 lands here: the wait ends through the close callback, without a
            // notice, even for a manual check.
            waitingLogger.info(QStringLiteral("[PaymentWaiting] 支付视为失败/结束，状态: %1").arg(code));
            pollTimer.stop();
            if (mounted) {
                invokeWaitingCallback(closeCallback);
            }
        }
    }
    // The callbacks above run the caller's code and can remove the overlay, so the flag is tested
    // again before members are written.
    if (!*living) {
        co_return;
    }
    inFlight = false;
    if (manualRunning) {
        manualRunning = false;
        if (mounted) {
            emit changed();
        }
    }
}

// manualRunning is set only by a check that the button started. A press during an automatic poll
// therefore gets through, and checkPaymentStatus() records it as an owed notice.
void PaymentWaitingOverlayModel::checkNow()
{
    if (manualRunning) {
        return;
    }
    launch(QStringLiteral("payment manual check"), checkPaymentStatus(true));
}

void PaymentWaitingOverlayModel::cancelPayment()
{
    launch(QStringLiteral("payment cancel"), confirmCancelOrder());
}

void PaymentWaitingOverlayModel::confirmSuccess()
{
    if (mounted) {
        invokeWaitingCallback(successCallback);
    }
}

Task<void> PaymentWaitingOverlayModel::confirmCancelOrder()
{
    const std::shared_ptr<bool> living = alive;
    bool yes = false;
    if (ports.confirmCancel) {
        yes = co_await ports.confirmCancel();
    }
    // Polling goes on while the question is open, so the payment may have been detected meanwhile.
    // The overlay is then unmounted, and a late yes no longer cancels the order. Without a trade
    // number a yes does nothing either.
    if (!*living || !yes || !trade || !mounted) {
        co_return;
    }
    const QString tradeNo = *trade;
    // A failed cancellation is logged, and the overlay closes all the same.
    try {
        co_await ports.cancelOrder(tradeNo);
        waitingLogger.info(QStringLiteral("[PaymentWaiting] 订单已取消: ") + tradeNo);
    } catch (...) {
        waitingLogger.warning(QStringLiteral("[PaymentWaiting] 取消订单失败: ") +
                              describeError(std::current_exception()));
    }
    if (*living) {
        // mounted needs no test here: unmount() empties the callback, and invokeWaitingCallback()
        // skips an empty one.
        invokeWaitingCallback(closeCallback);
    }
}

void PaymentWaitingOverlayModel::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !mounted) {
        return;
    }
    waitingLogger.info(QStringLiteral("[PaymentWaiting] 应用回到前台，立即检测支付状态"));
    // Coming back from the browser checks at once instead of waiting for the next tick. A request
    // already under way makes this call return without effect.
    if (current == PaymentStep::waitingPayment && trade) {
        launch(QStringLiteral("payment status check"), checkPaymentStatus());
    }
}

// mounted and alive differ: after this call the object still exists until its deferred deletion,
// so alive stays true while mounted keeps resumed coroutines from showing or calling anything.
void PaymentWaitingOverlayModel::unmount()
{
    mounted = false;
    pollTimer.stop();
    closeCallback = nullptr;
    successCallback = nullptr;
}

// ---- the manager ----

void PaymentWaitingManager::show(PaymentWaitingOverlayModel::Callback onClose,
                                 PaymentWaitingOverlayModel::Callback onPaymentSuccess, std::optional<QString> tradeNo)
{
    // An earlier overlay is removed without calling its callbacks; its caller is not told.
    hide();
    WaitingSlot &slot = waitingSlot();
    slot.onClose = std::move(onClose);
    slot.onSuccess = std::move(onPaymentSuccess);
    // Each wrapped callback takes the caller's, removes the overlay and only then calls it.
    auto wrappedClose = [] {
        auto callback = waitingSlot().onClose;
        // Must come before the callback: one that shows a new overlay would otherwise have it
        // removed again right away.
        hide();
        if (callback) {
            callback();
        }
    };
    auto wrappedSuccess = [] {
        auto callback = waitingSlot().onSuccess;
        waitingLogger.info(QStringLiteral("[PaymentWaitingManager] 支付成功，关闭等待层"));
        hide();
        if (callback) {
            waitingLogger.info(QStringLiteral("[PaymentWaitingManager] 调用外部成功回调"));
            callback();
        } else {
            waitingLogger.warning(QStringLiteral("[PaymentWaitingManager] 警告：外部回调为 null"));
        }
    };
    // The model has no parent; hide() is what deletes it. The ports are copied here, so a later
    // setPorts() takes effect from the next show().
    auto *model = new PaymentWaitingOverlayModel(filledPorts(), wrappedClose, wrappedSuccess, std::move(tradeNo));
    slot.model = model;
    if (qGuiApp) {
        // The model is the receiver, so Qt drops the connection when it is destroyed. Until then
        // an unmounted model ignores the signal.
        slot.appState = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, model,
                                         &PaymentWaitingOverlayModel::applicationStateChanged);
    }
    QQuickWindow *window = DialogService::instance().rootWindow();
    QQmlEngine *engine = window ? qmlEngine(window->contentItem()) : nullptr;
    if (window && !engine) {
        engine = qmlEngine(window);
    }
    // Without a window or an engine there is no view, but the model stays in the slot and still
    // takes steps, polls and calls back.
    if (!engine) {
        return;
    }
    QQmlComponent component(engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/PaymentWaitingOverlay.qml")));
    QObject *created = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}}, engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        qWarning().noquote() << "payment overlay could not be created:" << component.errorString();
        delete created;
        return;
    }
    // The parent item places the overlay in the scene, while the QObject parent ties its lifetime
    // to the window's content. The z value puts it above siblings with a lower one.
    item->setParentItem(window->contentItem());
    item->setParent(window->contentItem());
    item->setZ(1000);
    slot.view = item;
}

// Can be called repeatedly, and with nothing shown. It often runs inside a callback started by the
// model, so deletion is deferred with deleteLater(); the view is made invisible first because it
// would otherwise stay on screen until the event loop runs.
void PaymentWaitingManager::hide()
{
    WaitingSlot &slot = waitingSlot();
    if (slot.view) {
        slot.view->setVisible(false);
        slot.view->deleteLater();
    }
    if (slot.model) {
        slot.model->unmount();
        slot.model->deleteLater();
    }
    slot.view = nullptr;
    slot.model = nullptr;
    slot.onClose = nullptr;
    slot.onSuccess = nullptr;
}

void PaymentWaitingManager::updateStep(PaymentStep step)
{
    if (PaymentWaitingOverlayModel *model = waitingSlot().model) {
        model->updateStep(step);
    }
}

void PaymentWaitingManager::updateTradeNo(const QString &tradeNo)
{
    if (PaymentWaitingOverlayModel *model = waitingSlot().model) {
        model->updateTradeNo(tradeNo);
    }
}

PaymentWaitingOverlayModel *PaymentWaitingManager::current()
{
    return waitingSlot().model;
}

void PaymentWaitingManager::setPorts(PaymentWaitingPorts ports)
{
    waitingSlot().ports = std::move(ports);
}

// The hooks keep a plain pointer to the container, which must outlive them. The lambdas only start
// free coroutines and pass the pointer as an argument, so a suspended coroutine does not depend on
// the lambda object still existing.
PaymentWaitingPorts PaymentWaitingManager::defaultPorts(ProviderContainer &container)
{
    PaymentWaitingPorts ports;
    ProviderContainer *c = &container;
    ports.orderStatus = [c](QString tradeNo) { return panelOrderStatus(c, std::move(tradeNo)); };
    ports.cancelOrder = [c](QString tradeNo) { return panelCancelOrder(c, std::move(tradeNo)); };
    ports.refreshAfterPayment = [c] {
        launch(QStringLiteral("refresh after payment"),
               c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfoAfterPayment());
    };
    ports.confirmCancel = [] { return askCancelConfirmation(); };
    return ports;
}

} // namespace vesk::account
