#include "ui/account/plans/plan_purchase_page_model.h"

#include "account/features/payment/board_payment_provider.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "ui/account/payment/payment_waiting_overlay.h"
#include "app/ui/views/qml_page.h"

#include "tests/app/ui/account/payment/payment_flow_fixture.h"

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

TEST(PlanPurchase, PeriodsFollowThePanelsOrderAndListAPriceOfZero)
{
    AppLocalizations::load(*Locale::parse(u"en"));
    DomainPlan plan;
    plan.resetPrice = 5;
    plan.onetimePrice = 0;
    plan.yearlyPrice = 150;
    plan.monthlyPrice = 15.5;
    plan.quarterlyPrice = std::numeric_limits<double>::infinity();
    const QList<PurchasePeriod> periods = availablePeriods(plan);
    const QList<PurchasePeriod> expected = {{QStringLiteral("month_price"), QStringLiteral("Monthly"), 1550},
                                            {QStringLiteral("year_price"), QStringLiteral("Yearly"), 15000},
                                            {QStringLiteral("onetime_price"), QStringLiteral("One-time"), 0},
                                            {QStringLiteral("reset_price"), QStringLiteral("Data Reset Pack"), 500}};
    EXPECT_EQ(periods, expected) << "a price that does not fit is not offered";
    EXPECT_TRUE(availablePeriods(DomainPlan{}).isEmpty());
}

