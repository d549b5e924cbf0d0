#include "account/features/payment/board_payment_provider.h"

#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

// The payment operations against the stand-in panel of each kind, signed in as the demo user.
class PaymentNotifierTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The stand-in dates its orders by the real clock.
        clock.setWallClock(QDateTime::currentDateTime());
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
        // The notifier's first load (orders and methods) ends before a test acts, as it does behind the pages.
        payments();
        // The bare call above creates the notifier by reading its provider. The wait watches the
        // methods list as the sign that the load is done, and it does not fail the test if the
        // time runs out.
        pumpUntil([this] { return !c.read(paymentMethodsProvider).isEmpty(); }, 10000);
    }
    BoardPaymentNotifier &payments() { return c.read(boardPaymentProvider.notifier()); }
    const UIState &ui() { return c.read(userUIStateProvider); }
    // Returns the bodies of the logged requests whose target contains the given part, in the order
    // of the log. The size therefore counts the calls, an empty body included, and the last entry
    // belongs to the latest one.
    QList<QString> requested(const QString &part)
    {
        QList<QString> out;
        for (const auto &r : panel.requests()) {
            const QString target = QString::fromStdString(r["target"].get<std::string>());
            if (target.contains(part)) {
                out << QString::fromStdString(r["body"].get<std::string>());
            }
        }
        return out;
    }
    QList<boardsdk::OrderModel> panelOrders() { return run(sdk.order()->getOrders()); }
    // An order the panel does not list gives an empty result, which stays distinct from status 0,
    // a pending order.
    std::optional<qint64> statusOf(const QString &tradeNo)
    {
        for (const auto &o : panelOrders()) {
            if (o.tradeNo == tradeNo) {
                return o.status;
            }
        }
        return std::nullopt;
    }
    // Creates an order of plan 1 through the notifier, answering the recent-order question with `cancel`.
    std::optional<QString> create(bool cancel, int *asked = nullptr)
    {
        // The question is a coroutine lambda, which reads its captures from the closure object and
        // not from its own frame, so the callback has to stay alive until its task has ended.
        return run(payments().createOrder(1, QStringLiteral("month_price"), std::nullopt, std::nullopt,
                                          [cancel, asked](QList<DomainOrder> recent) -> Task<bool> {
                                              // Written by the callback alone, so the caller's
                                              // number stays as it was when the question is not
                                              // asked.
                                              if (asked) {
                                                  *asked = static_cast<int>(recent.size());
                                              }
                                              co_return cancel;
                                          }));
    }
};

TEST_P(PaymentNotifierTest, StaleOrdersAreCancelledAndAKeptRecentOrderStopsTheNewOne)
{
    // An order given no status is stored as pending: RECENT names none and reads 0 below. The
    // limit is 86400 seconds, with STALE1 at twice that, STALE2 right on it and RECENT at ten
    // minutes. DONE is as young as RECENT but has status 3, so it is neither cancelled nor asked
    // about.
    panel.addOrders({{{"trade_no", "STALE1"}, {"age_seconds", 86400 * 2}},
                     {{"trade_no", "STALE2"}, {"age_seconds", 86400}},
                     {{"trade_no", "RECENT"}, {"age_seconds", 600}},
                     {{"trade_no", "DONE"}, {"status", 3}, {"age_seconds", 600}}});
    // The stand-in dated the orders by the real clock in whole seconds just now; the client's clock is brought up to
    // that moment, or an order exactly a day old reads as a little younger when a second passed since the set-up.
    clock.setWallClock(QDateTime::currentDateTime());
    int asked = 0;
    // Keeping the recent order is no exception: the result is empty and a marker goes into the UI
    // state. The two stale orders are cancelled even so, although no new order follows.
    EXPECT_EQ(create(false, &asked), std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ui().errorMessage, QString::fromLatin1(pendingOrderKeptMarker));
    EXPECT_FALSE(ui().isLoading);
    EXPECT_EQ(statusOf(QStringLiteral("STALE1")), 2);
    EXPECT_EQ(statusOf(QStringLiteral("STALE2")), 2) << "exactly a day old is stale";
    EXPECT_EQ(statusOf(QStringLiteral("RECENT")), 0);
    EXPECT_EQ(statusOf(QStringLiteral("DONE")), 3);
    EXPECT_EQ(requested(QStringLiteral("/user/order/cancel")).size(), 2);
    EXPECT_TRUE(requested(QStringLiteral("/user/order/save")).isEmpty());

    // Asked again and told to cancel: the recent order goes too and the new order is placed.
    const std::optional<QString> tradeNo = create(true, &asked);
    ASSERT_TRUE(tradeNo);
    EXPECT_EQ(statusOf(QStringLiteral("RECENT")), 2);
    EXPECT_EQ(statusOf(*tradeNo), 0);
    // A successful order clears what the refused attempt left behind: the marker is gone from the
    // UI state, and the process state names the new order without being busy.
    EXPECT_EQ(c.read(paymentProcessStateProvider), (PaymentProcessState{false, *tradeNo}));
    EXPECT_EQ(ui(), UIState{});
    // The client's pending list was brought up to date as well: the cancelled RECENT is gone and
    // the new order is the single entry.
    ASSERT_EQ(c.read(pendingOrdersProvider).size(), 1);
    EXPECT_EQ(c.read(pendingOrdersProvider).first().tradeNo, *tradeNo);
}

