/*
 * Turns the provider's order list into what the order history page shows, and starts refreshes and
 * payments from it. The model listens to the orders provider, keeps the latest async value in one
 * member, and derives the view name, error text and card rows from it on each read. Refreshing
 * invalidates the provider, and the new list arrives through the same listener. Work that suspends
 * relies on the shared alive flag to learn whether the page still exists.
 */
#include "ui/account/order/order_page_model.h"

#include "account/common/board_data_providers.h"
#include "account/features/auth/utils/board_error_text.h"
#include "common/app_localizations.h"
#include "common/display_caps.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "state/provider_settled.h"
#include "ui/account/order/continue_payment.h"

#include <stdexcept>

namespace vesk::account {

QString orderStatusLabel(std::optional<qint64> status)
{
    const AppLocalizations &l = appLocalizations();
    // A missing status becomes -1, which matches no case and so reads as unknown.
    switch (status.value_or(-1)) {
    case 0:
        return l.orderStatusPending();
    case 1:
        return l.orderStatusActivating();
    case 2:
        return l.orderStatusCancelled();
    case 3:
        return l.orderStatusCompleted();
    case 4:
        return l.orderStatusOffset();
    default:
        return l.orderStatusUnknown();
    }
}

// Code 2, cancelled, has no case of its own and shares the grey of unknown codes, so only its
// label sets it apart.
QString orderStatusColor(std::optional<qint64> status)
{
    switch (status.value_or(-1)) {
    case 0:
        return QStringLiteral("#FF9800");
    case 1:
        return QStringLiteral("#2196F3");
    case 3:
        return QStringLiteral("#4CAF50");
    case 4:
        return QStringLiteral("#9C27B0");
    default:
        return QStringLiteral("#9E9E9E");
    }
}

QString orderPeriodLabel(const std::optional<QString> &period)
{
    const AppLocalizations &l = appLocalizations();
    if (!period) {
        return l.periodUnknown();
    }
    const QString &p = *period;
    if (p == u"month_price") {
        return l.periodMonth();
    }
    if (p == u"quarter_price") {
        return l.periodQuarter();
    }
    if (p == u"half_year_price") {
        return l.periodHalfYear();
    }
    if (p == u"year_price") {
        return l.periodYear();
    }
    if (p == u"two_year_price") {
        return l.periodTwoYear();
    }
    if (p == u"three_year_price") {
        return l.periodThreeYear();
    }
    if (p == u"onetime_price") {
        return l.vuzuziOneTimePayment();
    }
    if (p == u"deposit") {
        return l.mineBalanceRecharge();
    }
    if (p == u"reset_price") {
        return l.resetPackage();
    }
    // Unlike a missing period, an unrecognised key stays visible, so a new kind of period still
    // shows something.
    return p;
}

QString orderAmountText(std::optional<double> cents)
{
    // The amount is a double, so the division keeps the fraction: 1250 becomes 12.5 before
    // formatting. A missing total reads as zero.
    return QStringLiteral("¥ ") + yuanText(cents.value_or(0) / 100);
}

QString orderCreatedText(const QDateTime &at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    // Month, day, hour and minute are padded to two digits, so 7 gives "07". The parts are read as
    // the value holds them, with no time zone conversion here.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QVariantMap orderCardFields(const boardsdk::OrderModel &order)
{
    const AppLocalizations &l = appLocalizations();
    QString title;
    // The deposit test comes first, so a recharge keeps its own title even if the order carries a
    // plan. A plan without a name falls back to the unknown title.
    if (order.period == QStringLiteral("deposit")) {
        title = l.mineBalanceRecharge();
    } else if (order.orderPlan && !order.orderPlan->name.isEmpty()) {
        title = order.orderPlan->name;
    } else {
        title = l.unknownPlan();
    }
    // A missing trade number becomes an empty string, which also turns canPay off. An order
    // without a status is not payable either, as an empty optional never equals 0.
    const QString tradeNo = order.tradeNo.value_or(QString());
    return {
        {QStringLiteral("title"), display::capLine(title)},
        {QStringLiteral("statusLabel"), orderStatusLabel(order.status)},
        {QStringLiteral("statusColor"), orderStatusColor(order.status)},
        {QStringLiteral("periodLabel"), orderPeriodLabel(order.period)},
        {QStringLiteral("amount"), orderAmountText(order.totalAmount)},
        {QStringLiteral("created"), order.createdAt ? orderCreatedText(*order.createdAt) : QString()},
        {QStringLiteral("tradeLine"), order.tradeNo ? l.orderNumberLabel() + tradeNo : QString()},
        {QStringLiteral("tradeNo"), tradeNo},
        {QStringLiteral("canPay"), order.status == 0 && !tradeNo.isEmpty()},
    };
}

namespace {

// The page's container: the application's. A page made where none is set (a preview over a stand-in model, whose
// default model is built before it is replaced) gets an empty one of its own, which shows the SDK's error.
ProviderContainer &orderPageContainer()
{
    try {
        return ProviderContainer::root();
    } catch (const std::logic_error &) {
        // Static, because models keep a pointer to the container; every model made this way shares
        // this one.
        static ProviderContainer detached;
        return detached;
    }
}

} // namespace

OrderPageModel::OrderPageModel(QObject *parent) : OrderPageModel(orderPageContainer(), parent) {}

OrderPageModel::OrderPageModel(ProviderContainer &c, QObject *parent) : QObject(parent), container(&c)
{
    // Watching keeps the list while the page is shown; it is dropped with the page and fetched anew next time.
    watching = container->listen(getOrdersProvider,
                                 [this](const AsyncValue<QList<boardsdk::OrderModel>> &next) {
                                     // Stored before the signal, because the properties bound to
                                     // it are computed from this member when they are read again.
                                     current = next;
                                     emit changed();
                                 },
                                 {.fireImmediately = true});
}

OrderPageModel::~OrderPageModel()
{
    *alive = false;
}

QString OrderPageModel::view() const
{
    // The error is tested first, so it wins even when the value also holds a list.
    if (current.hasError()) {
        return QStringLiteral("error");
    }
    const auto *orders = current.value();
    if (!orders) {
        return QStringLiteral("loading");
    }
    return orders->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString OrderPageModel::error() const
{
    if (!current.hasError()) {
        return {};
    }
    return boardErrorTextForUser(current.error());
}

// Rows keep the list's order and the cap cuts only the end, so a row number on screen is also the
// index that orderAt uses.
QVariantList OrderPageModel::orders() const
{
    QVariantList out;
    if (const auto *orders = current.value()) {
        for (const boardsdk::OrderModel &order : *orders) {
            if (out.size() == display::kMaxRows) {
                break;
            }
            out.append(orderCardFields(order));
        }
    }
    return out;
}

void OrderPageModel::refresh()
{
    launch(QStringLiteral("order history refresh"), doRefresh());
}

// The flag and the container pointer are copied to locals because the model may be destroyed
// during the wait. The runs are counted, not flagged: with two overlapping refreshes the count
// goes from 2 to 1 when the first ends, and the icon keeps turning.
Task<void> OrderPageModel::doRefresh()
{
    const std::shared_ptr<bool> living = alive;
    ProviderContainer *c = container;
    ++refreshRuns;
    emit refreshingChanged();
    c->invalidate(getOrdersProvider);
    try {
        (void)co_await awaitSettled(*c, getOrdersProvider);
    } catch (...) {
        // The error view shows the failure.
    }
    // Past the wait, members may be touched only after this check. The local copy keeps the flag
    // itself readable after the model is gone.
    if (!*living) {
        co_return;
    }
    --refreshRuns;
    emit refreshingChanged();
}

// The pointer leads into the current list and is valid only until the next update replaces it.
// Rows out of range give null.
const boardsdk::OrderModel *OrderPageModel::orderAt(int row) const
{
    const auto *orders = current.value();
    if (!orders || row < 0 || row >= orders->size()) {
        return nullptr;
    }
    return &(*orders)[row];
}

void OrderPageModel::pay(int row)
{
    launch(QStringLiteral("continue payment"), payRow(row));
}

Task<void> OrderPageModel::payRow(int row)
{
    const boardsdk::OrderModel *order = orderAt(row);
    // Repeats the canPay condition, since the list may have changed after the card was drawn.
    if (!order || order->status != 0 || !order->tradeNo || order->tradeNo->isEmpty()) {
        co_return;
    }
    // Everything needed is copied out before the wait, because a refresh during the payment would
    // leave the order pointer dangling.
    const QString tradeNo = *order->tradeNo;
    const std::optional<qint64> paymentId = order->paymentId;
    // Cents become yuan here. A missing total gives 0, and with that continuePayment does not open
    // the method selector.
    const double amount = order->totalAmount.value_or(0) / 100;
    const std::weak_ptr<bool> page = alive;
    Task<void> running = continuePayment(*container, page, tradeNo, paymentId, amount);
    co_await running;
}

} // namespace vesk::account