TEST(PlanPurchase, ThePageLoadsWithoutWarnings)
{
    vesk::test::VirtualClock clock;
    for (const char *view : {"loading", "missing", "ready"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        const QByteArray source =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nPlanPurchasePage {\n"
                              "  model: QtObject {\n"
                              "    property string planName: 'Pro'\n"
                              "    property string trafficText: '500GB'\n"
                              "    property string speedText: 'Unlimited'\n"
                              "    property var periods: [{period: 'month_price', label: 'Monthly', price: '¥30.00',"
                              " shownPrice: '¥27.00', struck: true, selected: true}, {period: 'year_price',"
                              " label: 'Yearly', price: '¥300.00', shownPrice: '¥300.00', struck: false,"
                              " selected: false}, {period: 'reset_price', label: 'Data Reset Pack', price: '¥5.00',"
                              " shownPrice: '¥5.00', struck: false, selected: false}]\n"
                              "    property string selectedPeriod: 'month_price'\n"
                              "    property bool couponEnabled: true\n"
                              "    property string couponText: 'SAVE10'\n"
                              "    property bool couponChecking: false\n"
                              "    property string couponState: 'valid'\n"
                              "    property string couponError: 'Invalid or expired coupon code'\n"
                              "    property string couponBadge: '-¥3.00'\n"
                              "    property bool showSummary: true\n"
                              "    property var summaryRows: [{label: 'Original', amount: '¥30.00', struck: true,"
                              " discount: false}, {label: 'Discount', amount: '-¥3.00', struck: false,"
                              " discount: true}]\n"
                              "    property string amountDue: '¥14.50'\n"
                              "    property string balanceLine: '(Balance Applied ¥12.50)'\n"
                              "    property bool planChange: true\n"
                              "    property bool canPurchase: true\n"
                              "    property bool processing: true\n"
                              "    property string view: '") +
            view +
            QByteArrayLiteral("'\n    function back() {}\n    function selectPeriod(p) {}\n"
                              "    function validateCoupon() {}\n    function purchase() {}\n  }\n}\n");
        vesk::test::openPageWithoutWarnings(engine, source, QSize(420, 760), clock);
    }
}

// The purchase page and flow over the stand-in panel of each kind, signed in as the demo user (plan 1, a balance
// of 12.50). The panel's plans: 1 Basic (15.00 a month), 2 Pro (30.00 a month, 300.00 a year), 3 Free trial
// (0.00 a month); its coupons SAVE10 (10 %) and MINUS5 (5.00); its methods 1 QR code, 2 paid at once (a result
// without usable data), 3 payment page. A QR code or page payment arrives after two looks at the order.
class PlanPurchaseFlowTest : public PaymentFlowFixture {
protected:
    void SetUp() override
    {
        PaymentFlowFixture::SetUp();
        pick = 0;
        pumpUntil([&] { return c.read(userInfoProvider).has_value(); }, 10000);
        PlanPurchasePorts ports;
        ports.selectMethod = [this](QList<DomainPaymentMethod> methods, double amount) {
            return pickMethod(std::move(methods), amount);
        };
        ports.confirmCancelRecent = [this](QList<DomainOrder> orders) -> Task<bool> {
            recentAsked << orders.size();
            co_return cancelRecent;
        };
        ports.launchResult = [this](int type, QVariant data) { return recordLaunch(type, data); };
        ports.closeQr = [this] { ++qrClosed; };
        ports.copyText = [this](const QString &text) { copied << text; };
        ports.showError = [this](const QString &text) { errors << text; };
        ports.showInfo = [this](const QString &text) { infos << text; };
        ports.showSuccess = [this](const QString &text) { successes << text; };
        ports.leave = [this] { ++left; };
        ports.goFirst = [this] { ++wentFirst; };
        setPlanPurchasePorts(ports);
    }
    void TearDown() override
    {
        setPlanPurchasePorts({});
        PaymentFlowFixture::TearDown();
    }
    DomainPlan planNamed(qint64 id)
    {
        if (c.read(boardSubscriptionProvider).isEmpty()) {
            run(c.read(boardSubscriptionProvider.notifier()).loadPlans());
        }
        for (const DomainPlan &p : c.read(boardSubscriptionProvider)) {
            if (p.id == id) {
                return p;
            }
        }
        ADD_FAILURE() << "no plan " << id;
        return {};
    }
    std::unique_ptr<PlanPurchasePageModel> openPage(qint64 planId, std::optional<QString> period = std::nullopt)
    {
        return std::make_unique<PlanPurchasePageModel>(c, planNamed(planId), period);
    }
    int orderSaves() { return panelRequests(QStringLiteral("/user/order/save")); }

    bool cancelRecent = true;
    QList<int> recentAsked;
    QStringList copied;
    QStringList infos;
    int left = 0;
    int wentFirst = 0;
};

TEST_P(PlanPurchaseFlowTest, PeriodsPreselectAndThePriceShowsTheBalance)
{
    auto page = openPage(2, QStringLiteral("reset_price"));
    EXPECT_EQ(page->selectedPeriod(), QStringLiteral("reset_price"));
    EXPECT_EQ(openPage(2, QStringLiteral("three_year_price"))->selectedPeriod(), QStringLiteral("month_price"))
        << "a period the plan does not sell falls back to the first";
    page->selectPeriod(QStringLiteral("month_price"));
    EXPECT_EQ(page->currentPrice(), 3000);
    EXPECT_EQ(page->amountDue(), QStringLiteral("¥17.50")) << "30.00 less the balance of 12.50";
    EXPECT_FALSE(page->balanceLine().isEmpty());
    EXPECT_TRUE(page->summaryRows().isEmpty()) << "no coupon, no VIP discount";
    EXPECT_TRUE(page->planChange()) << "the user holds plan 1";
    EXPECT_FALSE(openPage(1)->planChange());

    auto free = openPage(3);
    EXPECT_EQ(free->periods().first().toMap().value(QStringLiteral("price")).toString(), QStringLiteral("¥0.00"));

    DomainPlan unpriced = planNamed(2);
    unpriced.monthlyPrice.reset();
    unpriced.yearlyPrice.reset();
    unpriced.resetPrice.reset();
    PlanPurchasePageModel none(c, unpriced, std::nullopt);
    EXPECT_FALSE(none.showSummary());
    run(none.proceedToPurchase());
    EXPECT_EQ(errors, QStringList{appLocalizations().vuzuziPleaseSelectPaymentPeriod()});
    EXPECT_EQ(orderSaves(), 0);
}

TEST_P(PlanPurchaseFlowTest, CouponsOfBothKindsFollowThePeriod)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral(" SAVE10 "));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("valid"));
    EXPECT_EQ(page->validatedCouponCode(), QStringLiteral("SAVE10"));
    EXPECT_EQ(page->couponDiscountCents(), 300);
    EXPECT_EQ(page->couponBadge(), QStringLiteral("-¥3.00"));
    EXPECT_EQ(page->periods().first().toMap().value(QStringLiteral("shownPrice")).toString(),
              QStringLiteral("¥27.00"));

    page->selectPeriod(QStringLiteral("year_price"));
    EXPECT_TRUE(page->couponChecking()) << "checked again for the new period";
    EXPECT_FALSE(page->canPurchase());
    pumpUntil([&] { return !page->couponChecking(); }, 10000);
    EXPECT_EQ(page->couponDiscountCents(), 3000);

    page->setCouponText(QStringLiteral("MINUS5"));
    EXPECT_EQ(page->couponState(), QStringLiteral("undecided")) << "an edit drops the verified code";
    EXPECT_FALSE(page->validatedCouponCode());
    run(page->checkCoupon());
    EXPECT_EQ(page->couponDiscountCents(), 500);
    EXPECT_EQ(page->priceAfterCouponCents(), 29500);

    page->setCouponText(QStringLiteral("NOPE"));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("invalid"));
    EXPECT_FALSE(page->couponError().isEmpty());
    EXPECT_FALSE(page->couponDiscountCents());
    EXPECT_TRUE(page->couponBadge().isEmpty());

    page->setCouponText(QStringLiteral("   "));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("undecided"));
    EXPECT_TRUE(page->couponError().isEmpty());
}

