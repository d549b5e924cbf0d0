/*
 * Drives orders and checkout through the board SDK and publishes the results to the state
 * providers defined at the end. build() ties the data to the sign-in state: signing in loads
 * orders and payment methods, signing out empties them. createOrder() first has
 * cancelPendingOrders() clear earlier unpaid orders, then creates the new one and reloads the
 * pending list. submitPayment() checks out a trade number and, when the answer may have been lost,
 * asks the panel for the order's status. The operations need a signed-in user and call ensureSdk()
 * before they use the SDK.
 */
#include "account/features/payment/board_payment_provider.h"

#include "account/common/board_data_providers.h"
#include "account/common/board_notification.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/provider_settled.h"

#include <QElapsedTimer>

#include <algorithm>

namespace vesk::account {
namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const FileLogger paymentLogger(QStringLiteral("board_payment_provider"));

QString paymentErrorText(std::exception_ptr error)
{
    return describeError(error);
}

// Rethrows the stored exception to learn its type: a NetworkException counts at once, anything
// else is judged by the words in its text. submitPayment() uses the answer to decide whether an
// order lookup is worthwhile.
bool isTransportFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::NetworkException &) {
        return true;
    } catch (...) {
        return looksLikeTransportFailure(describeError(error));
    }
}

} // namespace

// The listener handles later changes of the sign-in state, while the read below it covers a
// session that already exists when the provider is built. Selecting isAuthenticated keeps other
// changes of the auth state from triggering loads or clearing.
BoardPaymentState BoardPaymentNotifier::build()
{
    ref().listen(boardUserAuthProvider.select([](const UserAuthState &s) { return s.isAuthenticated; }),
                 [this](const bool *previous, const bool &next) {
                     paymentLogger.info(QStringLiteral("📋 [Payment] 👤 认证状态变化: ") +
                                        (previous ? flagText(*previous) : QStringLiteral("null")) +
                                        QStringLiteral(" -> ") + flagText(next));
                     if (!next) {
                         paymentLogger.warning(QStringLiteral("📋 [Payment] 🚪 用户已登出，清空支付数据"));
                         // Empties the orders, the methods and the checkout state, so nothing of
                         // the former user stays on display.
                         clearPaymentData();
                     } else if (!previous || !*previous) {
                         paymentLogger.info(QStringLiteral("📋 [Payment] 🎯 用户刚登录，触发初始数据加载"));
                         launch(QStringLiteral("payment initial load"), loadInitialData());
                     }
                 });
    if (ref().read(boardUserAuthProvider).isAuthenticated) {
        paymentLogger.info(QStringLiteral("📋 [Payment] 🚀 Provider 初始化时用户已认证，触发初始数据加载"));
        // Not during the build: the loads write other providers.
        singleShot(std::chrono::milliseconds(0), nullptr, [this, living = std::weak_ptr<bool>(alive)] {
            // The weak pointer expires when the notifier, the owner of alive, is destroyed; the
            // callback then leaves without using this.
            if (!living.expired()) {
                launch(QStringLiteral("payment initial load"), loadInitialData());
            }
        });
    }
    return {};
}

bool BoardPaymentNotifier::signedIn()
{
    return ref().read(boardUserAuthProvider).isAuthenticated;
}

// Works on a copy of the current UIState, so its other fields survive. The error defaults to none,
// which means that a plain setUi(true) or setUi(false) also wipes an earlier error text.
void BoardPaymentNotifier::setUi(bool loading, std::optional<QString> error)
{
    auto &ui = ref().read(userUIStateProvider.notifier());
    UIState next = ui.state();
    next.isLoading = loading;
    next.errorMessage = std::move(error);
    ui.setState(next);
}

void BoardPaymentNotifier::clearPaymentData()
{
    ref().read(pendingOrdersProvider.notifier()).setState({});
    ref().read(paymentMethodsProvider.notifier()).setState({});
    ref().read(paymentProcessStateProvider.notifier()).setState({});
}

