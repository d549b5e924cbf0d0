#include "ui/account/order/order_page_model.h"

#include "account/features/payment/board_payment_provider.h"
#include "app/ui/views/qml_page.h"
#include "ui/account/order/continue_payment.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include "tests/app/ui/account/payment/payment_flow_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vesk::account::test {
namespace {

TEST(OrderCard, FieldsFollowTheOrder)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    using Order = boardsdk::OrderModel;
    // Gives the order a plan named Pro. It is used for a deposit as well as for a monthly order,
    // to show when the plan's name counts and when it does not.
    const auto withPlan = [](Order &o) {
        o.orderPlan = boardsdk::OrderPlanModel{};
        o.orderPlan->name = QStringLiteral("Pro");
    };
    // One case changes a default order through fill and looks at a single card field, so each row
    // names only what matters to it.
    struct Case {
        const char *name;
        std::function<void(Order &)> fill;
        const char *field;
        QVariant expected;
    };
    // Amounts are in cents, so 990 becomes 9.90, and a missing amount counts as zero. An unknown
    // period is shown as it came, while a missing one gets a text of its own. Status 5 and a
    // missing status share the label Unknown.
    const Case cases[] = {
        {"amount in cents", [](Order &o) { o.totalAmount = 990; }, "amount", QStringLiteral("¥ 9.90")},
        {"no amount", [](Order &) {}, "amount", QStringLiteral("¥ 0.00")},
        {"deposit title",
         [&](Order &o) {
             // The period is decisive here: a deposit is titled as a top-up even though the order
             // also has a plan.
             o.period = QStringLiteral("deposit");
             withPlan(o);
         },
         "title", QStringLiteral("Top up")},
        {"deposit period", [](Order &o) { o.period = QStringLiteral("deposit"); }, "periodLabel",
         QStringLiteral("Top up")},
        {"plan title",
         [&](Order &o) {
             o.period = QStringLiteral("month_price");
             withPlan(o);
         },
         "title", QStringLiteral("Pro")},
        {"no plan", [](Order &o) { o.period = QStringLiteral("month_price"); }, "title",
         QStringLiteral("Unknown plan")},
        {"unknown period", [](Order &o) { o.period = QStringLiteral("weekly_price"); }, "periodLabel",
         QStringLiteral("weekly_price")},
        {"no period", [](Order &) {}, "periodLabel", QStringLiteral("Unknown Period")},
        {"reset pack", [](Order &o) { o.period = QStringLiteral("reset_price"); }, "periodLabel",
         QStringLiteral("Data Reset Pack")},
        {"pending",
         [](Order &o) {
             // Paying needs both status 0 and a trade number. The three cases after this one each
             // break one of these conditions.
             o.status = 0;
             o.tradeNo = QStringLiteral("T1");
         },
         "canPay", true},
        {"pending without number", [](Order &o) { o.status = 0; }, "canPay", false},
        {"pending with empty number",
         [](Order &o) {
             o.status = 0;
             // Set but empty, unlike the case before, where the number was never set. Neither can
             // be paid.
             o.tradeNo = QString();
         },
         "canPay", false},
        {"completed",
         [](Order &o) {
             // A trade number alone is not enough once the order is completed.
             o.status = 3;
             o.tradeNo = QStringLiteral("T1");
         },
         "canPay", false},
        {"status 5", [](Order &o) { o.status = 5; }, "statusLabel", QStringLiteral("Unknown")},
        {"status 5 colour", [](Order &o) { o.status = 5; }, "statusColor", QStringLiteral("#9E9E9E")},
        {"no status", [](Order &) {}, "statusLabel", QStringLiteral("Unknown")},
        {"offset", [](Order &o) { o.status = 4; }, "statusLabel", QStringLiteral("Offset")},
        {"trade line", [](Order &o) { o.tradeNo = QStringLiteral("2026001"); }, "tradeLine",
         QStringLiteral("Order No.: 2026001")},
        {"no trade line", [](Order &) {}, "tradeLine", QString()},
        {"no time", [](Order &) {}, "created", QString()},
    };
    for (const Case &c : cases) {
        // A new order for each case, so no field is carried over from the one before.
        Order order;
        c.fill(order);
        EXPECT_EQ(orderCardFields(order).value(QString::fromLatin1(c.field)), c.expected) << c.name;
    }
    // Hours and minutes are padded to two digits, and seconds are left out.
    EXPECT_EQ(orderCreatedText(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QStringLiteral("2026-03-07 09:05"));
}

TEST(OrderCard, ThePageLoadsWithoutWarningsInEachState)
{
    vesk::test::VirtualClock clock;
    for (const char *view : {"loading", "error", "empty", "list"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        // The name of the view is placed between two literals, so the model ends up with, for
        // example, view: 'list'. One of the two rows is complete and payable, the other has empty
        // time and trade texts, which makes the list draw both forms without a warning.
        const QByteArray source =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nOrderPage {\n"
                              "  model: QtObject {\n"
                              "    property bool refreshing: view === 'list'\n"
                              "    property string error: 'Connection refused'\n"
                              "    property var orders: [{title: 'Pro', statusLabel: 'Pending Payment',"
                              " statusColor: '#FF9800', periodLabel: 'Monthly', amount: '¥ 9.90',"
                              " created: '2026-03-07 09:05', tradeLine: 'Order No.: 1', tradeNo: '1', canPay: true},"
                              " {title: 'Top up', statusLabel: 'Completed', statusColor: '#4CAF50',"
                              " periodLabel: 'Top up', amount: '¥ 0.00', created: '', tradeLine: '', tradeNo: '',"
                              " canPay: false}]\n"
                              "    property string view: '") +
            view + QByteArrayLiteral("'\n    function refresh() {}\n    function pay(row) {}\n  }\n}\n");
        vesk::test::openPageWithoutWarnings(engine, source, QSize(420, 720), clock);
    }
}

// The order page and the continued payment over the stand-in panel of each kind, signed in as the demo user.
class OrderFlowTest : public PaymentFlowFixture {
protected:
    void SetUp() override
    {
        PaymentFlowFixture::SetUp();
        ContinuePaymentPorts ports;
        // Answers in place of the selection dialog. The amount it is asked with is recorded, so a
        // test can tell whether the user would have been asked at all.
        ports.selectMethod = [this](QList<DomainPaymentMethod> methods, double amount) {
            return pickMethod(std::move(methods), amount);
        };
        ports.launchResult = [this](int type, QVariant data) { return recordLaunch(type, data); };
        ports.showError = [this](const QString &text) { errors << text; };
        ports.showSuccess = [this](const QString &text) { successes << text; };
        setContinuePaymentPorts(ports);
        PaymentLauncherPorts launcher;
        // Counts the requests to close the QR dialog, as no real one is open.
        launcher.closeQr = [this] { ++qrClosed; };
        PaymentResultLauncher::setPorts(launcher);
    }
    void TearDown() override
    {
        // The overlay goes first, while the ports it may report to are still in place. The ports
        // capture this and so must be emptied before the fixture is gone.
        PaymentWaitingManager::hide();
        setContinuePaymentPorts({});
        PaymentResultLauncher::setPorts({});
        PaymentFlowFixture::TearDown();
    }
    // A page showing the panel's orders.
    std::unique_ptr<OrderPageModel> openPage()
    {
        // Any view other than loading ends the wait, error and empty included. A test that depends
        // on one of them asserts it itself.
        auto page = std::make_unique<OrderPageModel>(c);
        pumpUntil([&] { return page->view() != QLatin1String("loading"); }, 10000);
        return page;
    }
    int rowOf(OrderPageModel &page, const QString &tradeNo)
    {
        // Finds the row by trade number, so tests need not rely on the order in which the panel
        // lists them. The result is -1 when the number is absent, which must not be used as an
        // index.
        const QVariantList orders = page.orders();
        for (int row = 0; row < orders.size(); ++row) {
            if (orders[row].toMap().value(QStringLiteral("tradeNo")).toString() == tradeNo) {
                return row;
            }
        }
        return -1;
    }
    // The number of checkout requests that reached the panel, which shows whether a payment was
    // really started.
    int checkouts() { return panelRequests(QStringLiteral("/user/order/checkout")); }
};

TEST_P(OrderFlowTest, ThePageListsThePanelsOrdersAndKeepsThemWhileRefreshing)
{
    auto empty = openPage();
    EXPECT_EQ(empty->view(), QStringLiteral("empty"));
    // The page must be gone before the disposals are flushed. While it lives it holds on to the
    // empty list, and the next page could be given that one instead of the new orders.
    empty.reset();
    // The list is let go with the page (at the next turn of the event loop).
    c.flushDisposals();

    panel.addOrders({{{"trade_no", "P1"}, {"status", 0}},
                     {{"trade_no", "C1"}, {"status", 3}},
                     {{"trade_no", "D1"}, {"status", 2}, {"period", "deposit"}}});
    auto page = openPage();
    ASSERT_EQ(page->view(), QStringLiteral("list")) << "fetched anew for a new page";
    EXPECT_EQ(page->orders().size(), 3);
    EXPECT_TRUE(page->orders()[rowOf(*page, QStringLiteral("P1"))].toMap().value(QStringLiteral("canPay")).toBool());

    QSignalSpy turning(page.get(), &OrderPageModel::refreshingChanged);
    // The task is kept and not run to its end yet, so the state in the middle can be checked. The
    // call itself already turns refreshing on.
    Task<void> refreshing = page->doRefresh();
    EXPECT_TRUE(page->refreshing());
    EXPECT_EQ(page->view(), QStringLiteral("list")) << "the previous result stays on screen";
    run(std::move(refreshing));
    EXPECT_FALSE(page->refreshing());
    // Once when refreshing turns on and once when it turns off.
    EXPECT_EQ(turning.count(), 2);
}

// A history longer than any real one: the page lists its first rows.
TEST_P(OrderFlowTest, AHugeHistoryShowsItsFirstRows)
{
    nlohmann::ordered_json orders = nlohmann::ordered_json::array();
    // With 600 orders the list is 100 over the 500 rows the page shows.
    for (int i = 0; i < 600; ++i) {
        orders.push_back({{"trade_no", "T" + std::to_string(i)}, {"status", 3}});
    }
    panel.addOrders(orders);
    auto page = openPage();
    ASSERT_EQ(page->view(), QStringLiteral("list"));
    EXPECT_EQ(page->orders().size(), 500);
}

TEST_P(OrderFlowTest, AFailedLoadShowsAScrubbedErrorAndRetryRecovers)
{
    // The scripted message contains an address with a port, which must not reach the screen.
    panel.script({{"GET /api/v1/user/order/fetch",
                   {{"status", 500},
                    {"json", {{"status", "fail"}, {"message", "upstream https://10.1.2.3:8443/api exploded"}}}}}});
    auto page = openPage();
    ASSERT_EQ(page->view(), QStringLiteral("error"));
    EXPECT_FALSE(page->error().contains(QStringLiteral("10.1.2.3"))) << page->error().toStdString();
    // The failure's own text, the panel's code included, not a general sentence a word of it suggests.
    panel.script({{"GET /api/v1/user/order/fetch", {{"status", 500}, {"json", {{"message", "upstream timeout"}}}}}});
    run(page->doRefresh());
    EXPECT_EQ(page->error(), QStringLiteral("upstream timeout（错误码: 500）"));
    // A null entry lifts the scripted reply, so the panel answers by itself again. It has no
    // orders, hence the empty view after the retry.
    panel.script({{"GET /api/v1/user/order/fetch", nullptr}});
    run(page->doRefresh());
    EXPECT_EQ(page->view(), QStringLiteral("empty"));
}

TEST_P(OrderFlowTest, TheOrdersOwnMethodIsUsedWithoutAskingAndThePageIsHandedOver)
{
    // The order already names a payment method, so the selector must stay unused.
    panel.addOrders({{{"trade_no", "URL1"}, {"payment_id", 3}, {"total_amount", 1250}}});
    auto page = openPage();
    run(page->payRow(rowOf(*page, QStringLiteral("URL1"))));
    EXPECT_TRUE(selectorAmounts.isEmpty());
    ASSERT_EQ(launched.size(), 1);
    // Type 1 comes with the address of a payment page, whereas type 0 in the next test is a QR
    // code.
    EXPECT_EQ(launched[0].first, 1);
    EXPECT_TRUE(launched[0].second.startsWith(QLatin1String("https://pay.example.com/checkout/URL1")));
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_FALSE(continuePaymentInFlight(QStringLiteral("URL1"))) << "handed over to the overlay";
    EXPECT_TRUE(errors.isEmpty());

    // The stand-in's payment arrives after two looks at the order; the overlay sees it and the page is told.
    pumpUntil([&] { return !successes.isEmpty(); }, 15000);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    // The request to close the QR dialog is made on success even though this payment opened a
    // page.
    EXPECT_EQ(qrClosed, 1);
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(OrderFlowTest, WithoutAKnownMethodTheUserPicksOneAndMayDismiss)
{
    // Without a payment_id the method is not known and the user is asked. The selector gets the
    // amount in whole units, 1250 cents being 12.5.
    panel.addOrders({{{"trade_no", "ASK"}, {"total_amount", 1250}}});
    auto page = openPage();
    run(page->payRow(rowOf(*page, QStringLiteral("ASK"))));
    EXPECT_EQ(selectorAmounts, QList<double>{12.5});
    EXPECT_EQ(checkouts(), 0) << "dismissed: nothing happens";
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);

    // From here on the selector answers with the method at index 0. The same page and order are
    // used again, which works only if the dismissal did not leave the order marked as being paid.
    pick = 0;
    run(page->payRow(rowOf(*page, QStringLiteral("ASK"))));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, 0) << "the first method gives a QR code";
}

TEST_P(OrderFlowTest, AFreeOrderIsPaidAtOnceWithTheFirstMethod)
{
    // There is no payment_id here either, but with a total of 0 the user is not asked and no
    // waiting overlay appears.
    panel.addOrders({{{"trade_no", "FREE"}, {"total_amount", 0}}});
    auto page = openPage();
    run(page->payRow(rowOf(*page, QStringLiteral("FREE"))));
    EXPECT_TRUE(selectorAmounts.isEmpty());
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    // The list is reloaded after the payment, which may still be under way when payRow has ended.
    // The row is looked up on each pass and tested first, because an index of -1 would be out of
    // range if it were missing.
    pumpUntil(
        [&] {
            return rowOf(*page, QStringLiteral("FREE")) >= 0 && !page->orders()[rowOf(*page, QStringLiteral("FREE"))]
                                                                     .toMap()
                                                                     .value(QStringLiteral("canPay"))
                                                                     .toBool();
        },
        10000);
    // Repeats the condition as a check, since the wait above may also end by running out of time.
    EXPECT_FALSE(page->orders()[rowOf(*page, QStringLiteral("FREE"))].toMap().value(QStringLiteral("canPay")).toBool())
        << "the list was reloaded";
}

TEST_P(OrderFlowTest, AFailedCheckoutIsReportedHumanisedAndClearsTheSharedError)
{
    panel.addOrders({{{"trade_no", "BAD"}, {"payment_id", 1}}});
    // Only the checkout fails, so the page still loads its list and the error arises within the
    // payment.
    panel.script({{"POST /api/v1/user/order/checkout",
                   {{"status", 500},
                    {"json", {{"status", "fail"}, {"message", "gateway https://pay.internal.example/x down"}}}}}});
    auto page = openPage();
    run(page->payRow(rowOf(*page, QStringLiteral("BAD"))));
    ASSERT_EQ(errors.size(), 1);
    // The sentence is built with an empty reason to get its fixed beginning, which works as long
    // as the reason stands at the end.
    EXPECT_TRUE(errors[0].startsWith(appLocalizations().paymentFailedReason(QString()))) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("pay.internal.example"))) << errors[0].toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_FALSE(c.read(userUIStateProvider).errorMessage) << "the payment's error does not show elsewhere";
    // The mark must also go after a failure, or the order could not be tried again.
    EXPECT_FALSE(continuePaymentInFlight(QStringLiteral("BAD")));
}

