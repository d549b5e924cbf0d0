/*
 * Exercises connecting and disconnecting against a scripted listener, with virtual time in place
 * of real waiting. A start calls the listener until it answers true, then records the start time
 * and runs the update tasks in passes with a one-second pause between them; a listener that never
 * answers, or throws, leaves the client disconnected with a notice. A stop calls the stop hook and
 * lets a pass already under way finish. The fixture logs calls, times, notices and issues, and the
 * tests compare those logs with exact timelines. Set the script fields before handleStart, since
 * the hooks read them at call time.
 */
#include "desktop/vpn_lifecycle_service.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// A lifecycle service over a scripted core facade, in virtual time.
struct Lifecycle {
    test::VirtualClock clock;
    // The service is handed a pointer to this gate, so the gate is declared first and destroyed
    // after the service.
    NetworkTransitionGate gate;
    // The listener answers true from this call on (1-based); 0 never.
    int readyAtCall = 1;
    // The listener throws this text at that call (1-based); 0 never.
    int throwAtCall = 0;
    QString thrown;
    int startCalls = 0;
    int stopCalls = 0;
    QList<qint64> startCallTimes;
    QStringList notices;
    QStringList issues;
    std::unique_ptr<VpnLifecycleService> service;

    Lifecycle()
    {
        VpnLifecycleService::Hooks hooks;
        hooks.startListener = [this]() -> Task<bool> {
            // Counted before the throw check, so a failing attempt is included in startCalls.
            ++startCalls;
            startCallTimes.append(clock.monotonicMs());
            if (throwAtCall > 0 && startCalls == throwAtCall) {
                throw std::runtime_error(thrown.toStdString());
            }
            // With readyAtCall at 3, calls 1 and 2 answer false, and the third and later ones
            // true. At 0 the answer stays false.
            co_return readyAtCall > 0 && startCalls >= readyAtCall;
        };
        hooks.stopListener = [this]() -> Task<bool> {
            ++stopCalls;
            co_return true;
        };
        hooks.notify = [this](const QString &text) { notices.append(text); };
        hooks.coreNotReadyText = [] { return QStringLiteral("Connection failed: core not ready"); };
        hooks.startFailedText = [] { return QStringLiteral("VPN failed to start"); };
        hooks.reportIssue = [this](const QString &issue, const std::optional<QString> &detail) {
            // Issue and detail are joined into one string, as in
            // core_not_ready/listener_timeout_3s; a missing detail leaves nothing after the slash.
            issues.append(issue + u'/' + detail.value_or(QString()));
        };
        hooks.gate = &gate;
        service = std::make_unique<VpnLifecycleService>(hooks);
    }
};

// A task that counts its runs and takes `duration` of virtual time.
UpdateTask countingTask(QList<qint64> &runs, test::VirtualClock &clock, std::chrono::milliseconds duration = 0ms)
{
    return [&runs, &clock, duration]() -> Task<void> {
        // The time is noted before the sleep, so the list holds when runs began, not when they
        // ended. The list and the clock are held by reference and must still exist when the task
        // runs.
        runs.append(clock.monotonicMs());
        if (duration > 0ms) {
            co_await sleepFor(duration);
        }
    };
}

TEST(VpnLifecycle, AListenerReadyAtTheThirdCallStartsAfterTwoPausesAndRunsTheTasksEverySecond)
{
    Lifecycle l;
    l.readyAtCall = 3;
    QList<qint64> runs;
    test::await(l.service->handleStart(QList<UpdateTask>{countingTask(runs, l.clock)}), &l.clock);
    EXPECT_EQ(l.startCalls, 3);
    // Attempts are 400 ms apart: two refusals put the third call at 800 ms, which is also when the
    // tasks first run.
    EXPECT_EQ(l.startCallTimes, (QList<qint64>{0, 400, 800}));
    ASSERT_TRUE(l.service->startTime());
    const QDateTime started = *l.service->startTime();
    l.clock.advance(1ms);
    EXPECT_TRUE(l.service->isStart());
    EXPECT_EQ(runs, QList<qint64>{800}) << "the tasks run at once";
    // Together with the 1 ms above this makes 3000 ms after the start, just enough for the pass at
    // 3800.
    l.clock.advance(2999ms);
    EXPECT_EQ(runs, (QList<qint64>{800, 1800, 2800, 3800}));
    EXPECT_TRUE(l.notices.isEmpty());
    EXPECT_EQ(*l.service->startTime(), started);
    EXPECT_TRUE(l.gate.transitioning() || l.gate.recentlyTransitioned());
}

