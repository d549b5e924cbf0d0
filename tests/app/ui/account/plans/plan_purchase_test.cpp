/*
 * Drives the plan purchase page model, and the QML page that shows it, against a test panel: which
 * periods are offered, how a coupon and the balance lower the price, and how a purchase runs from
 * order to payment. The first fixture replaces the page's ports with recorders, so notices,
 * launches and navigation become values to compare. A test opens a page on a plan, runs its tasks
 * or pumps the virtual clock until a condition holds, then checks the recorders and the requests
 * the panel received. The second fixture builds on the first: it lets the panel spend the balance
 * and counts the waiting overlay's readings apart. Ports are set outside the fixture objects, so
 * each tear-down puts empty ones back.
 */
#include "ui/account/plans/plan_purchase_page_model.h"

#include "account/features/payment/board_payment_provider.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "app/ui/views/qml_page.h"
#include "ui/account/payment/payment_dialogs.h"
#include "ui/account/payment/payment_waiting_overlay.h"

#include "tests/app/ui/account/payment/payment_flow_fixture.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <functional>
#include <stdexcept>
#include <utility>

namespace vesk::account::test {
namespace {

TEST(PlanPurchase, PeriodsFollowThePanelsOrderAndListAPriceOfZero)
{
    // The expected labels are English text, so the English strings are loaded before any period is
    // built.
    AppLocalizations::load(*Locale::parse(u"en"));
    DomainPlan plan;
    // Prices are optional amounts in whole currency units, while a period carries cents: 15.5
    // becomes 1550. A price set to 0 is still a price and stays in the list; only an unset one is
    // left out.
    plan.resetPrice = 5;
    plan.onetimePrice = 0;
    plan.yearlyPrice = 150;
    plan.monthlyPrice = 15.5;
    // Infinity has no value in whole cents, so this period has to vanish from the list instead of
    // turning into some arbitrary number.
    plan.quarterlyPrice = std::numeric_limits<double>::infinity();
    const QList<PurchasePeriod> periods = availablePeriods(plan);
    const QList<PurchasePeriod> expected = {{QStringLiteral("month_price"), QStringLiteral("Monthly"), 1550},
                                            {QStringLiteral("year_price"), QStringLiteral("Yearly"), 15000},
                                            {QStringLiteral("onetime_price"), QStringLiteral("One-time"), 0},
                                            {QStringLiteral("reset_price"), QStringLiteral("Data Reset Pack"), 500}};
    EXPECT_EQ(periods, expected) << "a price that does not fit is not offered";
    // A default plan has no price set at all, which must give an empty list and not a row of zero
    // prices.
    EXPECT_TRUE(availablePeriods(DomainPlan{}).isEmpty());
}

TEST(PlanPurchase, ThePageLoadsWithoutWarnings)
{
    vesk::test::VirtualClock clock;
    // Each view gets its own engine, so nothing loaded or cached for one can hide a problem in the
    // next.
    for (const char *view : {"loading", "missing", "ready"}) {
        SCOPED_TRACE(view);
        QQmlEngine engine;
        // The model is a plain QtObject, which tests the page's bindings without the C++ model
        // behind them. Its properties and functions have to keep up with what the page reads and
        // calls. The view's name goes in between the two literals, and the second one starts with
        // the quote that closes it.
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
    // The base comes first because it provides the container and the clock used below. The hooks
    // go in last, once the user record is there, so a page opened by a test already knows the
    // balance and the current plan.
    void SetUp() override
    {
        PaymentFlowFixture::SetUp();
        // An index into the methods the selector is offered: 0 takes the QR code and 2 the payment
        // page. A test sets -1 to dismiss the selector.
        pick = 0;
        pumpUntil([&] { return c.read(userInfoProvider).has_value(); }, 10000);
        // A reference to the member, not a copy: a test can later change a single hook in
        // purchaseHooks and install the whole set again.
        PlanPurchasePorts &ports = purchaseHooks;
        ports.selectMethod = [this](QList<DomainPaymentMethod> methods, double amount) {
            return pickMethod(std::move(methods), amount);
        };
        // The answer is read from cancelRecent when the question is asked, so one test can refuse
        // the first time and agree the second.
        ports.confirmCancelRecent = [this](QList<DomainOrder> orders) -> Task<bool> {
            recentAsked << orders.size();
            co_return cancelRecent;
        };
        // The result is only recorded, as a pair of type and data. No browser or QR window opens
        // unless a test takes this hook away.
        ports.launchResult = [this](int type, QVariant data) { return recordLaunch(type, data); };
        ports.closeQr = [this] { ++qrClosed; };
        ports.copyText = [this](const QString &text) { copied << text; };
        ports.showError = [this](const QString &text) { errors << text; };
        ports.showInfo = [this](const QString &text) { infos << text; };
        ports.showSuccess = [this](const QString &text) {
            successes << text;
            successAtMs = clock.monotonicMs();
        };
        ports.leave = [this] { ++left; };
        ports.goFirst = [this] { ++wentFirst; };
        setPlanPurchasePorts(ports);
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are taken out before it is torn down; otherwise
        // a later call would reach an object that is gone.
        setPlanPurchasePorts({});
        PaymentFlowFixture::TearDown();
    }
    // Finds a plan by its id. The plans are loaded from the panel only while the provider's list
    // is empty, so later calls in the same test reuse the first load.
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
        // A fatal assertion works only in a function that returns void, so the failure is noted
        // here and a plan without prices is returned.
        ADD_FAILURE() << "no plan " << id;
        return {};
    }
    std::unique_ptr<PlanPurchasePageModel> openPage(qint64 planId, std::optional<QString> period = std::nullopt)
    {
        return std::make_unique<PlanPurchasePageModel>(c, planNamed(planId), period);
    }
    // Counts what reached the panel and not what the model meant to send, so a zero here proves
    // that no order was placed.
    int orderSaves() { return panelRequests(QStringLiteral("/user/order/save")); }

    PlanPurchasePorts purchaseHooks;
    bool cancelRecent = true;
    // One entry for each time the question was put, holding the number of orders it was about. The
    // list's size is therefore the number of times the user was asked.
    QList<int> recentAsked;
    QStringList copied;
    QStringList infos;
    int left = 0;
    int wentFirst = 0;
    // When the success notice came, on the virtual clock: the way back to the first page is timed from it.
    qint64 successAtMs = 0;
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

    // Zero is a valid price, so the free plan has a period to select, unlike the plan below whose
    // prices are all unset.
    auto free = openPage(3);
    EXPECT_EQ(free->periods().first().toMap().value(QStringLiteral("price")).toString(), QStringLiteral("¥0.00"));

    // Works on a copy, so the plans held by the provider keep their prices. Month, year and reset
    // are what plan 2 sells; without them no period is left to select.
    DomainPlan unpriced = planNamed(2);
    unpriced.monthlyPrice.reset();
    unpriced.yearlyPrice.reset();
    unpriced.resetPrice.reset();
    PlanPurchasePageModel none(c, unpriced, std::nullopt);
    EXPECT_FALSE(none.showSummary());
    // With no period selected the flow has to stop at the notice, before it sends anything that
    // creates an order.
    run(none.proceedToPurchase());
    EXPECT_EQ(errors, QStringList{appLocalizations().vuzuziPleaseSelectPaymentPeriod()});
    EXPECT_EQ(orderSaves(), 0);
}

TEST_P(PlanPurchaseFlowTest, CouponsOfBothKindsFollowThePeriod)
{
    auto page = openPage(2);
    // The blanks around the code are deliberate: the code that counts as verified must come out
    // without them.
    page->setCouponText(QStringLiteral(" SAVE10 "));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("valid"));
    EXPECT_EQ(page->validatedCouponCode(), QStringLiteral("SAVE10"));
    // Ten percent of 3000 cents is 300, which leaves the 2700 shown below as the period's price.
    EXPECT_EQ(page->couponDiscountCents(), 300);
    EXPECT_EQ(page->couponBadge(), QStringLiteral("-¥3.00"));
    EXPECT_EQ(page->periods().first().toMap().value(QStringLiteral("shownPrice")).toString(), QStringLiteral("¥27.00"));

