/*
 * Checks the commission transfer and withdrawal dialogs at three levels: the amount parser alone,
 * the dialog models over recorded ports, and both dialogs opened from QML in a window. A model
 * test passes the user's text to a perform method, which validates it, calls a port and reports
 * through the phase, the status text and the success or error notice. The fixture's fields supply
 * the ports' answers when they are called, so a test sets them first and then reads the recorded
 * requests and notices. A success closes the dialog only after a delay, which the tests pass on a
 * virtual clock.
 */
#include "ui/account/invite/commission_dialogs.h"

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

namespace vesk::account {
namespace {

// The result is rounded to the nearest cent: 12.505 gives 1250.5 cents and so 1251, while 0.001 is
// a tenth of a cent, rounds to nothing and is refused like 0. Surrounding spaces are accepted, and
// so is exponent form, where 1e3 is 100000 cents. 1e300 is a finite number but far too large for a
// qint64.
TEST(CommissionAmount, CheckedInWholeCents)
{
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"12.5", 1250},     {" 0.01 ", 1},        {"12.505", 1251},      {"0", std::nullopt},
        {"-3", std::nullopt}, {"abc", std::nullopt}, {"0.001", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e300", std::nullopt}, {"", std::nullopt},   {"1e3", 100000},
    };
    for (const auto &[text, cents] : cases) {
        EXPECT_EQ(commissionCents(QString::fromLatin1(text)), cents) << text;
    }
}

// The dialogs' models with recorded ports, in English, on virtual time.
class CommissionDialogTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }
    CommissionDialogPorts ports()
    {
        CommissionDialogPorts p;
        p.transfer = [this](double yuan) -> Task<bool> {
            transfers << yuan;
            co_return answer;
        };
        // The port takes the account first and the method second, but the record puts the method
        // first, as in "USDT|" followed by the account.
        p.withdraw = [this](QString account, QString method) -> Task<bool> {
            withdrawals << method + QStringLiteral("|") + account;
            co_return answer;
        };
        p.available = [this] { return available; };
        p.lastError = [this] { return lastError; };
        // methodsFail takes precedence over panelMethods, so a failing load does not depend on
        // what the list holds.
        p.withdrawMethods = [this]() -> Task<QStringList> {
            if (methodsFail) {
                throw std::runtime_error("SocketException: Connection refused");
            }
            co_return panelMethods;
        };
        p.showSuccess = [this](const QString &text) { notices << QStringLiteral("success ") + text; };
        p.showError = [this](const QString &text) { notices << QStringLiteral("error ") + text; };
        return p;
    }

    test::VirtualClock clock;
    double available = 12.5;
    bool answer = true;
    // No value means that the failure left no message. An empty string is a separate case, which
    // the withdrawal test covers as well.
    std::optional<QString> lastError;
    QStringList panelMethods;
    bool methodsFail = false;
    QList<double> transfers;
    QStringList withdrawals;
    // Successes and errors share this list with a prefix, so one comparison checks the kind, the
    // text, the order and that nothing else was shown.
    QStringList notices;
};

TEST_F(CommissionDialogTest, TransferInputIsCheckedBeforeAnyRequest)
{
    // Blank input gets the "please enter" message, and text that is no positive amount gets the
    // "valid amount" one. 12.51 is one cent above the 12.50 available, the smallest amount over
    // the limit.
    const std::pair<const char *, const char *> cases[] = {
        {"", "error Please enter transfer amount"},
        {"   ", "error Please enter transfer amount"},
        {"0", "error Please enter valid transfer amount"},
        {"-1", "error Please enter valid transfer amount"},
        {"ten", "error Please enter valid transfer amount"},
        {"12.51", "error Transfer amount cannot exceed ¥12.50"},
    };
    TransferDialogModel dialog(ports());
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Max transferable: ¥12.50"));
    // One dialog serves all the cases, which also shows that a refusal returns it to idle, ready
    // for another try. The texts are decoded as UTF-8 because the yen sign takes two bytes there.
    for (const auto &[input, notice] : cases) {
        notices.clear();
        test::await(dialog.performTransfer(QString::fromUtf8(input)), &clock);
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(notice)}) << input;
        EXPECT_EQ(dialog.phase(), QStringLiteral("idle"));
    }
    EXPECT_TRUE(transfers.isEmpty());

    // Without invite data nothing can be transferred.
    available = 0;
    TransferDialogModel empty(ports());
    EXPECT_EQ(empty.statusText(), QStringLiteral("Max transferable: ¥0.00"));
    notices.clear();
    test::await(empty.performTransfer(QStringLiteral("1")), &clock);
    EXPECT_EQ(notices, QStringList{QStringLiteral("error Transfer amount cannot exceed ¥0.00")});
}