TEST(VpnLifecycle, AListenerThatNeverGetsReadyLeavesTheClientDisconnectedWithANotice)
{
    Lifecycle l;
    l.readyAtCall = 0;
    QList<qint64> runs;
    EXPECT_NO_THROW(test::await(l.service->handleStart(QList<UpdateTask>{countingTask(runs, l.clock)}), &l.clock));
    // Nine calls have eight pauses of 400 ms between them, so the last one falls at 3200 ms.
    EXPECT_EQ(l.startCalls, 9);
    EXPECT_EQ(l.startCallTimes.back(), 3200);
    EXPECT_FALSE(l.service->startTime());
    EXPECT_FALSE(l.service->isStart());
    EXPECT_EQ(l.notices, QStringList{QStringLiteral("Connection failed: core not ready")});
    EXPECT_EQ(l.issues, QStringList{QStringLiteral("core_not_ready/listener_timeout_3s")});
    l.clock.advance(5s);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(test::capturedQtMessages().join(u'\n').contains(
        QStringLiteral("[handleStart] 内核 ~3s 内仍未就绪,不进入已连接态")));
}

// A start that throws stops the listener again and says why, the known network failures in a sentence of their
// own; it leaves the client disconnected and is no error of the caller's.
TEST(VpnLifecycle, AStartThatThrowsStopsTheListenerAndShowsTheFailure)
{
    // The second case fails on a retry, after one plain refusal. Its long system text becomes
    // errConnRefused in the notice, while the log message checked below keeps the original.
    const struct {
        int throwAtCall;
        QString error;
        QString notice;
    } cases[] = {
        {1, QStringLiteral("core answered garbage"), QStringLiteral("VPN failed to start: core answered garbage")},
        {2, QStringLiteral("ipc: Connection refused (os error 111)"),
         QStringLiteral("VPN failed to start: errConnRefused")},
    };
    for (const auto &c : cases) {
        Lifecycle l;
        // Keeps the first call from succeeding, so that the case throwing at call 2 gets there.
        l.readyAtCall = 0;
        l.throwAtCall = c.throwAtCall;
        l.thrown = c.error;
        QList<qint64> runs;
        EXPECT_NO_THROW(test::await(l.service->handleStart(QList<UpdateTask>{countingTask(runs, l.clock)}), &l.clock));
        EXPECT_EQ(l.startCalls, c.throwAtCall) << "no attempt after the failure";
        EXPECT_EQ(l.stopCalls, 1);
        EXPECT_FALSE(l.service->startTime());
        EXPECT_EQ(l.notices, QStringList{c.notice});
        // A thrown failure is shown as a notice only; the issue report belongs to the listener
        // that never became ready.
        EXPECT_TRUE(l.issues.isEmpty());
        l.clock.advance(5s);
        EXPECT_TRUE(runs.isEmpty());
        EXPECT_TRUE(test::capturedQtMessages().join(u'\n').contains(QStringLiteral("VPN start failed: ") + c.error));
    }
}