    // A discount depends on the price it was checked against, so changing the period starts a new
    // check without a call from the test. Until it is answered the purchase stays blocked, since
    // the old 300 no longer applies: ten percent of 30000 is 3000.
    page->selectPeriod(QStringLiteral("year_price"));
    EXPECT_TRUE(page->couponChecking()) << "checked again for the new period";
    EXPECT_FALSE(page->canPurchase());
    // The model started this check itself, so there is no task to run and the test waits for the
    // flag to fall.
    pumpUntil([&] { return !page->couponChecking(); }, 10000);
    EXPECT_EQ(page->couponDiscountCents(), 3000);

    page->setCouponText(QStringLiteral("MINUS5"));
    EXPECT_EQ(page->couponState(), QStringLiteral("undecided")) << "an edit drops the verified code";
    EXPECT_FALSE(page->validatedCouponCode());
    run(page->checkCoupon());
    // A fixed coupon takes the same sum from any of these prices: 30000 less 500 leaves 29500,
    // where ten percent would leave 27000.
    EXPECT_EQ(page->couponDiscountCents(), 500);
    EXPECT_EQ(page->priceAfterCouponCents(), 29500);

    page->setCouponText(QStringLiteral("NOPE"));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("invalid"));
    EXPECT_FALSE(page->couponError().isEmpty());
    // The discount is an optional value: a rejected code leaves it unset, not at zero.
    EXPECT_FALSE(page->couponDiscountCents());
    EXPECT_TRUE(page->couponBadge().isEmpty());