// The amount equals what is available, so the limit itself is allowed. The request is made at
// once, but the close signal and the success notice wait for the full 1500 ms: nothing at 1499,
// both at 1500.
TEST_F(CommissionDialogTest, ASuccessfulTransferClosesAfterTheDelayAndThenSaysHowMuch)
{
    TransferDialogModel dialog(ports());
    QSignalSpy closing(&dialog, &CommissionDialogModel::closeRequested);
    test::await(dialog.performTransfer(QStringLiteral(" 12.5 ")), &clock);
    EXPECT_EQ(transfers, QList<double>{12.5}) << "the whole amount may be moved";
    EXPECT_EQ(dialog.phase(), QStringLiteral("done"));
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Transfer Success!"));
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(closing.count(), 0);
    EXPECT_TRUE(notices.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Transfer success! Transferred ¥12.50 to wallet")});
    // Done is final: another confirmation does nothing.
    test::await(dialog.performTransfer(QStringLiteral("1")), &clock);
    EXPECT_EQ(transfers.size(), 1);
}

// The reason comes from lastError with its leading "Exception: " removed. Without a message the
// general "Submission failed" takes its place after the same "Transfer failed: " prefix. The
// dialog goes back to idle, so the user can try again.
TEST_F(CommissionDialogTest, ARefusedTransferSaysWhyAndStaysOpen)
{
    answer = false;
    struct Case {
        std::optional<QString> error;
        const char *notice;
    };
    const Case cases[] = {
        {std::nullopt, "error Transfer failed: Submission failed"},
        {QStringLiteral("Exception: 划转失败"), "error Transfer failed: 划转失败"},
    };
    for (const Case &k : cases) {
        lastError = k.error;
        notices.clear();
        TransferDialogModel dialog(ports());
        test::await(dialog.performTransfer(QStringLiteral("1")), &clock);
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(k.notice)});
        EXPECT_EQ(dialog.phase(), QStringLiteral("idle"));
    }
}

TEST_F(CommissionDialogTest, ADialogClosedWhileWaitingShowsNothingLate)
{
    CommissionDialogPorts p = ports();
    // This port takes 200 ms of virtual time, which leaves a gap between the request and its
    // answer in which the dialog can be dismissed.
    p.transfer = [this](double) -> Task<bool> {
        co_await sleepFor(std::chrono::milliseconds(200));
        co_return true;
    };
    auto dialog = std::make_unique<TransferDialogModel>(p);
    // The call runs up to its first wait before it returns, so the phase is already busy here,
    // although nothing has awaited the task.
    Task<void> running = dialog->performTransfer(QStringLiteral("5"));
    EXPECT_EQ(dialog->phase(), QStringLiteral("busy"));
    dialog->dismissed();
    test::await(std::move(running), &clock);
    // Goes well past the 1500 ms closing delay, so a success notice still waiting on that timer
    // would have appeared by now. The model itself stays alive throughout; what is tested is
    // dismissal, not destruction.
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(notices.isEmpty());
}

// The method is checked before the account: the first try has a usable account and still fails for
// want of a method. Index 1 is USDT in the built-in list, which is there before anything has been
// loaded from the panel. The account is trimmed, so two spaces count as empty and the final
// request carries no outer spaces.
TEST_F(CommissionDialogTest, WithdrawalNeedsAMethodThenAnAccount)
{
    WithdrawDialogModel dialog(ports());
    EXPECT_EQ(dialog.methods(), (QStringList{QStringLiteral("支付宝"), QStringLiteral("USDT"), QStringLiteral("Paypal")}));
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Withdrawable Amount\uFF1A¥12.50"));
    test::await(dialog.performWithdraw(QStringLiteral("me@pay.example")), &clock);
    EXPECT_EQ(notices, QStringList{QStringLiteral("error Select withdraw method")});
    dialog.selectMethod(1);
    notices.clear();
    test::await(dialog.performWithdraw(QStringLiteral("  ")), &clock);
    EXPECT_EQ(notices, QStringList{QStringLiteral("error Enter your withdrawal account")});
    EXPECT_TRUE(withdrawals.isEmpty());

    notices.clear();
    test::await(dialog.performWithdraw(QStringLiteral(" me@pay.example ")), &clock);
    EXPECT_EQ(withdrawals, QStringList{QStringLiteral("USDT|me@pay.example")});
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Withdrawal request submitted"));
    clock.advance(WithdrawDialogModel::closeDelay);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success Withdrawal request submitted, pending review")});
}

// An empty message is treated like a missing one. Both give the bare "Submission failed" without
// the "Submit failed: " prefix, unlike the transfer dialog, which keeps its prefix in that case.
TEST_F(CommissionDialogTest, ARefusedWithdrawalGivesTheReason)
{
    answer = false;
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {QStringLiteral("Exception: 可提现金额不足"), "error Submit failed: 可提现金额不足"},
        {QString(), "error Submission failed"},
        {std::nullopt, "error Submission failed"},
    };
    for (const auto &[error, notice] : cases) {
        lastError = error;
        notices.clear();
        WithdrawDialogModel dialog(ports());
        dialog.selectMethod(0);
        test::await(dialog.performWithdraw(QStringLiteral("acct")), &clock);
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(notice)});
        EXPECT_EQ(dialog.phase(), QStringLiteral("idle"));
    }
}

