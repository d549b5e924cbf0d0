/*
 * Covers the method selector's amount rules, the launcher that turns a payment result into a QR
 * code or an opened link, the QR encoder, and the dialogs on a real window. The launcher tests
 * swap its static ports for recorders and put empty ones back afterwards, so no lambda holding a
 * fixture pointer outlives its fixture. The window tests start a dialog as a Task, settle so that
 * it opens, answer it with finish and only then await the result.
 */
#include "ui/account/payment/payment_dialogs.h"

#include "account/common/board_notification.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "state/provider_container.h"
#include "support/dialog_window_fixture.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlEngine>

namespace vesk::account {
namespace {

DomainPaymentMethod method(const QString &name, std::optional<double> min = {}, std::optional<double> max = {})
{
    DomainPaymentMethod m;
    m.name = name;
    m.minAmount = min;
    m.maxAmount = max;
    return m;
}

TEST(PaymentSelector, RowsFollowTheAmount)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    DomainPaymentMethod fee = method(QStringLiteral("Fee"));
    fee.feePercentage = 2.5;
    const QList<DomainPaymentMethod> methods = {method(QStringLiteral("Bounded"), 10, 500), fee};

    // At amount 0 the method without limits is enough to keep noneAccepts false, whatever the
    // bounded one does with its minimum of 10.
    PaymentMethodSelectorModel free(methods, 0);
    EXPECT_FALSE(free.noneAccepts());
    EXPECT_EQ(free.rows()[1].toMap().value(QStringLiteral("feeLine")), QStringLiteral("Handling fee: 2.5%"));

    // One cent above the maximum of 500, so the first row refuses while the method without limits
    // still accepts.
    PaymentMethodSelectorModel over(methods, 500.01);
    const QVariantMap refused = over.rows()[0].toMap();
    EXPECT_FALSE(refused.value(QStringLiteral("accepts")).toBool());
    EXPECT_EQ(refused.value(QStringLiteral("rangeLine")),
              appLocalizations().paymentMethodAmountRange(QStringLiteral("¥10.00 ~ ¥500.00")));
    EXPECT_FALSE(over.canConfirm()) << "nothing is selected when the dialog opens";
    over.select(0);
    EXPECT_EQ(over.selectedIndex(), -1) << "a refusing method cannot be picked";
    over.select(1);
    EXPECT_TRUE(over.canConfirm());
    EXPECT_EQ(over.selectedMethod()->name, QStringLiteral("Fee"));

    // The only method stops at 5 and the amount is 9, so no row can be selected and selectedMethod
    // stays empty.
    PaymentMethodSelectorModel none({method(QStringLiteral("Small"), std::nullopt, 5)}, 9);
    EXPECT_TRUE(none.noneAccepts());
    none.select(0);
    EXPECT_FALSE(none.canConfirm());
    EXPECT_EQ(none.selectedMethod(), std::nullopt);
}

class PaymentLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        PaymentLauncherPorts ports;
        // The URL is recorded before the answer is given, so opened also lists links that the
        // browser then refuses.
        ports.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return browserWorks;
        };
        ports.copyText = [this](const QString &text) { copied << text; };
        ports.showQr = [this](const QString &data) { qr << data; };
        PaymentResultLauncher::setPorts(ports);
    }
    void TearDown() override { PaymentResultLauncher::setPorts({}); }
    QStringList opened;
    QStringList copied;
    QStringList qr;
    bool browserWorks = true;
};

TEST_F(PaymentLauncherTest, EachResultIsHandledOrRefused)
{
    struct Case {
        int type;
        QVariant data;
        bool handled;
        int opens;
        int qrs;
    };
    // Type -1 counts as handled whatever its data and shows nothing. Type 0 needs non-empty text
    // and draws it as a QR code, even with an app's own scheme. Types 1 and 5 open a link: over
    // type 1, ftp, plain http and a value that is no text are refused.
    const Case cases[] = {
        {-1, QVariant(true), true, 0, 0},
        {-1, QVariant(), true, 0, 0},
        {0, QVariant(QString()), false, 0, 0},
        {0, QVariant(QStringLiteral("weixin://wxpay/bizpayurl?pr=abc")), true, 0, 1},
        {1, QVariant(QStringLiteral("ftp://pay.example.com/x")), false, 0, 0},
        {1, QVariant(QStringLiteral("http://pay.example.com/x")), false, 0, 0},
        {1, QVariant(true), false, 0, 0},
        {5, QVariant(QStringLiteral("https://pay.example.com/x")), true, 1, 0},
    };
    for (const Case &c : cases) {
        // Both lists pile up over the loop, so each case starts them empty. The copied list is
        // left alone, which lets the check after the loop speak for all cases.
        opened.clear();
        qr.clear();
        EXPECT_EQ(PaymentResultLauncher::launch(c.type, c.data), c.handled) << c.type << c.data.toString().toStdString();
        EXPECT_EQ(opened.size(), c.opens) << c.type;
        EXPECT_EQ(qr.size(), c.qrs) << c.type;
    }
    EXPECT_TRUE(copied.isEmpty()) << "a refused URL is neither opened nor copied";
}