TEST_P(PlanPurchaseFlowTest, OnlyTheLatestCouponAnswerCountsAndClearingDropsOneInFlight)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral("SAVE10"));
    panel.script({{"POST /api/v1/user/coupon/check", {{"delayMs", 600}, {"times", 1}}}});
    Task<void> slow = page->checkCoupon();
    page->selectPeriod(QStringLiteral("year_price"));
    run(page->checkCoupon());
    EXPECT_FALSE(page->couponChecking());
    EXPECT_EQ(page->couponDiscountCents(), 3000);
    run(std::move(slow));
    EXPECT_EQ(page->couponDiscountCents(), 3000) << "the earlier answer (monthly) is dropped";

    page->setCouponText(QStringLiteral("MINUS5"));
    panel.script({{"POST /api/v1/user/coupon/check", {{"delayMs", 600}, {"times", 1}}}});
    Task<void> cleared = page->checkCoupon();
    EXPECT_TRUE(page->couponChecking());
    page->setCouponText(QString());
    EXPECT_FALSE(page->couponChecking()) << "clearing frees the button at once";
    run(std::move(cleared));
    EXPECT_EQ(page->couponState(), QStringLiteral("undecided"));
    EXPECT_FALSE(page->couponDiscountCents()) << "the answer for the cleared code is ignored";
}

TEST_P(PlanPurchaseFlowTest, ATypedCouponThatFailsStopsThePurchaseBeforeAnyOrder)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral("NOPE"));
    run(page->proceedToPurchase());
    EXPECT_EQ(page->couponState(), QStringLiteral("invalid"));
    EXPECT_EQ(orderSaves(), 0);
    EXPECT_TRUE(errors.isEmpty()) << "the coupon section shows the reason";
    EXPECT_FALSE(page->inFlight());
}

TEST_P(PlanPurchaseFlowTest, BuyingWithACouponPaysByQrCodeAndTheNewPlanArrives)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral("SAVE10"));
    run(page->proceedToPurchase());
    EXPECT_EQ(selectorAmounts, QList<double>{27.0}) << "the panel's total, after the coupon";
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, 0);
    EXPECT_TRUE(launched[0].second.startsWith(QLatin1String("https://qr.alipay.com/")));
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_FALSE(page->inFlight());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    pumpUntil([&] { return wentFirst > 0; }, 20000);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_EQ(qrClosed, 1);
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    pumpUntil([&] {
        const auto user = c.read(userInfoProvider);
        return user && user->planId == 2;
    }, 20000);
    ASSERT_TRUE(c.read(userInfoProvider));
    EXPECT_EQ(c.read(userInfoProvider)->planId, 2) << "the account was refreshed";
}

