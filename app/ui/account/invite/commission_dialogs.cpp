/*
 * Runs the two dialogs that move commission out: it checks what was typed, sends the request
 * through replaceable hooks and tells the user the outcome. A show function keeps the model in its
 * own coroutine frame, hands it to the QML dialog and waits until that closes. Confirming starts a
 * coroutine that validates the input and passes the request to a shared runner, which takes the
 * phase from idle to busy and then to done or back to idle. Answers can arrive after the dialog is
 * gone, so the coroutines hold a shared flag and test it before touching the model again.
 */
#include "ui/account/invite/commission_dialogs.h"

#include "account/common/board_notification.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/invite/invite_provider.h"
#include "account/features/payment/payment_models.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "common/error_humanizer.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/provider_container.h"

#include <QUrl>
#include <QVariantMap>

#include <cmath>

namespace vesk::account {
namespace {

// A function-local static is built on first use, so the hooks do not depend on the order of static
// initialisation. They stay empty until setCommissionDialogPorts fills them.
CommissionDialogPorts &storedCommissionPorts()
{
    static CommissionDialogPorts ports;
    return ports;
}

InviteNotifier &rootInviteNotifier()
{
    return ProviderContainer::root().read(inviteProvider.notifier());
}

// Fills the gaps in a copy, so the stored hooks stay as they were set and a replacement may cover
// just some of them. The defaults look up the root container when they are called, not when they
// are built here.
CommissionDialogPorts commissionPorts()
{
    CommissionDialogPorts ports = storedCommissionPorts();
    if (!ports.transfer) {
        ports.transfer = [](double yuan) { return rootInviteNotifier().transferCommission(yuan); };
    }
    if (!ports.withdraw) {
        ports.withdraw = [](QString account, QString method) {
            return rootInviteNotifier().withdrawCommission(std::move(account), std::move(method));
        };
    }
    if (!ports.available) {
        ports.available = [] { return ProviderContainer::root().read(inviteProvider).availableCommission(); };
    }
    if (!ports.lastError) {
        ports.lastError = [] { return ProviderContainer::root().read(inviteProvider).errorMessage; };
    }
    if (!ports.withdrawMethods) {
        // This lambda is itself a coroutine and captures nothing, so its frame does not depend on
        // a closure that may be gone when the reply arrives.
        ports.withdrawMethods = []() -> Task<QStringList> {
            auto &auth = ProviderContainer::root().read(boardUserAuthProvider.notifier());
            // The HTTP service is fetched only after ensureSdk has finished. Without a service the
            // list is empty, which makes the withdrawal dialog keep its built-in methods.
            co_await auth.ensureSdk();
            const std::shared_ptr<boardsdk::HttpService> http = auth.sdk().httpService();
            if (!http) {
                co_return QStringList();
            }
            const Json reply = co_await http->getRequest(QStringLiteral("/user/comm/config"));
            co_return withdrawMethodsFrom(reply);
        };
    }
    if (!ports.showSuccess) {
        ports.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!ports.showError) {
        ports.showError = [](const QString &text) { BoardNotification::showError(text); };
    }
    return ports;
}

// A failure shown to the user: humanised, with hosts, addresses and tokens left out.
QString commissionUserText(const QString &raw)
{
    return scrubForUser(humanizeError(raw));
}

// The dialog gets the model as a bare pointer, so the model must live until this finishes; both
// callers keep it in their own frame across the await.
Task<void> showCommissionDialog(const char *qml, CommissionDialogModel *model)
{
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}};
    auto showing = DialogService::instance().showCommonDialog(QUrl(QString::fromLatin1(qml)), properties, true);
    (void)co_await showing;
    // Clears the flag once the dialog has closed, so a request still running or a pending close
    // timer shows nothing more.
    model->dismissed();
}

} // namespace

void setCommissionDialogPorts(CommissionDialogPorts ports)
{
    storedCommissionPorts() = std::move(ports);
}

std::optional<qint64> commissionCents(const QString &text)
{
    bool ok = false;
    const double yuan = text.trimmed().toDouble(&ok);
    // Beyond a trillion yuan no commission exists; such a number would not fit in cents.
    if (!ok || !std::isfinite(yuan) || yuan <= 0 || yuan > 1e12) {
        return std::nullopt;
    }
    // The limit above keeps the product at or below 1e14, well inside qint64, so the rounding
    // cannot overflow.
    const qint64 cents = std::llround(yuan * 100);
    return cents >= 1 ? std::optional<qint64>(cents) : std::nullopt;
}