Task<void> BoardPaymentNotifier::loadInitialData()
{
    paymentLogger.info(QStringLiteral("📋 [Payment] 初始数据加载, 已认证=") + flagText(signedIn()));
    // Checked again here because the start may be deferred, and the user can have signed out in
    // the meantime.
    if (!signedIn()) {
        paymentLogger.warning(QStringLiteral("📋 [Payment] 用户未认证，跳过初始数据加载"));
        co_return;
    }
    try {
        paymentLogger.info(QStringLiteral("📋 [Payment] 并行加载：待支付订单 + 支付方式"));
        // Each load catches its own failures and writes its own provider, so a failed order
        // request does not keep the payment methods from arriving.
        Task<void> orders = loadPendingOrders();
        Task<void> methods = loadPaymentMethods();
        co_await orders;
        co_await methods;
        paymentLogger.info(QStringLiteral("📋 [Payment] ✅ 初始数据加载完成"));
    } catch (...) {
        paymentLogger.error(QStringLiteral("📋 [Payment] ❌ 初始数据加载失败: ") +
                            paymentErrorText(std::current_exception()));
    }
}

// Runs in a fixed order: earlier pending orders are dealt with first, and only then is the new one
// requested. Failures are caught here, so the caller sees an empty result and never the exception
// from the panel.
Task<std::optional<QString>> BoardPaymentNotifier::createOrder(qint64 planId, QString period,
                                                               std::optional<QString> couponCode,
                                                               std::optional<qint64> depositAmount,
                                                               ConfirmCancelRecent confirmCancelRecent)
{
    if (!signedIn()) {
        setUi(false, QStringLiteral("请先登录"));
        co_return std::nullopt;
    }
    setUi(true);
    try {
        auto &auth = ref().read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        // The log tells only whether a coupon was given, not its code.
        paymentLogger.info(
            QStringLiteral("创建订单: planId=%1, period=%2, coupon=%3")
                .arg(planId)
                .arg(period, couponCode && !couponCode->isEmpty() ? QStringLiteral("set") : QStringLiteral("none")));
        // Zero or more lets the creation go on, even if single cancellations failed. With two
        // stale orders cancelled and one recent order kept, the result is -1 and no order is
        // created. An exception ends in the handler below.
        const int cancelled = co_await cancelPendingOrders(std::move(confirmCancelRecent));
        if (cancelled < 0) {
            setUi(false, QString::fromLatin1(pendingOrderKeptMarker));
            co_return std::nullopt;
        }
        const auto orders = auth.sdk().order();
        // An empty coupon is turned into none, so the panel is not asked to apply an empty code.
        const std::optional<QString> coupon =
            couponCode && !couponCode->isEmpty() ? couponCode : std::optional<QString>{};
        const QString tradeNo = co_await orders->createOrder(planId, period, coupon, depositAmount);
        // An answer without a trade number counts as a failure, since checkout needs one.
        if (tradeNo.isEmpty()) {
            setUi(false, QStringLiteral("创建订单失败"));
            co_return std::nullopt;
        }
        ref().read(paymentProcessStateProvider.notifier()).setState(PaymentProcessState{false, tradeNo});
        setUi(false);
        // This reload handles its own errors, so a failure here does not turn the order that now
        // exists into a failed creation.
        co_await loadPendingOrders();
        paymentLogger.info(QStringLiteral("订单创建成功: tradeNo=") + tradeNo);
        co_await sleepFor(std::chrono::seconds(1));
        co_return tradeNo;
    } catch (...) {
        const QString text = paymentErrorText(std::current_exception());
        paymentLogger.error(QStringLiteral("创建订单失败: ") + text);
        setUi(false, text);
        co_return std::nullopt;
    }
}

// A deposit is an order with plan id 0, the period "deposit" and the amount in cents.
// recentPendingOrderText() recognises it by that same period, so the two strings must stay equal.
Task<std::optional<QString>> BoardPaymentNotifier::createDepositOrder(qint64 amountCents,
                                                                      ConfirmCancelRecent confirmCancelRecent)
{
    co_return co_await createOrder(0, QStringLiteral("deposit"), std::nullopt, amountCents,
                                   std::move(confirmCancelRecent));
}