TEST_P(PaymentNotifierTest, APanelRefusalEndsInTheSharedErrorText)
{
    // The stand-in refuses a new order while an activating one exists, which is never cancelled.
    panel.addOrders({{{"trade_no", "BUSY"}, {"status", 1}, {"age_seconds", 60}},
                     {{"trade_no", "OPEN"}, {"status", 0}, {"age_seconds", 60}}});
    EXPECT_EQ(create(false), std::nullopt);
    EXPECT_EQ(ui().errorMessage, QString::fromLatin1(pendingOrderKeptMarker));
    EXPECT_TRUE(requested(QStringLiteral("/user/order/cancel")).isEmpty()) << "an activating order is left alone";
    panel.script({{"POST /api/v1/user/order/save",
                   {{"status", 500}, {"json", {{"message", "该订阅已售罄"}, {"status", "fail"}}}}}});
    // With OPEN out of the way the save request goes out and is refused. The failure comes back as
    // an empty result with a text in the UI state, unlike submitPayment, which throws to its
    // caller.
    EXPECT_EQ(create(true), std::nullopt);
    ASSERT_TRUE(ui().errorMessage);
    EXPECT_NE(ui().errorMessage->indexOf(QStringLiteral("售罄")), -1) << ui().errorMessage->toStdString();
}

// Type 0 carries a text for a QR code, type 1 the address of a payment page, and -1 means that
// nothing is left to do. The amount matters as well as the method: method 3 gives a page for 1500
// cents but is settled at once for 0. A null dataStart marks the cases whose data is plain true.
TEST_P(PaymentNotifierTest, EachCheckoutKindGivesItsResult)
{
    struct Case {
        const char *method;
        qint64 amount;
        int type;
        const char *dataStart;
    };
    const Case cases[] = {
        {"1", 1500, 0, "https://qr.alipay.com/"},
        {"3", 1500, 1, "https://pay.example.com/checkout/"},
        {"2", 1500, -1, nullptr},
        {"3", 0, -1, nullptr},
    };
    int n = 0;
    for (const Case &k : cases) {
        // Orders K1 to K4, a new one for each case, so that one checkout does not affect the next.
        const QString tradeNo = QStringLiteral("K%1").arg(++n);
        panel.addOrders({{{"trade_no", tradeNo.toStdString()}, {"total_amount", k.amount}}});
        const std::optional<PaymentResult> result =
            run(payments().submitPayment(QString::fromLatin1(k.method), tradeNo));
        ASSERT_TRUE(result) << k.method;
        EXPECT_EQ(result->type, k.type) << k.method;
        if (k.dataStart) {
            EXPECT_TRUE(result->data.toString().startsWith(QLatin1String(k.dataStart))) << k.method;
        } else {
            EXPECT_EQ(result->data, QVariant(true));
        }
        EXPECT_FALSE(c.read(paymentProcessStateProvider).isProcessing);
    }
}