TEST_F(PaymentLauncherTest, ABrowserThatRefusesLeavesTheLinkOnTheClipboard)
{
    browserWorks = false;
    // The launch still counts as handled, because the user gets the link another way. The spaces
    // around it are trimmed before it is copied.
    EXPECT_TRUE(PaymentResultLauncher::launch(1, QStringLiteral(" https://pay.example.com/x ")));
    EXPECT_EQ(copied, QStringList{QStringLiteral("https://pay.example.com/x")});
    PaymentResultLauncher::closeQrDialog();
}

TEST(QrCode, EncodesTextIntoASquare)
{
    const auto modules = QrCodeItem::encode(QStringLiteral("https://qr.alipay.com/stand-in-2026100123"));
    ASSERT_GE(modules.size(), 21u);
    // A QR code of version n has 17 + 4n modules a side: 21 for the smallest, then 25, 29 and so
    // on, each leaving 1 when divided by 4.
    EXPECT_EQ(modules.size() % 4, 1u);
    for (const auto &row : modules) {
        EXPECT_EQ(row.size(), modules.size());
    }
    EXPECT_TRUE(modules[0][0]) << "a finder pattern's corner";
    EXPECT_TRUE(QrCodeItem::encode(QString()).empty());
    EXPECT_FALSE(QrCodeItem::encode(QString(2000, u'x')).empty()) << "long payloads still fit a larger code";
    EXPECT_TRUE(QrCodeItem::encode(QString(5000, u'x')).empty()) << "beyond any code: nothing drawn, no crash";
}

// The dialogs opened on a real window: each loads without a QML warning and answers through its buttons.
class PaymentDialogWindow : public test::DialogWindowFixture {
protected:
    void TearDown() override
    {
        PaymentResultLauncher::setPorts({});
        DialogWindowFixture::TearDown();
    }
};

TEST_F(PaymentDialogWindow, TheSelectorGivesThePickedMethod)
{
    // The first method starts at 50 and refuses 20, so only the row at index 1 can be picked.
    Task<std::optional<DomainPaymentMethod>> showing = PaymentMethodSelectorDialog::show(
        {method(QStringLiteral("A"), 50), method(QStringLiteral("B"))}, 20);
    settle();
    ASSERT_TRUE(opened);
    auto *model = qobject_cast<PaymentMethodSelectorModel *>(opened->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    model->select(1);
    settle();
    finish(true);
    const std::optional<DomainPaymentMethod> picked = test::await(std::move(showing), &clock);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, QStringLiteral("B"));

    // This method would accept 20, so the empty answer comes from dismissing the dialog and not
    // from a refusal.
    Task<std::optional<DomainPaymentMethod>> cancelled =
        PaymentMethodSelectorDialog::show({method(QStringLiteral("A"))}, 20);
    settle();
    finish(false);
    EXPECT_EQ(test::await(std::move(cancelled), &clock), std::nullopt);
}

TEST_F(PaymentDialogWindow, TheRecentOrderDialogAndTheCancelConfirmationAnswer)
{
    DomainOrder recent;
    recent.createdAt = clock.now().addSecs(-600);
    recent.totalAmount = 1500;
    Task<bool> asking = showRecentPendingOrderDialog({recent});
    settle();
    ASSERT_TRUE(opened);
    // The question cannot be dismissed, so the caller gets its bool from one of the buttons.
    EXPECT_FALSE(opened->property("dismissible").toBool());
    finish(true);
    EXPECT_TRUE(test::await(std::move(asking), &clock));

    ProviderContainer container;
    // The question the overlay asks in the application comes from its default ports. False means
    // that the payment goes on.
    Task<bool> confirming = PaymentWaitingManager::defaultPorts(container).confirmCancel();
    settle();
    finish(false);
    EXPECT_FALSE(test::await(std::move(confirming), &clock));
}

TEST_F(PaymentDialogWindow, TheQrDialogClosesWhenThePaymentIsSeen)
{
    PaymentLauncherPorts ports;
    // With showQr left empty, launch opens the real QR dialog instead of handing the text to a
    // port.
    ports.copyText = [](const QString &) {};
    PaymentResultLauncher::setPorts(ports);
    EXPECT_TRUE(PaymentResultLauncher::launch(0, QStringLiteral("https://qr.alipay.com/stand-in-1")));
    settle();
    ASSERT_TRUE(opened);
    auto *model = qobject_cast<QrPayDialogModel *>(opened->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    model->copyLink();
    settle();
    EXPECT_TRUE(opened) << "copying keeps the dialog";
    PaymentResultLauncher::closeQrDialog();
    settle();
    // Once closed, the dialog may be destroyed already or still exist with opened false; both
    // count.
    EXPECT_TRUE(!opened || !opened->property("opened").toBool());
    // Closing again with no dialog open has to pass without effect, as a payment can end after the
    // user closed the code.
    PaymentResultLauncher::closeQrDialog();
}

} // namespace
} // namespace vesk::account