    // Text made only of blanks counts as no code. The check then rejects nothing, and also removes
    // the error the previous code left behind.
    page->setCouponText(QStringLiteral("   "));
    run(page->checkCoupon());
    EXPECT_EQ(page->couponState(), QStringLiteral("undecided"));
    EXPECT_TRUE(page->couponError().isEmpty());
}

TEST_P(PlanPurchaseFlowTest, OnlyTheLatestCouponAnswerCountsAndClearingDropsOneInFlight)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral("SAVE10"));
    // Only one answer is held back by 600 ms, the one to the next check. A check sent after it is
    // answered normally and can overtake it.
    panel.script({{"POST /api/v1/user/coupon/check", {{"delayMs", 600}, {"times", 1}}}});
    // The check starts at the call and not when the task is run, so this request is already out
    // when the period changes.
    Task<void> slow = page->checkCoupon();
    page->selectPeriod(QStringLiteral("year_price"));
    run(page->checkCoupon());
    EXPECT_FALSE(page->couponChecking());
    EXPECT_EQ(page->couponDiscountCents(), 3000);
    // The late answer arrives only now. If it were applied, the discount would fall from the
    // yearly 3000 back to the monthly 300.
    run(std::move(slow));
    EXPECT_EQ(page->couponDiscountCents(), 3000) << "the earlier answer (monthly) is dropped";

    page->setCouponText(QStringLiteral("MINUS5"));
    panel.script({{"POST /api/v1/user/coupon/check", {{"delayMs", 600}, {"times", 1}}}});
    Task<void> cleared = page->checkCoupon();
    EXPECT_TRUE(page->couponChecking());
    // Clearing the text has to do two things: end the checking state at once, and make sure that
    // the answer still on its way finds nothing to apply to.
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
    // The code was typed but never checked. The purchase checks it first and goes on only when it
    // is valid, so that nobody pays the full price believing that the coupon was applied.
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
    run(page->checkCoupon());
    EXPECT_EQ(page->amountDue(), QStringLiteral("¥14.50")) << "30.00 less 10 %, less the balance of 12.50";
    // The flow ends once the code is shown and the overlay waits, not when the money arrives. That
    // is why the page is no longer in flight below while the payment is still open.
    run(page->proceedToPurchase());
    // The selector offers what the page promised: the panel took the coupon and the balance off the order.
    EXPECT_EQ(selectorAmounts, QList<double>{14.5});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, 0);
    EXPECT_TRUE(launched[0].second.startsWith(QLatin1String("https://qr.alipay.com/")));
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_FALSE(page->inFlight());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    // From here on the overlay does the work: it reads the order until it is paid, then gives the
    // success notice, closes the QR code and goes to the first page.
    pumpUntil([&] { return wentFirst > 0; }, 20000);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_EQ(qrClosed, 1);
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    // The account refresh runs on after the navigation, so the new plan has to be waited for
    // separately.
    pumpUntil(
        [&] {
            const auto user = c.read(userInfoProvider);
            return user && user->planId == 2;
        },
        20000);
    // Ends the test here if the record is absent, because the next line dereferences it.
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
    // The way back hangs on a timer of the virtual clock. The zero checked just before and the one
    // checked just after show that it waits for the clock and does not run along with the notice.
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(wentFirst, 1) << "back to the first page half a second later";
    EXPECT_EQ(panelRequests(QStringLiteral("/user/order/detail")), 2) << "the total, then one confirmation";
    // The account refresh the payment started ends before the test does.
    pumpUntil(
        [&] {
            const auto user = c.read(userInfoProvider);
            return user && user->planId == 3;
        },
        20000);
}