TEST_P(PlanPurchaseFlowTest, AFreeOrderGoesThroughTheBalanceConfirmation)
{
    auto page = openPage(3);
    run(page->proceedToPurchase());
    EXPECT_TRUE(selectorAmounts.isEmpty()) << "nothing due: no selector";
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(wentFirst, 0);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(wentFirst, 1) << "back to the first page half a second later";
    EXPECT_EQ(panelRequests(QStringLiteral("/user/order/detail")), 2) << "the total, then one confirmation";
    // The account refresh the payment started ends before the test does.
    pumpUntil([&] {
        const auto user = c.read(userInfoProvider);
        return user && user->planId == 3;
    }, 20000);
}

TEST_P(PlanPurchaseFlowTest, APageResultOpensOnlyAnHttpsAddress)
{
    auto page = openPage(1);
    panel.script({{"POST /api/v1/user/order/checkout", {{"json", {{"type", 1}, {"data", ""}}}}}});
    run(page->proceedToPurchase());
    ASSERT_EQ(errors.size(), 1) << "a page result without an address";
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_FALSE(c.read(userUIStateProvider).errorMessage);
    panel.script({{"POST /api/v1/user/order/checkout", nullptr}});

    pick = 2;
    run(page->proceedToPurchase());
    ASSERT_EQ(launched.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(launched[0].first, 1);
    EXPECT_TRUE(launched[0].second.startsWith(QLatin1String("https://pay.example.com/checkout/")));
    PaymentWaitingManager::hide();

    panel.script({{"POST /api/v1/user/order/checkout",
                   {{"json", {{"type", 1}, {"data", "javascript:alert(1)"}}}}}});
    errors.clear();
    run(page->proceedToPurchase());
    EXPECT_EQ(launched.size(), 1) << "never handed to the browser";
    EXPECT_EQ(copied, QStringList{QStringLiteral("javascript:alert(1)")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(appLocalizations().openPaymentFailed())) << errors[0].toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(PlanPurchaseFlowTest, ARecentUnpaidOrderCanBeKeptOrCancelled)
{
    // As after a restart: an order placed a minute ago is still unpaid.
    panel.addOrders({{{"trade_no", "RECENT"}, {"age_seconds", 60}}});
    auto page = openPage(2);
    cancelRecent = false;
    run(page->proceedToPurchase());
    EXPECT_EQ(recentAsked, QList<int>{1});
    EXPECT_EQ(infos, QStringList{appLocalizations().recentPendingOrderKept()});
    EXPECT_EQ(orderSaves(), 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_FALSE(c.read(userUIStateProvider).errorMessage) << "the marker is cleared";

    cancelRecent = true;
    pick = -1; // the user then dismisses the selector: the new order stays unpaid
    run(page->proceedToPurchase());
    EXPECT_EQ(recentAsked.size(), 2);
    EXPECT_EQ(orderSaves(), 1);
    EXPECT_EQ(selectorAmounts.size(), 1);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(PlanPurchaseFlowTest, ASecondPressWhileTheFlowRunsIsIgnored)
{
    auto page = openPage(2);
    panel.script({{"POST /api/v1/user/order/save", {{"delayMs", 300}}}});
    Task<void> first = page->proceedToPurchase();
    EXPECT_TRUE(page->inFlight());
    EXPECT_FALSE(page->canPurchase());
    run(page->proceedToPurchase());
    run(std::move(first));
    EXPECT_EQ(orderSaves(), 1);
    EXPECT_EQ(launched.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Panels, PlanPurchaseFlowTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