// The available hook is called right here without a test for emptiness, so hooks passed in
// directly must include it; commissionPorts supplies it otherwise.
CommissionDialogModel::CommissionDialogModel(CommissionDialogPorts given, QObject *parent)
    : QObject(parent), ports(std::move(given))
{
    maxYuan = ports.available();
}

CommissionDialogModel::~CommissionDialogModel()
{
    *alive = false;
}

QString CommissionDialogModel::phase() const
{
    switch (current) {
    case Phase::busy:
        return QStringLiteral("busy");
    case Phase::done:
        return QStringLiteral("done");
    case Phase::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString CommissionDialogModel::availableText() const
{
    return yuanText(maxYuan);
}

void CommissionDialogModel::dismissed()
{
    *alive = false;
}

// The signal comes last, because the status text combines the phase and the amount and must see
// both new values.
void CommissionDialogModel::setPhase(Phase next)
{
    current = next;
    // Every redraw reads the figure afresh, as the dialog is built from the current invite state.
    maxYuan = ports.available();
    emit changed();
}

void CommissionDialogModel::closeLaterAndSay(QString notice)
{
    // A weak pointer is enough here: if the model and every running request have let go of the
    // flag, lock gives null and the timer does nothing.
    const std::weak_ptr<bool> shown = alive;
    const auto say = ports.showSuccess;
    singleShot(closeDelay, this, [this, shown, say, notice] {
        const std::shared_ptr<bool> living = shown.lock();
        if (!living || !*living) {
            return;
        }
        *living = false;
        emit closeRequested();
        say(notice);
    });
}

// Callers check the idle phase first; this function does not. The request and both texts are taken
// by value, so they live in the coroutine frame for as long as the request runs.
Task<void> CommissionDialogModel::runRequest(Request request, QString success, FailureText failureText)
{
    const std::shared_ptr<bool> shown = alive;
    const CommissionDialogPorts p = ports;
    setPhase(Phase::busy);
    std::optional<QString> thrown;
    bool done = false;
    try {
        // The request is started inside the try, so an error thrown before its first suspension is
        // handled like a later one.
        Task<bool> asking = request();
        done = co_await asking;
    } catch (...) {
        thrown = describeError(std::current_exception());
    }
    // A dialog closed meanwhile shows nothing late.
    if (!*shown) {
        co_return;
    }
    // False without an exception means the request was refused. The failure text then gets no
    // thrown error and falls back on the recorded one.
    const bool succeeded = done && !thrown;
    setPhase(succeeded ? Phase::done : Phase::idle);
    if (succeeded) {
        closeLaterAndSay(success);
    } else {
        p.showError(failureText(thrown));
    }
}

// ---- transfer ----

TransferDialogModel::TransferDialogModel(QObject *parent) : TransferDialogModel(commissionPorts(), parent) {}

TransferDialogModel::TransferDialogModel(CommissionDialogPorts p, QObject *parent)
    : CommissionDialogModel(std::move(p), parent)
{
}

QString TransferDialogModel::statusText() const
{
    const auto l = AppLocalizations::current();
    switch (current) {
    case Phase::done:
        return l->transferSuccess();
    case Phase::busy:
        return l->transferring();
    case Phase::idle:
        break;
    }
    return l->maxTransferable(yuanText(maxYuan));
}

void TransferDialogModel::confirm(const QString &input)
{
    launch(QStringLiteral("commission transfer"), performTransfer(input));
}

Task<void> TransferDialogModel::performTransfer(QString input)
{
    // Busy and done both turn a second confirm away, so a double click cannot send the amount
    // twice, nor can a click during the delay before closing.
    if (current != Phase::idle) {
        co_return;
    }
    const auto l = AppLocalizations::current();
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        ports.showError(l->enterTransferAmountError());
        co_return;
    }
    // Rounding to cents matters on both sides of the limit check: 0.29 times 100 is
    // 28.999999999999996 as a double, and only rounding makes it 29, so that the full amount can
    // be moved.
    const std::optional<qint64> cents = commissionCents(text);
    if (!cents) {
        ports.showError(l->invalidTransferAmount());
        co_return;
    }
    // Compared in whole cents: the figure and the request are both amounts of money.
    if (*cents > std::llround(maxYuan * 100)) {
        ports.showError(l->transferAmountExceeded(yuanText(maxYuan)));
        co_return;
    }
    // The rounded amount is sent, not the typed one: "10.004" becomes 1000 cents and goes out as
    // 10.
    const double yuan = double(*cents) / 100;
    const CommissionDialogPorts p = ports;
    const Request request = [p, yuan] { return p.transfer(yuan); };
    // The reason is the thrown error, else the invite state's last error, else the general text.
    // It captures the hooks by copy and does not use the model.
    const FailureText failureText = [p, l](const std::optional<QString> &thrown) {
        return l->transferFailed(commissionUserText(thrown.value_or(p.lastError().value_or(l->submitFailed()))));
    };
    const QString success = l->transferSuccessMsg(yuanText(yuan));
    co_await runRequest(request, success, failureText);
}

// ---- withdrawal ----

WithdrawDialogModel::WithdrawDialogModel(QObject *parent) : WithdrawDialogModel(commissionPorts(), parent) {}

// No method is preselected, so a withdrawal is refused until the user picks one.
WithdrawDialogModel::WithdrawDialogModel(CommissionDialogPorts p, QObject *parent)
    : CommissionDialogModel(std::move(p), parent),
      methodList{QStringLiteral("支付宝"), QStringLiteral("USDT"), QStringLiteral("Paypal")}
{
}

QString WithdrawDialogModel::statusText() const
{
    const auto l = AppLocalizations::current();
    switch (current) {
    case Phase::done:
        return l->withdrawSubmitted();
    case Phase::busy:
        return l->submitting();
    case Phase::idle:
        break;
    }
    return l->withdrawableAmountLabel() + QStringLiteral("\uFF1A¥") + yuanText(maxYuan);
}

// Gives -1 when nothing is chosen. The choice is kept as text and its row looked up afresh, so it
// stays right when the list is replaced.
int WithdrawDialogModel::selectedIndex() const
{
    return selected ? static_cast<int>(methodList.indexOf(*selected)) : -1;
}

// An index outside the list is ignored and the earlier choice stays.
void WithdrawDialogModel::selectMethod(int index)
{
    if (index >= 0 && index < methodList.size()) {
        selected = methodList[index];
        emit changed();
    }
}

Task<void> WithdrawDialogModel::loadWithdrawMethods()
{
    const std::shared_ptr<bool> shown = alive;
    const CommissionDialogPorts p = ports;
    QStringList loaded;
    try {
        loaded = co_await p.withdrawMethods();
    } catch (...) {
        // The built-in methods stay; the user can still ask for a withdrawal.
        loaded.clear();
    }
    if (loaded.isEmpty() || !*shown) {
        co_return;
    }
    // A choice that is still offered survives a new order: with "USDT" chosen at row 1, a list
    // that starts with "USDT" moves the selection to row 0.
    methodList = loaded;
    // A choice the panel does not offer would be refused by its staff: it is dropped, not sent.
    if (selected && !methodList.contains(*selected)) {
        selected.reset();
    }
    emit changed();
}

void WithdrawDialogModel::submit(const QString &account)
{
    launch(QStringLiteral("commission withdrawal"), performWithdraw(account));
}

Task<void> WithdrawDialogModel::performWithdraw(QString account)
{
    if (current != Phase::idle) {
        co_return;
    }
    const auto l = AppLocalizations::current();
    if (!selected || selected->isEmpty()) {
        ports.showError(l->selectWithdrawMethod());
        co_return;
    }
    const QString trimmed = account.trimmed();
    if (trimmed.isEmpty()) {
        ports.showError(l->withdrawAccountRequired());
        co_return;
    }
    const CommissionDialogPorts p = ports;
    // Copied, because the choice can change or be dropped by loadWithdrawMethods while the request
    // runs.
    const QString method = *selected;
    const Request request = [p, trimmed, method] { return p.withdraw(trimmed, method); };
    // Unlike the transfer text, this one also treats an empty reason as missing and then shows the
    // general failure alone.
    const FailureText failureText = [p, l](const std::optional<QString> &thrown) {
        const std::optional<QString> reason = thrown ? thrown : p.lastError();
        return reason && !reason->isEmpty() ? l->submitFailedReason(commissionUserText(*reason)) : l->submitFailed();
    };
    const QString success = l->withdrawSubmittedPendingReview();
    co_await runRequest(request, success, failureText);
}

Task<void> showTransferDialog()
{
    TransferDialogModel model;
    co_await showCommissionDialog("qrc:/qt/qml/Vesk/ui/account/invite/TransferDialog.qml", &model);
}

Task<void> showWithdrawDialog()
{
    WithdrawDialogModel model;
    // The methods load beside the dialog, which need not wait for them. The loader tests the flag
    // after its await, so it leaves the model alone if this frame has ended by then.
    launch(QStringLiteral("withdraw methods"), model.loadWithdrawMethods());
    co_await showCommissionDialog("qrc:/qt/qml/Vesk/ui/account/invite/WithdrawDialog.qml", &model);
}

} // namespace vesk::account