// USDT is picked at index 1 before the load finishes. If the panel offers only Bank, index 1 no
// longer exists and the selection becomes -1, so the user has to choose again. An empty answer and
// a failed load both leave the built-in list and the selection untouched.
TEST_F(CommissionDialogTest, ThePanelsMethodsReplaceTheBuiltInOnes)
{
    struct Case {
        QStringList panel;
        bool fails;
        QStringList shown;
        int selectedAfter;
    };
    const QStringList builtIn{QStringLiteral("支付宝"), QStringLiteral("USDT"), QStringLiteral("Paypal")};
    const Case cases[] = {
        // The user had picked USDT, which the panel still offers: the choice stays.
        {{QStringLiteral("Bank"), QStringLiteral("USDT")}, false, {QStringLiteral("Bank"), QStringLiteral("USDT")}, 1},
        // The panel does not offer the picked method: it is let go rather than sent.
        {{QStringLiteral("Bank")}, false, {QStringLiteral("Bank")}, -1},
        {{}, false, builtIn, 1},
        {{}, true, builtIn, 1},
    };
    for (const Case &k : cases) {
        panelMethods = k.panel;
        methodsFail = k.fails;
        WithdrawDialogModel dialog(ports());
        dialog.selectMethod(1);
        test::await(dialog.loadWithdrawMethods(), &clock);
        EXPECT_EQ(dialog.methods(), k.shown);
        EXPECT_EQ(dialog.selectedIndex(), k.selectedAfter);
        EXPECT_TRUE(notices.isEmpty()) << "a failed load is silent";
    }
}

// Both dialogs opened on a real window: they load without QML warnings and close themselves after a success.
class CommissionDialogWindow : public CommissionDialogTest {
protected:
    // The warning handler is connected before the window is created, so warnings raised while it
    // loads are caught too. The connection to the DialogService singleton uses the engine as its
    // context and so ends with the engine; otherwise the singleton would keep calling a lambda
    // that points into a finished test.
    void SetUp() override
    {
        CommissionDialogTest::SetUp();
        test::useMaterialStyle();
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        window = test::createApplicationWindow(engine, {900, 700});
        ASSERT_NE(window, nullptr);
        DialogService::instance().setRootWindow(window.get());
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
        setCommissionDialogPorts(ports());
    }
    // The global ports capture this fixture and the service refers to the window, so both are let
    // go before the window is destroyed. Events are drained before the warnings are reported, so
    // those raised during the shutdown also fail the test.
    void TearDown() override
    {
        setCommissionDialogPorts({});
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }
    // Loading and closing a dialog uses both virtual timers and real Qt events, so the two are run
    // in turn several times.
    void settle()
    {
        for (int i = 0; i < 10; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Declared before the window so that it is destroyed after it, since the window's QML objects
    // need their engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QList<QQmlError> warnings;
    // A QPointer becomes null when the dialog is deleted, so a test cannot go on to use a dialog
    // that has already gone.
    QPointer<QObject> opened;
};

TEST_F(CommissionDialogWindow, BothDialogsOpenAndCloseThemselvesAfterASuccess)
{
    panelMethods = {QStringLiteral("Bank")};
    // The task ends when the dialog closes, so it is kept and awaited only after the closing delay
    // has been run.
    Task<void> transfer = showTransferDialog();
    settle();
    ASSERT_TRUE(opened);
    auto *model = qobject_cast<TransferDialogModel *>(opened->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    // confirm() hands back nothing to await here, so the events are settled first to let the
    // transfer finish and start the closing delay.
    model->confirm(QStringLiteral("2"));
    settle();
    clock.advance(CommissionDialogModel::closeDelay);
    settle();
    test::await(std::move(transfer), &clock);
    EXPECT_EQ(transfers, QList<double>{2});

    // Cleared so that the next check can only pass for the withdrawal dialog, not for the one just
    // closed.
    opened = nullptr;
    Task<void> withdraw = showWithdrawDialog();
    settle();
    ASSERT_TRUE(opened);
    auto *w = qobject_cast<WithdrawDialogModel *>(opened->property("model").value<QObject *>());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->methods(), QStringList{QStringLiteral("Bank")});
    // Closes the dialog through its QML function without submitting anything, which is why no
    // withdrawal is expected. The argument is wrapped in a QVariant because that is how QML
    // functions take untyped parameters.
    QMetaObject::invokeMethod(opened, "finish", Q_ARG(QVariant, false));
    test::await(std::move(withdraw), &clock);
    EXPECT_TRUE(withdrawals.isEmpty());
}

} // namespace
} // namespace vesk::account
