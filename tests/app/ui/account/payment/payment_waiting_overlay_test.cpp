/*
 * Runs the waiting overlay through its life over scripted order states: steps, three-second polls,
 * manual checks, the thirty-minute limit, cancelling and replacement. The manager's ports lead to
 * the fixture's coroutines, which record each request and answer from the statuses queue on the
 * virtual clock. Tests show the overlay, move time with advance, then read the counters, the snack
 * bar and overlay(), which is null once the flow has ended. Status 0 keeps waiting, 1 is paid but
 * still activating, 3 is completed, and 2, 4 and 7 close the overlay.
 */
#include "ui/account/payment/payment_waiting_overlay.h"

#include "account/common/board_notification.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>

#include <deque>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

// The overlay in a real window (its QML is drawn), over scripted order states and virtual time.
class WaitingOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        test::useMaterialStyle();
        // Warnings are only gathered here and become failures in TearDown, so one raised at any
        // point of a test fails it.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        window = test::createApplicationWindow(engine, {900, 700});
        ASSERT_NE(window, nullptr);
        DialogService::instance().setRootWindow(window.get());
        PaymentWaitingPorts ports;
        // Plain wrappers around the fixture's coroutines: the overlay may drop its hooks while a check waits.
        ports.orderStatus = [this](QString tradeNo) { return fakeStatus(std::move(tradeNo)); };
        ports.cancelOrder = [this](QString tradeNo) { return fakeCancel(std::move(tradeNo)); };
        ports.refreshAfterPayment = [this] { ++refreshes; };
        ports.confirmCancel = [this] { return fakeConfirm(); };
        PaymentWaitingManager::setPorts(ports);
        // The snack bar is one instance for the whole process, so a notice left by an earlier test
        // would spoil the checks on its visibility.
        bar.hide();
    }
    void TearDown() override
    {
        // The overlay goes first, while its ports and window still exist. Events are drained after
        // the window is gone and before the warnings are read, so a warning raised during the
        // teardown still counts.
        PaymentWaitingManager::hide();
        PaymentWaitingManager::setPorts({});
        bar.hide();
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }
    // Answers the queue in order but never removes its last entry: {0, 1, 3} gives 0, 1, 3 and
    // then 3 for good. An empty queue throws, which plays a failed request. The number is recorded
    // before the sleep, so asked also counts checks still in flight.
    Task<qint64> fakeStatus(QString tradeNo)
    {
        asked << tradeNo;
        co_await sleepFor(answerTakes);
        if (statuses.empty()) {
            throw std::runtime_error("connection reset");
        }
        const qint64 next = statuses.front();
        if (statuses.size() > 1) {
            statuses.pop_front();
        }
        co_return next;
    }
    Task<void> fakeCancel(QString tradeNo)
    {
        cancelled << tradeNo;
        co_return;
    }
    Task<bool> fakeConfirm() { co_return confirmAnswer; }
    // One pass is not enough, since a resumed coroutine can schedule further events or timers due
    // now. Ten passes let such chains run out while virtual time stands still.
    void settle()
    {
        for (int i = 0; i < 10; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }
    // The trade number is given before the waiting step, because that step starts polling only
    // when a number is known. The first check goes out at once, so asked holds one entry before
    // any time has passed.
    void showWaiting(const QString &tradeNo = QStringLiteral("T1"))
    {
        PaymentWaitingManager::show([this] { ++closes; }, [this] { ++successes; }, tradeNo);
        PaymentWaitingManager::updateStep(PaymentStep::loadingPayment);
        PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
        settle();
    }
    PaymentWaitingOverlayModel *overlay() { return PaymentWaitingManager::current(); }

    test::VirtualClock clock;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QList<QQmlError> warnings;
    AccountSnackBar &bar = AccountSnackBar::instance();
    std::deque<qint64> statuses{0};
    std::chrono::milliseconds answerTakes{0};
    QStringList asked;
    QStringList cancelled;
    bool confirmAnswer = false;
    int refreshes = 0;
    int closes = 0;
    int successes = 0;
};

TEST_F(WaitingOverlayTest, StepsShowTheirTextsAndPollingStartsOnlyWhenWaitingWithATradeNumber)
{
    PaymentWaitingManager::show([] {}, [] {});
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->title(), appLocalizations().cleanOldOrders());
    PaymentWaitingManager::updateStep(PaymentStep::createOrder);
    EXPECT_EQ(overlay()->title(), appLocalizations().vuzuziCreatingOrder());
    PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
    settle();
    EXPECT_FALSE(overlay()->polling()) << "no trade number: the step shows, nothing polls";
    PaymentWaitingManager::updateTradeNo(QStringLiteral("T9"));
    advance(10s);
    EXPECT_TRUE(asked.isEmpty()) << "a trade number alone does not start polling";
    // Setting the same step a second time, now with a number, is what starts the polling.
    PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
    settle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("T9")});
    EXPECT_TRUE(overlay()->polling());
    // The overlay is drawn above the page.
    bool drawn = false;
    for (QQuickItem *child : window->contentItem()->childItems()) {
        drawn = drawn || child->property("model").value<QObject *>() == overlay();
    }
    EXPECT_TRUE(drawn);
}

