/*
 * Exercises debouncing, throttling and retrying on virtual time, so timers fire when a test
 * advances the clock and nothing waits in real time. The jobs append to a local list or bump a
 * counter, and the clock is then moved in steps that often stop 1 ms short of a deadline before
 * crossing it, which pins down both "not yet" and "now". Jobs capture those locals by reference,
 * so the locals have to stay in scope until the clock has passed the last deadline. The retry
 * tests let the await helper move the clock while the retried coroutine sleeps.
 */
#include "runtime/clock.h"
#include "runtime/function.h"
#include "runtime/task.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using vesk::Debouncer;
using vesk::FunctionTag;
using vesk::Task;
using vesk::Throttler;
using vesk::test::VirtualClock;

TEST(Debouncer, RunsOnlyTheLastCallOfABurstItsDurationAfterThatCall)
{
    VirtualClock clock;
    Debouncer debouncer;
    QStringList ran;
    for (const QString name : {"first", "second", "third"}) {
        // No duration is passed, so the default applies: the last call at 200 ms plus 600 ms gives
        // 800 ms. The name is captured by value because the loop variable is gone long before the
        // job runs.
        debouncer.call(FunctionTag::updateGroups, [&ran, name] { ran.append(name); });
        clock.advance(100ms);
    }
    // The third call was made at 200 ms; it runs at 800 ms.
    clock.advance(499ms);
    // The clock stands at 3 × 100 + 499 = 799 ms here, 1 ms before the deadline.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(debouncer.isPending(FunctionTag::updateGroups));
    clock.advance(1ms);
    EXPECT_EQ(ran, QStringList{"third"});
    EXPECT_FALSE(debouncer.isPending(FunctionTag::updateGroups));
    // The extra time shows that the job runs once and that the two replaced calls do not fire
    // late.
    clock.advance(5s);
    EXPECT_EQ(ran, QStringList{"third"});
}

TEST(Debouncer, APendingJobLeftByAnEarlierClockDoesNotDisturbTheNextOne)
{
    // Like the process-wide debouncer, which outlives the virtual clock of every test.
    Debouncer debouncer;
    {
        // The clock is destroyed at the end of the block while the job is still pending, and
        // before the next clock is created, so the two never exist together.
        auto earlier = std::make_unique<VirtualClock>();
        debouncer.call(FunctionTag::savePreferences, [] { ADD_FAILURE() << "ran on a clock that is gone"; });
    }
    VirtualClock clock;
    int ran = 0;
    // The same tag is used on purpose: the abandoned job must neither run on the new clock nor
    // keep this call from being scheduled.
    debouncer.call(FunctionTag::savePreferences, [&] { ++ran; });
    clock.advance(Debouncer::defaultDuration);
    EXPECT_EQ(ran, 1);
}

TEST(Debouncer, TagsAreIndependentAndCancelDropsOnlyItsOwnJob)
{
    VirtualClock clock;
    Debouncer debouncer;
    QStringList ran;
    // The deadlines are 1200, 300, 600 and 600 ms, so the expected order follows the durations and
    // not the order of the calls. The job for updateClashConfig is cancelled at 100 ms, well
    // before it is due.
    debouncer.call(
        FunctionTag::checkIp, [&] { ran.append("checkIp"); }, 1200ms);
    debouncer.call(
        FunctionTag::updateStatus, [&] { ran.append("updateStatus"); }, 300ms);
    debouncer.call(FunctionTag::savePreferences, [&] { ran.append("savePreferences"); });
    debouncer.call(FunctionTag::updateClashConfig, [&] { ran.append("updateClashConfig"); });
    clock.advance(100ms);
    debouncer.cancel(FunctionTag::updateClashConfig);
    debouncer.cancel(FunctionTag::autoLaunch); // nothing pending: no effect
    clock.advance(2s);
    EXPECT_EQ(ran, (QStringList{"updateStatus", "savePreferences", "checkIp"}));

    // A cancelled tag is idle again: the next call is scheduled as usual.
    debouncer.call(FunctionTag::updateClashConfig, [&] { ran.append("again"); });
    clock.advance(600ms);
    EXPECT_EQ(ran.last(), QStringLiteral("again"));
}

TEST(Debouncer, PassesTheLastCallsArgumentsAlsoToCoroutines)
{
    VirtualClock clock;
    Debouncer debouncer;
    QStringList seen;
    // A coroutine lambda reaches its captures through the closure object, which is not part of the
    // coroutine frame. The closure that was invoked therefore has to live until the coroutine
    // ends, just like the arguments.
    auto changeProxy = [&seen](const QString &group, const QString &node) -> Task<void> {
        // The arguments are references into the job; they must outlive this await.
        co_await vesk::sleepFor(50ms);
        seen.append(group + QLatin1Char('/') + node);
    };
    debouncer.call(FunctionTag::changeProxy, changeProxy, std::tuple{QStringLiteral("Proxy"), QStringLiteral("a")});
    debouncer.call(FunctionTag::changeProxy, changeProxy, std::tuple{QStringLiteral("Proxy"), QStringLiteral("b")});
    debouncer.call(
        FunctionTag::applyProfile, [&seen](int id) { seen.append(QString::number(id)); }, std::tuple{7}, 100ms);
    // At 600 ms the coroutine has only started. It appends at 650 ms, after its own sleep, while
    // the applyProfile job with its shorter duration was done at 100 ms.
    clock.advance(600ms);
    EXPECT_EQ(seen, QStringList{"7"});
    clock.advance(50ms);
    EXPECT_EQ(seen, (QStringList{"7", "Proxy/b"}));
}