TEST(VpnLifecycle, AStartWhileStartedKeepsTheStartTimeAndTheOneLoop)
{
    Lifecycle l;
    QList<qint64> runs;
    test::await(l.service->handleStart(QList<UpdateTask>{countingTask(runs, l.clock)}), &l.clock);
    const QDateTime started = *l.service->startTime();
    l.clock.advance(1500ms);
    QList<qint64> others;
    // Passes different tasks on purpose: a second loop, or a swap of tasks, would put entries in
    // this list.
    test::await(l.service->handleStart(QList<UpdateTask>{countingTask(others, l.clock)}), &l.clock);
    EXPECT_EQ(*l.service->startTime(), started);
    l.clock.advance(3000ms);
    EXPECT_TRUE(others.isEmpty()) << "the running loop keeps its own tasks";
    // Time stands at 4500 ms here, so the pass due at 5000 has not run. The unbroken one-second
    // steps show that the second start did not restart the loop.
    EXPECT_EQ(runs, (QList<qint64>{0, 1000, 2000, 3000, 4000}));

    // The start-time setter clears whatever it is given; a new start records a new time.
    l.service->setStartTime(l.clock.now());
    EXPECT_FALSE(l.service->startTime());
    // No tasks are given this time; a start time is recorded all the same, and it is later because
    // the clock has moved on.
    test::await(l.service->handleStart(std::nullopt), &l.clock);
    ASSERT_TRUE(l.service->startTime());
    EXPECT_GT(*l.service->startTime(), started);
}

TEST(VpnLifecycle, AStopDuringAPassLetsItFinishWithoutAnother)
{
    Lifecycle l;
    QList<qint64> runs;
    QList<qint64> seconds;
    test::await(
        l.service->handleStart(QList<UpdateTask>{countingTask(runs, l.clock, 500ms), countingTask(seconds, l.clock)}),
        &l.clock);
    l.clock.advance(1600ms); // the second pass is in its first task
    // The pause is counted from the end of a pass: the first lasts from 0 to 500 ms, so the second
    // begins at 1500, not 1000.
    EXPECT_EQ(runs, (QList<qint64>{0, 1500}));
    test::await(l.service->handleStop(), &l.clock);
    EXPECT_EQ(l.stopCalls, 1);
    EXPECT_FALSE(l.service->startTime());
    l.clock.advance(10s);
    EXPECT_EQ(runs, (QList<qint64>{0, 1500}));
    // The stop came at 1600 ms, while the first task was asleep until 2000. The second task still
    // ran then, and the ten seconds that followed brought no further pass.
    EXPECT_EQ(seconds, (QList<qint64>{500, 2000})) << "the running pass finished its tasks";
    EXPECT_FALSE(l.service->isUpdating());
}

TEST(VpnLifecycle, AFailingTaskNeitherStopsTheLoopNorTheOthers)
{
    Lifecycle l;
    QList<qint64> runs;
    const UpdateTask failing = []() -> Task<void> {
        throw std::runtime_error("traffic read failed");
        // Never reached, but it makes the lambda a coroutine, so the exception travels through the
        // Task instead of leaving the call itself.
        co_return;
    };
    // The failing task comes first, so the counting one runs only if the pass carries on after the
    // exception.
    test::await(l.service->handleStart(QList<UpdateTask>{failing, countingTask(runs, l.clock)}), &l.clock);
    l.clock.advance(2000ms);
    EXPECT_EQ(runs, (QList<qint64>{0, 1000, 2000}));
}

TEST(VpnLifecycle, StartAndStopAreTrackedTransitions)
{
    Lifecycle l;
    auto starting = l.service->handleStart(std::nullopt);
    // Checked before the task is awaited: the call itself must already mark the transition.
    EXPECT_TRUE(l.gate.transitioning());
    test::await(std::move(starting), &l.clock);
    l.clock.advance(800ms);
    EXPECT_FALSE(l.gate.transitioning());
    // Read after the start has settled, so the step of one below belongs to the stop alone. It too
    // is visible before the stop is awaited.
    const quint64 generation = l.gate.generation();
    auto stopping = l.service->handleStop();
    EXPECT_EQ(l.gate.generation(), generation + 1);
    test::await(std::move(stopping), &l.clock);
}

} // namespace
} // namespace vesk