TEST_P(OrderFlowTest, ASecondTapWhileTheFlowRunsDoesNothing)
{
    panel.addOrders({{{"trade_no", "TWICE"}, {"payment_id", 1}}});
    // The reply is only delayed, not replaced. This keeps the first payment running while the
    // second page is opened and tapped.
    panel.script({{"POST /api/v1/user/order/checkout", {{"delayMs", 300}}}});
    auto page = openPage();
    const int row = rowOf(*page, QStringLiteral("TWICE"));
    // The order is marked within the call itself, before the task is run any further, so no second
    // tap can slip in between.
    Task<void> first = page->payRow(row);
    EXPECT_TRUE(continuePaymentInFlight(QStringLiteral("TWICE")));
    // A second page with its own model shows that the guard goes by trade number and not by a flag
    // of one page.
    auto other = openPage();
    run(other->payRow(rowOf(*other, QStringLiteral("TWICE"))));
    run(std::move(first));
    EXPECT_EQ(checkouts(), 1);
    EXPECT_EQ(launched.size(), 1);
}

TEST_P(OrderFlowTest, NoMethodAtAllIsReported)
{
    // Both replies hold an empty list of methods, but vuzuzi wraps its data together with a
    // status. The comparison with a std::string goes by content, also for a parameter that is a
    // char pointer.
    const nlohmann::ordered_json reply =
        GetParam() == std::string("vuzuzi")
            ? nlohmann::ordered_json{{"status", "success"}, {"data", nlohmann::ordered_json::array()}}
            : nlohmann::ordered_json{{"data", nlohmann::ordered_json::array()}};
    panel.script({{"GET /api/v1/user/order/getPaymentMethod", {{"json", reply}}}});
    // Neither a method nor an amount is given, so the flow has to look at the panel's list and
    // finds it empty. The error is then shown before any checkout is sent.
    panel.addOrders({{{"trade_no", "NONE"}}});
    auto page = openPage();
    run(page->payRow(rowOf(*page, QStringLiteral("NONE"))));
    EXPECT_EQ(errors, QStringList{appLocalizations().noPaymentMethodAvailable()});
    EXPECT_EQ(checkouts(), 0);
}

// Runs each flow test once for each of the two panel kinds, so an expectation written above has to
// hold for both.
INSTANTIATE_TEST_SUITE_P(Panels, OrderFlowTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