// Fetches the orders, splits the pending ones by age, cancels the stale ones without asking and
// the recent ones only after confirmation. When nobody is signed in it returns 0, not -1, and the
// error text is the only sign.
Task<int> BoardPaymentNotifier::cancelPendingOrders(ConfirmCancelRecent confirmCancelRecent)
{
    if (!signedIn()) {
        setUi(false, QStringLiteral("请先登录"));
        co_return 0;
    }
    setUi(true);
    QElapsedTimer watch;
    watch.start();
    QList<DomainOrder> toCancel;
    bool declined = false;
    int ok = 0;
    int failed = 0;
    try {
        auto &auth = ref().read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        const auto api = auth.sdk().order();
        const QList<boardsdk::OrderModel> fetched = co_await api->getOrders();
        // One moment serves both the mapping and the split. An order without a creation time is
        // mapped to now, so its age is 0 and it falls among the recent ones, which need the user's
        // consent.
        const QDateTime now = Clock::instance().now();
        QList<DomainOrder> orders;
        for (const auto &order : fetched) {
            orders.append(mapOrder(order, now));
        }
        const auto split = splitPendingOrdersForAutoCancel(orders, now);
        toCancel = split.first;
        const QList<DomainOrder> recent = split.second;
        if (!recent.isEmpty()) {
            // Without a callback the answer stays false, so recent orders are kept and the method
            // returns -1.
            bool cancelRecent = false;
            if (confirmCancelRecent) {
                cancelRecent = co_await confirmCancelRecent(recent);
            }
            if (cancelRecent) {
                toCancel.append(recent);
            } else {
                paymentLogger.info(
                    QStringLiteral("保留 %1 笔最近的待支付订单(用户可能已付款、回调未到)").arg(recent.size()));
                // Only remembered for the return value: the stale orders are still cancelled
                // below.
                declined = true;
            }
        }
        const auto activating = std::count_if(orders.begin(), orders.end(),
                                              [](const DomainOrder &o) { return o.status == OrderStatus::processing; });
        // Orders in processing are never in toCancel, because the split takes pending ones only.
        // The user is told about them and the run goes on.
        if (activating > 0) {
            paymentLogger.warning(
                QStringLiteral("存在 %1 笔开通中的订单，无法取消，但会阻止创建新订单").arg(activating));
            BoardNotification::showError(appLocalizations().orderActivatingRetryLater());
        }
        bool first = true;
        for (const DomainOrder &order : toCancel) {
            // There is nothing to send to the panel without a trade number; such an order counts
            // neither as cancelled nor as failed.
            if (order.tradeNo.isEmpty()) {
                continue;
            }
            // The pause lies between requests, not before the first: three orders mean two pauses,
            // 300 ms in all.
            if (!first) {
                co_await sleepFor(std::chrono::milliseconds(150));
            }
            first = false;
            // Caught per order, so one failure does not stop the rest. An answer of false and an
            // exception both count as failed.
            try {
                if (co_await api->cancelOrder(order.tradeNo)) {
                    ++ok;
                } else {
                    ++failed;
                    paymentLogger.warning(QStringLiteral("取消订单返回 false: ") + order.tradeNo);
                }
            } catch (...) {
                ++failed;
                paymentLogger.warning(QStringLiteral("取消订单失败: ") + order.tradeNo + QStringLiteral(", 错误: ") +
                                      paymentErrorText(std::current_exception()));
            }
        }
        setUi(false);
        paymentLogger.info(
            QStringLiteral("取消订单完成，成功=%1, 失败=%2, 本轮请求数=%3(getOrders+cancel×%4), 耗时=%5ms")
                .arg(ok)
                .arg(failed)
                .arg(toCancel.size() + 1)
                .arg(toCancel.size())
                .arg(watch.elapsed()));
    } catch (...) {
        // Kept in a variable so that the same exception can be passed on after the UI state is
        // set; createOrder() catches it and reports the text.
        const std::exception_ptr error = std::current_exception();
        paymentLogger.warning(QStringLiteral("取消订单失败(耗时=%1ms): ").arg(watch.elapsed()) +
                              paymentErrorText(error));
        setUi(false, paymentErrorText(error));
        std::rethrow_exception(error);
    }
    if (failed > 0) {
        BoardNotification::showError(
            appLocalizations().cancelOrdersPartialFailed(QString::number(failed), QString::number(toCancel.size())));
    }
    // A kept recent order outweighs the count: even with ok at 2, the caller gets -1.
    co_return declined ? -1 : ok;
}