TEST_P(PlanPurchaseFlowTest, APageResultOpensOnlyAnHttpsAddress)
{
    auto page = openPage(1);
    // Type 1 is a payment page, and here it comes without an address. The flow must end in one
    // error, with nothing launched, no overlay and no error marker left in the shared state.
    panel.script({{"POST /api/v1/user/order/checkout", {{"json", {{"type", 1}, {"data", ""}}}}}});
    run(page->proceedToPurchase());
    ASSERT_EQ(errors.size(), 1) << "a page result without an address";
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_FALSE(c.read(userUIStateProvider).errorMessage);
    // A null entry takes the scripted answer away, so the panel answers checkouts itself again.
    panel.script({{"POST /api/v1/user/order/checkout", nullptr}});

    pick = 2;
    run(page->proceedToPurchase());
    ASSERT_EQ(launched.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(launched[0].first, 1);
    EXPECT_TRUE(launched[0].second.startsWith(QLatin1String("https://pay.example.com/checkout/")));
    // Removes the overlay of the payment that did open, so the last check of this test speaks only
    // of the third purchase.
    PaymentWaitingManager::hide();

    // An address with any other scheme is not opened. It goes to the clipboard and is reported,
    // and the launch count stays at the one from the second purchase.
    panel.script({{"POST /api/v1/user/order/checkout", {{"json", {{"type", 1}, {"data", "javascript:alert(1)"}}}}}});
    errors.clear();
    run(page->proceedToPurchase());
    EXPECT_EQ(launched.size(), 1) << "never handed to the browser";
    EXPECT_EQ(copied, QStringList{QStringLiteral("javascript:alert(1)")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(appLocalizations().openPaymentFailed())) << errors[0].toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

// The product's own opening of a payment page: a browser that refuses it, or a platform that throws, leaves the
// user with the address on the clipboard, the page's error naming why, and no overlay waiting for a payment nobody
// was sent to make.
TEST_P(PlanPurchaseFlowTest, APaymentPageTheBrowserDoesNotOpenIsCopiedAndReported)
{
    // Without this hook the page uses the product's own launcher, whose ports are replaced further
    // down. The changed set has to be installed again to take effect.
    purchaseHooks.launchResult = nullptr;
    setPlanPurchasePorts(purchaseHooks);
    // A guard and not a last statement, because a failed ASSERT leaves the test early and the
    // launcher's ports would otherwise still point at this function's locals.
    const auto restore = qScopeGuard([] { PaymentResultLauncher::setPorts({}); });
    int asked = 0;
    // Both openers are declared as std::function because the loop's braced list needs pairs of a
    // single type, and two lambdas never share one.
    const std::function<bool(const QUrl &)> refuses = [&](const QUrl &) {
        ++asked;
        return false;
    };
    const std::function<bool(const QUrl &)> throws = [&](const QUrl &) -> bool {
        ++asked;
        throw std::runtime_error("no URL handler");
    };
    for (const auto &[name, open] : {std::pair{"refused", refuses}, std::pair{"threw", throws}}) {
        SCOPED_TRACE(name);
        PaymentLauncherPorts launcher;
        launcher.openUrl = open;
        // Exactly one copy may be made, and it has to come through the page's hook. A copy by the
        // launcher as well would put two notices before the user.
        launcher.copyText = [](const QString &) { ADD_FAILURE() << "the page copies, not the launcher"; };
        PaymentResultLauncher::setPorts(launcher);
        auto page = openPage(1);
        pick = 2;
        asked = 0;
        errors.clear();
        copied.clear();
        infos.clear();
        run(page->proceedToPurchase());
        // One attempt only: neither a refusal nor an exception leads to a second try. Both end in
        // the same message.
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(copied.size(), 1) << errors.join(u'|').toStdString();
        EXPECT_TRUE(copied[0].startsWith(QLatin1String("https://pay.example.com/checkout/")));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], appLocalizations().openPaymentFailed() +
                                 QStringLiteral(": 浏览器拒绝打开, 已复制到剪贴板, 请手动粘贴"));
        EXPECT_TRUE(infos.isEmpty()) << infos.join(u'|').toStdString();
        EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
        EXPECT_FALSE(page->inFlight());
    }
}

TEST_P(PlanPurchaseFlowTest, ARecentUnpaidOrderCanBeKeptOrCancelled)
{
    // As after a restart: an order placed a minute ago is still unpaid.
    panel.addOrders({{{"trade_no", "RECENT"}, {"age_seconds", 60}}});
    auto page = openPage(2);
    // Keeping the old order ends the purchase: the user is told so, and no second order is saved
    // beside the first.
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
    // One in total for both purchases, since the first one stopped before it reached the selector.
    EXPECT_EQ(selectorAmounts.size(), 1);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(PlanPurchaseFlowTest, ASecondPressWhileTheFlowRunsIsIgnored)
{
    auto page = openPage(2);
    // The delay keeps the first flow waiting for its order while the second press is made. Without
    // it the two might simply run one after the other.
    panel.script({{"POST /api/v1/user/order/save", {{"delayMs", 300}}}});
    Task<void> first = page->proceedToPurchase();
    EXPECT_TRUE(page->inFlight());
    EXPECT_FALSE(page->canPurchase());
    // The second task has to finish by itself, without an order and without disturbing the first,
    // which is run to its end afterwards.
    run(page->proceedToPurchase());
    run(std::move(first));
    EXPECT_EQ(orderSaves(), 1);
    EXPECT_EQ(launched.size(), 1);
}

// Each test of this fixture runs once for each kind of panel, and GetParam returns the kind's
// name.
INSTANTIATE_TEST_SUITE_P(Panels, PlanPurchaseFlowTest, ::testing::Values("v2board", "vuzuzi"));

// Paying with the balance over the stand-in panel: plan orders spend the demo user's balance first, and the panel
// may hold a paid order at "being activated" for some readings of its status. The waiting overlay reads the panel
// too; its readings are counted apart from the page's.
class BalancePaymentTest : public PlanPurchaseFlowTest {
protected:
    void SetUp() override
    {
        PlanPurchaseFlowTest::SetUp();
        PaymentWaitingPorts ports = PaymentWaitingManager::defaultPorts(c);
        // Wraps the real reading with a counter. The capture copies the original function before
        // the assignment replaces it; a lambda that read the member through ports when called
        // could end up calling itself.
        ports.orderStatus = [this, read = ports.orderStatus](QString tradeNo) {
            ++overlayReadings;
            return read(std::move(tradeNo));
        };
        PaymentWaitingManager::setPorts(ports);
        panel.spendBalance(true);
    }
    // The order matters: the overlay is hidden first so that it stops reading the panel, then
    // running refreshes are waited out, and only after that does the base take its parts down.
    void TearDown() override
    {
        PaymentWaitingManager::hide();
        PaymentWaitingManager::setPorts({});
        // The account refresh a payment started imports the subscription again; it ends before the panel does.
        pumpFaster(
            clock,
            [&] { return !c.read(boardUserAuthProvider).isLoading && !c.read(profileImportProvider).isImporting; },
            20000);
        // The condition is never true, so this pumps up to its limit and lets work that is already
        // scheduled run out.
        pumpFaster(
            clock, [] { return false; }, 1000);
        PlanPurchaseFlowTest::TearDown();
        flows.clear();
    }
    // The balance on the panel, and in the user record the page reads.
    void setBalance(qint64 cents)
    {
        // Both steps are needed: the panel charges by its own figure, while the page estimates
        // from the user record. A test that wants the two to differ patches the panel alone
        // afterwards.
        panel.patchUser({{"balance", cents}});
        run(auth().refreshUserInfo());
    }
    // Asks the panel directly and does not look at the client's user record, which may be older.
    qint64 panelBalance() { return qint64(run(sdk.user()->getUserInfo()).balance); }
    // The purchase, with virtual time sped up until the flow ends; nothing runs after that, so what the end
    // scheduled (the overlay's first reading, the pause before navigating) has not happened yet. The flow's task
    // is kept to the end of the test: the flow reports its failures itself.
    void buy(PlanPurchasePageModel &page)
    {
        flows.push_back(page.proceedToPurchase());
        pumpFaster(
            clock, [&] { return !page.inFlight(); }, 30000);
        // A fatal assertion here returns only from this helper, not from the test that called it,
        // so the test's own checks still run.
        ASSERT_FALSE(page.inFlight());
    }
    // Used between the cases of a loop, so that each case sees only its own notices. Lists such as
    // infos and recentAsked are not cleared, and the panel's request counts run on, which is why
    // callers compare differences.
    void forgetNotices()
    {
        errors.clear();
        successes.clear();
        selectorAmounts.clear();
        launched.clear();
        wentFirst = 0;
        overlayReadings = 0;
    }
    // Includes the readings of the overlay, which asks the panel for the same detail. Subtract
    // overlayReadings to get the page's share.
    int detailReadings() { return panelRequests(QStringLiteral("/user/order/detail")); }
    // The detail the panel answers instead of its own, in its family's envelope.
    nlohmann::ordered_json detailAnswer(const nlohmann::ordered_json &order)
    {
        if (QLatin1String(GetParam()) == QLatin1String("vuzuzi")) {
            return {{"status", "success"}, {"message", "操作成功"}, {"data", order}, {"error", nullptr}};
        }
        return {{"data", order}};
    }

    int overlayReadings = 0;
    std::vector<Task<void>> flows;
};

TEST_P(BalancePaymentTest, APartialBalanceLeavesThePanelsRestToPay)
{
    auto page = openPage(2);
    page->setCouponText(QStringLiteral("SAVE10"));
    run(page->checkCoupon());
    EXPECT_EQ(page->amountDue(), QStringLiteral("¥14.50")) << "27.00 less the balance of 12.50";
    buy(*page);
    EXPECT_EQ(selectorAmounts, QList<double>{14.5}) << "the panel's total: less the coupon and the balance";
    ASSERT_EQ(launched.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(launched[0].first, 0);
    EXPECT_EQ(panelBalance(), 0) << "the panel took the whole balance";

    // The QR payment arrives; the overlay ends the purchase.
    pumpFaster(
        clock, [&] { return wentFirst > 0; }, 20000);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(BalancePaymentTest, AnOrderTheBalanceCoversSkipsTheSelectorAndIsConfirmed)
{
    // More than the price of 3000, so the balance covers the whole order and 2000 is left on the
    // panel at the end.
    setBalance(5000);
    auto page = openPage(2);
    EXPECT_EQ(page->amountDue(), QStringLiteral("¥0.00"));
    // Taken before the purchase because signing in and refreshing may already have read the
    // subscription. Only a rise above this number shows that the payment caused a reading.
    const int subscriptionReads = panelRequests(QStringLiteral("/user/getSubscribe"));
    buy(*page);
    EXPECT_TRUE(selectorAmounts.isEmpty()) << "nothing due: no selector";
    EXPECT_TRUE(launched.isEmpty());
    QStringList checkouts;
    for (const auto &r : panel.requests()) {
        if (r["target"] == "/api/v1/user/order/checkout") {
            const auto body = nlohmann::ordered_json::parse(r["body"].get<std::string>());
            // The method's id may be sent as a string or as a number, so both forms are turned
            // into the same text before comparing.
            checkouts << QString::fromStdString(body["method"].is_string() ? body["method"].get<std::string>()
                                                                           : body["method"].dump());
        }
    }
    EXPECT_EQ(checkouts, QStringList{QStringLiteral("1")}) << "the first method is submitted";
    EXPECT_EQ(detailReadings(), 2) << "the total, then one confirmation";
    // The page confirmed the order by its own reading, so the overlay was never needed.
    EXPECT_EQ(overlayReadings, 0);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(panelBalance(), 2000);
    // Waits for plan and balance together, since a record read too early could still show the old
    // values.
    pumpUntil(
        [&] {
            const auto user = c.read(userInfoProvider);
            return user && user->planId == 2 && user->balanceInCents == 2000;
        },
        20000);
    EXPECT_EQ(c.read(userInfoProvider)->planId, 2) << "the account was refreshed";
    EXPECT_GT(panelRequests(QStringLiteral("/user/getSubscribe")), subscriptionReads) << "and the subscription";
}

TEST_P(BalancePaymentTest, TheConfirmationWaitsOutEightReadingsOfAnActivatingOrder)
{
    struct Case {
        int activating;
        bool confirmedByThePage;
    };
    // Seven readings at status 1: the eighth sees the order completed. Eight: the page hands the order to the
    // overlay, whose first reading sees it completed.
    for (const Case k : {Case{7, true}, Case{8, false}}) {
        SCOPED_TRACE(k.activating);
        // Set again for each case, because the previous purchase took 3000 of the 5000.
        setBalance(5000);
        panel.keepActivating(k.activating);
        forgetNotices();
        const int before = detailReadings();
        auto page = openPage(2);
        buy(*page);
        if (k.confirmedByThePage) {
            EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
            EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
            // Timed from the notice, not from the end of the flow: the sped-up pumping may have run on a step past it.
            const qint64 since = clock.monotonicMs() - successAtMs;
            // Keeps the step below from being negative, and makes sure that the pumping has not
            // already reached the moment of the navigation.
            ASSERT_LT(since, 499);
            // Moves to exactly 499 ms after the notice. If the pumping ran 20 ms past it, the step
            // is 479; one more millisecond then reaches 500 and the page changes.
            clock.advance(std::chrono::milliseconds(499 - since));
            EXPECT_EQ(wentFirst, 0);
            clock.advance(std::chrono::milliseconds(1));
            EXPECT_EQ(wentFirst, 1) << "back to the first page half a second after the notice";
        } else {
            // The overlay's first reading may already have answered by now.
            pumpFaster(
                clock, [&] { return wentFirst > 0; }, 20000);
            EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
            EXPECT_EQ(overlayReadings, 1) << "the overlay's own reading saw the order completed";
        }
        // The sum is the same in both cases. With seven activating readings the eighth sees the
        // order completed; with eight the page has used up its tries, and the ninth reading
        // belongs to the overlay and is subtracted.
        EXPECT_EQ(detailReadings() - before - overlayReadings, 1 + 8) << "the total, then eight confirmations";
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    }
}

TEST_P(BalancePaymentTest, AnOrderThatStaysActivatingLeavesTheOverlayWaiting)
{
    setBalance(5000);
    // Far more readings than this test makes, so the order stays at status 1 until the number is
    // set back to zero.
    panel.keepActivating(1000);
    auto page = openPage(2);
    buy(*page);
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    EXPECT_EQ(PaymentWaitingManager::current()->step(), PaymentStep::waitingPayment);
    EXPECT_FALSE(PaymentWaitingManager::current()->tradeNoText().isEmpty());
    EXPECT_TRUE(PaymentWaitingManager::current()->polling());
    // Half a minute of polling: still being activated, and nobody is told anything.
    const qint64 start = clock.monotonicMs();
    // The condition measures the virtual clock, so it is half a minute of the overlay's time that
    // passes here, not of the test's.
    pumpFaster(
        clock, [&] { return clock.monotonicMs() - start > 30000; }, 20000);
    EXPECT_GE(overlayReadings, 5);
    EXPECT_TRUE(successes.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(wentFirst, 0);
    ASSERT_NE(PaymentWaitingManager::current(), nullptr);
    // The overlay has really read the activating status and keeps waiting; it is not merely open
    // without an answer.
    EXPECT_EQ(PaymentWaitingManager::current()->lastStatus(), 1);

    // The plan is activated: the overlay's next reading ends the purchase.
    panel.keepActivating(0);
    pumpFaster(
        clock, [&] { return wentFirst > 0; }, 20000);
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
}

TEST_P(BalancePaymentTest, AnOrderNotCompletedAfterTheBalancePaymentIsReported)
{
    // None of these is 1, the status the page waits out while a plan is being activated. Each one
    // has to end in the notice that the payment is still pending, without success and without an
    // overlay.
    for (const int status : {0, 2, 4}) {
        SCOPED_TRACE(status);
        setBalance(5000);
        forgetNotices();
        // Every reading of the order answers this status; its total is what the balance left to pay.
        panel.script({{"GET /api/v1/user/order/detail",
                       {{"json", detailAnswer({{"trade_no", "SCRIPTED"},
                                               {"plan_id", 2},
                                               {"period", "month_price"},
                                               {"total_amount", 0},
                                               {"status", status},
                                               {"created_at", QDateTime::currentSecsSinceEpoch()}})}}}});
        auto page = openPage(2);
        buy(*page);
        // Taken away after each purchase, so that the balance and the order of the next case start
        // from the panel's own answers.
        panel.script({{"GET /api/v1/user/order/detail", nullptr}});
        EXPECT_EQ(errors, QStringList{appLocalizations().balancePaidButPending()});
        EXPECT_TRUE(successes.isEmpty());
        EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
        pumpFaster(
            clock, [] { return false; }, 100);
        EXPECT_EQ(wentFirst, 0) << "the page stays";
    }
}

TEST_P(BalancePaymentTest, AConfirmationThatCannotBeReadCountsAsCompleted)
{
    // Drops the messages captured earlier, so the log searched below belongs to this purchase
    // alone.
    vesk::test::clearCapturedQtMessages();
    // Each reading of the detail fails, the one for the total as well as the confirmations, so the
    // page has to rely on its own estimate of what is due.
    panel.script({{"GET /api/v1/user/order/detail", {{"status", 500}, {"json", {{"message", "Server Error"}}}}}});
    // The free plan: nothing is due by the local estimate either.
    auto page = openPage(3);
    buy(*page);
    panel.script({{"GET /api/v1/user/order/detail", nullptr}});
    EXPECT_TRUE(selectorAmounts.isEmpty());
    EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(PaymentWaitingManager::current(), nullptr);
    // The failed confirmation shows up only in the log. The user gets the normal success notice,
    // because the checkout itself had gone through.
    const QString log = vesk::test::capturedQtMessages().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("[余额支付] 二次确认失败"))) << log.right(3000).toStdString();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(wentFirst, 1);
    pumpUntil(
        [&] {
            const auto user = c.read(userInfoProvider);
            return user && user->planId == 3;
        },
        20000);
}

// The amount due the page shows is the one the panel asks, in every state of the balance: also when the balance
// changed on the panel since the client last read it (an earlier order took it, a top-up added to it).
TEST_P(BalancePaymentTest, ThePagesAmountDueIsWhatThePanelAsksInEveryStateOfTheBalance)
{
    struct Case {
        const char *name;
        // The balance the client read last, and the one the panel holds when the page opens (cents).
        qint64 known;
        qint64 onPanel;
        const char *coupon;
        // Plan 2 for a month: 30.00.
        const char *due;
    };
    // The rows where the two balances differ are the telling ones. With 2000 known but 0 on the
    // panel, SAVE10 leaves 27.00 to pay, while the old figure would have shown 7.00. With 0 known
    // and 2000 on the panel, 30.00 becomes 10.00.
    const Case cases[] = {
        {"no balance", 0, 0, "", "¥30.00"},
        {"a part of the price", 1250, 1250, "", "¥17.50"},
        {"a part, and a coupon of 10 %", 1250, 1250, "SAVE10", "¥14.50"},
        {"a part, and a coupon of 5.00", 1250, 1250, "MINUS5", "¥12.50"},
        {"spent on the panel since", 2000, 0, "", "¥30.00"},
        {"spent since, and a coupon", 2000, 0, "SAVE10", "¥27.00"},
        {"topped up since", 0, 2000, "", "¥10.00"},
        {"more than the price", 5000, 5000, "", "¥0.00"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        forgetNotices();
        setBalance(each.known);
        // Changes the panel only, after the client's record was refreshed with the known balance.
        // Refreshing again at this point would remove the difference the case is about.
        panel.patchUser({{"balance", each.onPanel}});
        auto page = openPage(2);
        if (*each.coupon) {
            page->setCouponText(QString::fromLatin1(each.coupon));
            run(page->checkCoupon());
        }
        const QString due = QString::fromUtf8(each.due);
        // The page may first show an amount based on the old record, so it gets time to catch up.
        // The check after it repeats the comparison to report the actual text if it never does.
        pumpUntil([&] { return page->amountDue() == due; }, 10000);
        EXPECT_EQ(page->amountDue(), due) << "the page";
        // The person leaves at the method selector: the order stays unpaid, and is cancelled for the next case.
        pick = -1;
        buy(*page);
        // An order the balance covers never reaches the selector, so the dismissal set above has
        // no effect and the purchase succeeds.
        if (due == QStringLiteral("¥0.00")) {
            EXPECT_TRUE(selectorAmounts.isEmpty());
            EXPECT_EQ(successes, QStringList{appLocalizations().vuzuziPaymentSuccess()});
        } else {
            ASSERT_EQ(selectorAmounts.size(), 1);
            // The selector receives a number and the page shows text, so the number is formatted
            // in the same way: 14.5 becomes ¥14.50.
            EXPECT_EQ(QStringLiteral("¥%1").arg(selectorAmounts[0], 0, 'f', 2), due) << "the methods";
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        for (const boardsdk::OrderModel &order : run(sdk.order()->getOrders())) {
            if (order.status == 0 && order.tradeNo) {
                run(sdk.order()->cancelOrder(*order.tradeNo));
            }
        }
        PaymentWaitingManager::hide();
    }
}

// The base fixture's instantiation does not cover these tests, since a suite belongs to the
// fixture named in TEST_P; this one needs its own.
INSTANTIATE_TEST_SUITE_P(Panels, BalancePaymentTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