TEST_F(WaitingOverlayTest, ACompletedOrderEndsInSuccessOnce)
{
    // The answers fall at 0, 3 and 6 seconds, and the 3 ends the flow. Three more polls would be
    // due in the nine seconds that follow, so a count still at 3 shows that the timer stopped.
    statuses = {0, 1, 3};
    showWaiting();
    EXPECT_EQ(asked.size(), 1);
    advance(3s);
    advance(3s);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(overlay(), nullptr) << "the success callback removes the overlay";
    advance(9s);
    EXPECT_EQ(asked.size(), 3) << "polling stopped";
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(bar.visible()) << "automatic checks owe no notice";
}

TEST_F(WaitingOverlayTest, AClosedOrderClosesQuietly)
{
    for (const qint64 closed : {2, 4, 7}) {
        SCOPED_TRACE(closed);
        // The fixture lives through all three rounds, so the counter is reset for each status. The
        // first check already closes the overlay, and the six seconds show that it closes only
        // once.
        closes = 0;
        statuses = {closed};
        showWaiting();
        advance(6s);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_FALSE(bar.visible());
    }
}

TEST_F(WaitingOverlayTest, AManualCheckDuringARunningOneGetsTheRunningOnesNotice)
{
    statuses = {1};
    // The automatic check is still waiting for its answer when checkNow is called. Automatic
    // checks show no notice, so the visible bar proves that the running check took over the manual
    // request.
    answerTakes = 500ms;
    showWaiting();
    ASSERT_EQ(asked.size(), 1);
    overlay()->checkNow();
    settle();
    EXPECT_EQ(asked.size(), 1) << "no second request while one runs";
    advance(500ms);
    EXPECT_TRUE(bar.visible());
    EXPECT_EQ(bar.text(), appLocalizations().paymentReceivedActivating());

    bar.hide();
    // The empty queue makes the next check throw. Only one second of virtual time passes in this
    // test, so no automatic poll comes between and the notice belongs to the manual check.
    statuses.clear();
    overlay()->checkNow();
    settle();
    EXPECT_TRUE(overlay()->manualChecking());
    advance(500ms);
    EXPECT_FALSE(overlay()->manualChecking());
    EXPECT_EQ(bar.text(), appLocalizations().paymentNotDetectedYet()) << "a failed check is not the end";
    EXPECT_TRUE(overlay()->polling());
}

TEST_F(WaitingOverlayTest, ThirtyMinutesEndWithANoticeAndClose)
{
    statuses = {1};
    showWaiting();
    // 600 steps of 3 s make 1800 s, exactly thirty minutes, and that tick still checks. The one at
    // 1803 s closes the overlay, with the text for the last state seen, here 1.
    for (int i = 0; i < 600; ++i) {
        advance(3s);
    }
    ASSERT_NE(overlay(), nullptr) << "a tick at 30 minutes still only checks";
    EXPECT_FALSE(bar.visible());
    advance(3s);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(bar.text(), appLocalizations().paymentReceivedActivating());
}

TEST_F(WaitingOverlayTest, CancellingAsksFirst)
{
    showWaiting(QStringLiteral("T5"));
    overlay()->cancelPayment();
    settle();
    EXPECT_TRUE(cancelled.isEmpty());
    ASSERT_NE(overlay(), nullptr) << "Return keeps the overlay and its polling";
    EXPECT_TRUE(overlay()->polling());
    // Only a confirmed question reaches cancelOrder, which gets the overlay's own trade number,
    // and the overlay closes after it.
    confirmAnswer = true;
    overlay()->cancelPayment();
    settle();
    EXPECT_EQ(cancelled, QStringList{QStringLiteral("T5")});
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(WaitingOverlayTest, ReturningToTheAppChecksAtOnceOnlyWhileWaiting)
{
    // The trade number is known but the waiting step is not set, so coming back to the app asks
    // nothing.
    PaymentWaitingManager::show([] {}, [] {}, QStringLiteral("T1"));
    overlay()->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_TRUE(asked.isEmpty());
    PaymentWaitingManager::updateStep(PaymentStep::waitingPayment);
    settle();
    overlay()->applicationStateChanged(Qt::ApplicationActive);
    settle();
    // One check came from entering the waiting step and one from the return to the app; no virtual
    // time has passed, so neither is a timed poll.
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(WaitingOverlayTest, ShowingAgainReplacesTheOverlayAndForgetsItsCallbacks)
{
    showWaiting(QStringLiteral("A"));
    PaymentWaitingOverlayModel *first = overlay();
    PaymentWaitingManager::show([] {}, [] {}, QStringLiteral("B"));
    EXPECT_NE(overlay(), first);
    // Status 2 would close the first overlay and count in closes if it still polled. The second
    // never reaches the waiting step, so it asks nothing itself.
    statuses = {2};
    settle();
    EXPECT_EQ(closes, 0) << "the first show's callbacks are gone";
}

} // namespace
} // namespace vesk::account