// Replaces the whole pending list with what the panel returns. Unlike loadPaymentMethods(), a
// failure empties the list, so after an error no outdated order is offered for payment.
Task<void> BoardPaymentNotifier::loadPendingOrders()
{
    if (!signedIn()) {
        ref().read(pendingOrdersProvider.notifier()).setState({});
        co_return;
    }
    try {
        setUi(true);
        auto &auth = ref().read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        paymentLogger.info(QStringLiteral("加载待支付订单..."));
        const auto api = auth.sdk().order();
        const QList<boardsdk::OrderModel> fetched = co_await api->getOrders();
        const QDateTime now = Clock::instance().now();
        QList<DomainOrder> pending;
        for (const auto &order : fetched) {
            DomainOrder mapped = mapOrder(order, now);
            // Both statuses are unfinished; canceled, completed and discounted orders are left
            // out.
            if (mapped.status == OrderStatus::pending || mapped.status == OrderStatus::processing) {
                pending.append(std::move(mapped));
            }
        }
        // Read before the move, after which the list's size could no longer be relied on.
        const auto count = pending.size();
        ref().read(pendingOrdersProvider.notifier()).setState(std::move(pending));
        setUi(false);
        paymentLogger.info(QStringLiteral("待支付订单加载成功，共 %1 个").arg(count));
    } catch (...) {
        const QString text = paymentErrorText(std::current_exception());
        paymentLogger.error(QStringLiteral("加载待支付订单失败: ") + text);
        setUi(false, text);
        ref().read(pendingOrdersProvider.notifier()).setState({});
    }
}

// Leaves the loading flag alone unless it fails, and a failure keeps the methods loaded before.
// Only a missing sign-in empties the list.
Task<void> BoardPaymentNotifier::loadPaymentMethods()
{
    const bool authenticated = signedIn();
    paymentLogger.info(QStringLiteral("📋 [Payment] 开始加载支付方式, 已认证=") + flagText(authenticated));
    if (!authenticated) {
        paymentLogger.warning(QStringLiteral("📋 [Payment] 用户未认证，清空支付方式列表"));
        ref().read(paymentMethodsProvider.notifier()).setState({});
        co_return;
    }
    try {
        auto &auth = ref().read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        // Asked afresh every time: fees and availability change on the panel.
        ProviderContainer &container = ref().container();
        container.invalidate(getPaymentMethodsProvider);
        const QList<boardsdk::PaymentMethodModel> fetched = co_await awaitSettled(container, getPaymentMethodsProvider);
        paymentLogger.info(QStringLiteral("📋 [Payment] 面板返回 %1 个支付方式").arg(fetched.size()));
        QList<DomainPaymentMethod> mapped;
        for (const auto &method : fetched) {
            paymentLogger.info(QStringLiteral("📋 [Payment]   - %1 (id=%2, payment=%3)")
                                   .arg(method.name, method.id, method.paymentMethod));
            mapped.append(mapPaymentMethod(method));
        }
        const auto count = mapped.size();
        // Passed as a copy, because the log loop below still reads the list.
        ref().read(paymentMethodsProvider.notifier()).setState(mapped);
        paymentLogger.info(QStringLiteral("📋 [Payment] ✅ 支付方式加载成功，共 %1 个").arg(count));
        for (const DomainPaymentMethod &method : mapped) {
            paymentLogger.info(
                QStringLiteral("📋 [Payment]   · %1 (id=%2)").arg(method.name, paymentMethodIdText(method)));
        }
    } catch (...) {
        const QString text = paymentErrorText(std::current_exception());
        paymentLogger.error(QStringLiteral("📋 [Payment] ❌ 加载支付方式失败: ") + text);
        setUi(false, text);
    }
}