TEST(Throttler, DropsCallsInsideTheIntervalAndRunsTheFirstAtItsEnd)
{
    VirtualClock clock;
    Throttler throttler;
    QStringList ran;
    // The result tells whether the call was dropped: false means it was scheduled, true that the
    // tag already had a job waiting.
    EXPECT_FALSE(throttler.call(
        FunctionTag::logs, [&] { ran.append("first"); }, 300ms));
    clock.advance(100ms);
    EXPECT_TRUE(throttler.call(
        FunctionTag::logs, [&] { ran.append("dropped"); }, 300ms));
    // Another tag has its own interval, so this call is accepted at 100 ms and runs at 150 ms,
    // ahead of the earlier "first".
    EXPECT_FALSE(throttler.call(
        FunctionTag::renderPause, [&] { ran.append("other tag"); }, 50ms));
    // This stops at 299 ms, 1 ms before the end of the interval that began with the first call.
    // The dropped call did not extend it.
    clock.advance(199ms);
    EXPECT_EQ(ran, QStringList{"other tag"});
    clock.advance(1ms);
    EXPECT_EQ(ran, (QStringList{"other tag", "first"}));

    // After the timer fired the next call is scheduled again; after cancel too.
    EXPECT_FALSE(throttler.call(
        FunctionTag::logs, [&] { ran.append("cancelled"); }, 300ms));
    // Without the cancel the next call would fall inside the running interval and return true.
    throttler.cancel(FunctionTag::logs);
    EXPECT_FALSE(throttler.call(
        FunctionTag::logs, [&] { ran.append("second"); }, 300ms));
    clock.advance(1s);
    EXPECT_EQ(ran, (QStringList{"other tag", "first", "second"}));
}

// A failing job is reported as an uncaught error naming its tag, and the tag keeps working.
TEST(RateLimiters, FailingJobsAreReportedAndTheTagKeepsWorking)
{
    VirtualClock clock;
    Debouncer debouncer;
    Throttler throttler;
    int ran = 0;
    // The two failures take different routes: this one is thrown straight out of the job at 600
    // ms, the throttled one comes out of a coroutine at 300 + 10 = 310 ms. The checks below do not
    // depend on which is reported first.
    debouncer.call(FunctionTag::updateGroups, []() -> void { throw std::runtime_error("sync failure"); });
    throttler.call(
        FunctionTag::logs,
        []() -> Task<void> {
            co_await vesk::sleepFor(10ms);
            throw std::runtime_error("async failure");
        },
        300ms);
    clock.advance(1s);
    const QStringList errors = vesk::test::takeUncaughtErrors();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("debounced updateGroups: sync failure")))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("throttled logs: async failure"))) << errors.join('\n').toStdString();

    debouncer.call(FunctionTag::updateGroups, [&] { ++ran; });
    // A result of false shows that the failed job did not leave its tag throttled.
    EXPECT_FALSE(throttler.call(
        FunctionTag::logs, [&] { ++ran; }, 300ms));
    clock.advance(1s);
    EXPECT_EQ(ran, 2);
}

TEST(RateLimiters, AJobMayScheduleItsOwnTagAgain)
{
    VirtualClock clock;
    Debouncer debouncer;
    int runs = 0;
    // The job names itself, which needs a declared type: a variable declared with auto cannot be
    // used in its own initializer. It runs at 5, 10 and 15 s, and the third run schedules nothing.
    // Each new call is made while the job is still running, so clearing the tag after the job
    // returned would wipe out the call just made.
    std::function<void()> job = [&] {
        if (++runs < 3) {
            debouncer.call(FunctionTag::updateDelay, job, 5s);
        }
    };
    debouncer.call(FunctionTag::updateDelay, job, 5s);
    clock.advance(20s);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(debouncer.isPending(FunctionTag::updateDelay));
}

TEST(Retry, RunsAtMostThreeTimesWhileThePredicateAsksForIt)
{
    struct Case {
        const char *name;
        int satisfiedFromRun; // 0: never
        int expectedRuns;
    };
    const std::vector<Case> cases = {
        {"always unsatisfied", 0, 3},
        {"satisfied at once", 1, 1},
        {"satisfied on the second run", 2, 2},
        {"satisfied on the third run", 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        int runs = 0;
        // The text tells the predicate what to do and carries the run number: with
        // satisfiedFromRun 2, run 1 gives "empty 1" and is repeated, run 2 gives "group from run
        // 2" and ends the retry.
        auto readGroups = [&]() -> Task<QStringList> {
            co_await vesk::sleepFor(10ms);
            ++runs;
            if (c.satisfiedFromRun != 0 && runs >= c.satisfiedFromRun) {
                co_return QStringList{QStringLiteral("group from run %1").arg(runs)};
            }
            co_return QStringList{} << QStringLiteral("empty %1").arg(runs);
        };
        const QStringList result = vesk::test::await(
            vesk::retry(readGroups, [](const QStringList &groups) { return groups.first().startsWith("empty"); }),
            &clock);
        EXPECT_EQ(runs, c.expectedRuns);
        // The result has to come from the last run. When the predicate is never satisfied that is
        // "empty 3", handed back as a value and not as an error.
        EXPECT_TRUE(result.first().endsWith(QString::number(c.expectedRuns))) << result.first().toStdString();
    }
}

TEST(Retry, AnErrorEndsTheRetryAndReachesTheCaller)
{
    VirtualClock clock;
    int runs = 0;
    auto task = [&]() -> Task<int> {
        co_await vesk::sleepFor(10ms);
        if (++runs == 2) {
            throw std::runtime_error("SocketException: refused");
        }
        co_return runs;
    };
    // The predicate asks for another run every time, so a count of 2 shows that the exception
    // itself ended the retry before the third run.
    EXPECT_THROW(vesk::test::await(vesk::retry(task, [](int) { return true; }), &clock), std::runtime_error);
    EXPECT_EQ(runs, 2);
}