TEST_P(PaymentNotifierTest, OneCheckoutAtATime)
{
    panel.addOrders({{{"trade_no", "ONE"}}});
    panel.script({{"POST /api/v1/user/order/checkout", {{"delayMs", 300}}}});
    Task<std::optional<PaymentResult>> first = payments().submitPayment(QStringLiteral("1"), QStringLiteral("ONE"));
    // The flag is already up when the call returns, with no turn of the event loop in between.
    // Raised any later, it would let a second call made right away through, and the order could be
    // checked out twice.
    EXPECT_TRUE(c.read(paymentProcessStateProvider).isProcessing);
    EXPECT_EQ(run(payments().submitPayment(QStringLiteral("1"), QStringLiteral("ONE"))), std::nullopt);
    ASSERT_TRUE(run(std::move(first)));
    EXPECT_EQ(requested(QStringLiteral("/user/order/checkout")).size(), 1);
}

TEST_P(PaymentNotifierTest, AFailedCheckoutIsRethrownAndALostAnswerForAPaidOrderCountsAsPaid)
{
    panel.addOrders({{{"trade_no", "GONE"}, {"status", 2}}, {{"trade_no", "PAID"}, {"status", 1}}});
    // GONE is already cancelled, so the panel refuses the checkout. The exception has to reach the
    // caller, and the processing flag must be released on the way out or later checkouts would be
    // turned away.
    EXPECT_THROW(run(payments().submitPayment(QStringLiteral("1"), QStringLiteral("GONE"))), std::exception);
    EXPECT_FALSE(c.read(paymentProcessStateProvider).isProcessing);

    // The checkout's answer is lost, but the order already shows the money arrived.
    panel.script({{"POST /api/v1/user/order/checkout", {{"drop", true}}}});
    // PAID has status 1, past pending. The dropped answer alone would look like a failure, yet the
    // result is the same as for a checkout settled on the spot.
    const std::optional<PaymentResult> result =
        run(payments().submitPayment(QStringLiteral("1"), QStringLiteral("PAID")));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (PaymentResult{-1, QVariant(true)}));
}

TEST_P(PaymentNotifierTest, MethodsKeepTheirPanelIdsAndSignOutEmptiesEverything)
{
    run(payments().loadPaymentMethods());
    ASSERT_EQ(c.read(boardAvailablePaymentMethodsProvider).size(), 3);
    EXPECT_EQ(c.read(boardAvailablePaymentMethodsProvider)[1].feeFixedCents(), 30);

    const nlohmann::ordered_json methods = {
        {{"id", "usdt"}, {"name", "USDT"}, {"payment", "Crypto"}, {"handling_fee_percent", 1}}};
    // The two kinds wrap the list differently, one with a status beside the data and one without,
    // so the scripted reply has to follow the kind under test.
    const nlohmann::ordered_json reply = GetParam() == std::string("vuzuzi")
                                             ? nlohmann::ordered_json{{"status", "success"}, {"data", methods}}
                                             : nlohmann::ordered_json{{"data", methods}};
    panel.script({{"GET /api/v1/user/order/getPaymentMethod", {{"json", reply}}}});
    run(payments().loadPaymentMethods());
    ASSERT_EQ(c.read(paymentMethodsProvider).size(), 1);
    const DomainPaymentMethod usdt = c.read(paymentMethodsProvider).first();
    // The id field is a number, so a text such as "usdt" leaves it at 0. The panel's own text is
    // kept beside it, and that is what a checkout has to send.
    EXPECT_EQ(usdt.id, 0);
    EXPECT_EQ(paymentMethodIdText(usdt), QStringLiteral("usdt"));

    panel.addOrders({{{"trade_no", "U1"}}});
    EXPECT_THROW(run(payments().submitPayment(paymentMethodIdText(usdt), QStringLiteral("U1"))), std::exception)
        << "the stand-in knows no such method";
    // Guards the call to last() below, which must not be made on an empty list. The checkout
    // itself failed, but its request was logged and shows which id was sent.
    ASSERT_FALSE(requested(QStringLiteral("/user/order/checkout")).isEmpty());
    EXPECT_NE(requested(QStringLiteral("/user/order/checkout")).last().indexOf(QStringLiteral("usdt")), -1)
        << "sent back as the panel named it";

    run(auth().logout());
    EXPECT_TRUE(c.read(paymentMethodsProvider).isEmpty());
    EXPECT_TRUE(c.read(pendingOrdersProvider).isEmpty());
    EXPECT_EQ(c.read(paymentProcessStateProvider), PaymentProcessState{});
}

INSTANTIATE_TEST_SUITE_P(Panels, PaymentNotifierTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