// Success, refusal and a lost answer take separate ways out: a mapped result, the rethrown
// failure, or a paid result once the order's status confirms it.
Task<std::optional<PaymentResult>> BoardPaymentNotifier::submitPayment(QString methodId, QString tradeNo)
{
    if (!signedIn()) {
        setUi(false, QStringLiteral("请先登录"));
        co_return std::nullopt;
    }
    auto &process = ref().read(paymentProcessStateProvider.notifier());
    // No suspension lies between this check and setting the flag below, so a second tap during a
    // checkout finds it set and returns none.
    if (process.state().isProcessing) {
        paymentLogger.warning(QStringLiteral("提交支付: 已有 checkout 在飞,忽略重复提交 tradeNo=") + tradeNo);
        co_return std::nullopt;
    }
    process.setState(PaymentProcessState{true, std::nullopt});
    // Carries the exception out of the handler, because C++ does not allow co_await inside a catch
    // block and the lookup below has to wait.
    std::exception_ptr failure;
    try {
        auto &auth = ref().read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        paymentLogger.info(QStringLiteral("提交支付: tradeNo=") + tradeNo + QStringLiteral(", method=") + methodId);
        const auto api = auth.sdk().order();
        const boardsdk::PaymentResultModel answer = co_await api->checkoutOrder(tradeNo, methodId);
        // Resets the checkout state before the mapping and the reload, so a new attempt is not
        // held up by either.
        ref().read(paymentProcessStateProvider.notifier()).setState(PaymentProcessState{});
        // Throws when the panel refused the payment, which leads to the handler below just like a
        // failed request.
        const PaymentResult result = mapPaymentResult(answer);
        co_await loadPendingOrders();
        paymentLogger.info(QStringLiteral("支付提交成功，type=%1").arg(result.type));
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = paymentErrorText(failure);
    paymentLogger.error(QStringLiteral("支付提交失败: ") + text);
    ref().read(paymentProcessStateProvider.notifier()).setState(PaymentProcessState{});
    if (isTransportFailure(failure)) {
        // The answer may have been lost after the panel took the payment (a balance payment settles at once).
        try {
            auto &auth = ref().read(boardUserAuthProvider.notifier());
            const auto api = auth.sdk().order();
            const boardsdk::OrderModel order = co_await api->getOrder(tradeNo);
            // A missing status becomes -1, which matches neither paid code.
            const qint64 status = order.status.value_or(-1);
            // orderStatusFromCode() maps 1 to processing and 3 to completed. Any other status,
            // such as 0 for a pending order, falls through to the original failure.
            if (status == 1 || status == 3) {
                paymentLogger.warning(
                    QStringLiteral("支付提交超时但订单已是状态 %1,按已支付处理 tradeNo=").arg(status) + tradeNo);
                co_await loadPendingOrders();
                // The same value that mapPaymentResult() gives for an outcome with no URL to open,
                // so callers need no separate case.
                co_return PaymentResult{-1, QVariant(true)};
            }
        } catch (...) {
            // A failed lookup is only logged; the caller still receives the checkout's own
            // exception.
            paymentLogger.warning(QStringLiteral("超时后回查订单状态失败: ") +
                                  paymentErrorText(std::current_exception()));
        }
    }
    setUi(false, text);
    std::rethrow_exception(failure);
}

const StateProvider<QList<DomainOrder>> pendingOrdersProvider{QList<DomainOrder>{}};

const StateProvider<QList<DomainPaymentMethod>> paymentMethodsProvider{QList<DomainPaymentMethod>{}};

const StateProvider<PaymentProcessState> paymentProcessStateProvider{PaymentProcessState{}};

const Provider<QList<DomainPaymentMethod>> boardAvailablePaymentMethodsProvider{
    [](Ref &ref) { return ref.watch(paymentMethodsProvider); }, Lifetime::KeepAlive};

// Kept alive, so the sign-in listener from build() goes on working while no page uses the
// provider.
const NotifierProvider<BoardPaymentNotifier> boardPaymentProvider{Lifetime::KeepAlive};

} // namespace vesk::account
