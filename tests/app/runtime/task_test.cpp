/*
 * Checks the coroutine Task type, the launching of tasks nobody awaits, and the clock's timers.
 * Tasks start running when called and suspend at their first real wait; advancing a VirtualClock
 * then resumes them, so order and timing are exact. Several tests read the async context through
 * cid() to see that it stays with its task and does not leak to the caller. Errors without an
 * awaiter are collected by the uncaught handler, which tests empty with takeUncaughtErrors.
 */
#include "runtime/async_context.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "runtime/task.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

Task<int> valueAfter(int value, std::chrono::milliseconds delay)
{
    co_await vesk::sleepFor(delay);
    co_return value;
}

Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await vesk::sleepFor(delay);
    throw std::runtime_error("SocketException: refused");
}

QString cid()
{
    return vesk::currentAsyncContext().logCid;
}

} // namespace

TEST(Task, ReturnsValuesThroughNestedAwaits)
{
    VirtualClock clock;
    auto outer = []() -> Task<int> {
        const int a = co_await valueAfter(2, 10ms);
        const int b = co_await valueAfter(3, 0ms);
        co_return a *b;
    };
    EXPECT_EQ(vesk::test::await(outer(), &clock), 6);
}

TEST(Task, SleepResumesOnlyWhenVirtualTimeReachesIt)
{
    VirtualClock clock;
    bool woke = false;
    auto sleeper = [&]() -> Task<void> {
        co_await vesk::sleepFor(20min);
        woke = true;
    };
    // The coroutine reaches its captures through the closure, so a callable like sleeper has to
    // outlive the task it started.
    Task<void> task = sleeper();
    clock.advance(20min - 1ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke);
    EXPECT_TRUE(task.isReady());
}

TEST(Task, ContextFollowsEachTaskAcrossInterleavedAwaits)
{
    VirtualClock clock;
    QStringList seen;
    // The name is taken by value, which stores it in the coroutine's frame; a reference to the
    // caller's temporary would dangle after the first sleep.
    auto worker = [&](QString name, std::chrono::milliseconds step) -> Task<void> {
        for (int i = 0; i < 3; ++i) {
            co_await vesk::sleepFor(step);
            seen.append(name + QLatin1Char('=') + cid());
        }
    };
    Task<void> a;
    Task<void> b;
    {
        // The scope ends long before the worker wakes, so the worker must have taken the context
        // along when it started.
        vesk::AsyncContextScope scope({QStringLiteral("cid-a")});
        a = worker(QStringLiteral("a"), 30ms);
    }
    {
        vesk::AsyncContextScope scope({QStringLiteral("cid-b")});
        b = worker(QStringLiteral("b"), 20ms);
    }
    EXPECT_TRUE(cid().isEmpty());
    // Worker a wakes at 30, 60 and 90 ms and b at 20, 40 and 60 ms, so 100 ms covers all six
    // steps.
    clock.advance(100ms);
    EXPECT_TRUE(cid().isEmpty()) << "a finished task must hand the thread back without its context";
    // An assertion that stops the test, because seen.first() below needs a list that is not empty.
    ASSERT_EQ(seen.size(), 6);
    for (const QString &entry : seen) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        EXPECT_EQ(entry.section(QLatin1Char('='), 1), QStringLiteral("cid-") + name) << entry.toStdString();
    }
    // Interleaving really happened: b's first two steps come before a's second.
    EXPECT_EQ(seen.first(), QStringLiteral("b=cid-b"));
}

TEST(Task, ChildTaskInheritsAndParentKeepsItsContext)
{
    VirtualClock clock;
    QStringList seen;
    auto child = [&]() -> Task<void> {
        co_await vesk::sleepFor(5ms);
        seen.append(cid());
    };
    auto parent = [&]() -> Task<void> {
        co_await child();
        seen.append(cid());
        {
            // A scope opened inside a coroutine spans the awaits in it: the child inherits
            // "inner", the parent still has it after the child finishes, and "outer" returns when
            // the scope closes.
            vesk::AsyncContextScope inner({QStringLiteral("inner")});
            co_await child();
            seen.append(cid());
        }
        seen.append(cid());
    };
    // The scope covers just the call that starts parent, so "outer" has to travel with the task
    // through the later sleeps.
    Task<void> task = [&]() {
        vesk::AsyncContextScope scope({QStringLiteral("outer")});
        return parent();
    }();
    clock.advance(50ms);
    EXPECT_EQ(seen, (QStringList{"outer", "outer", "inner", "inner", "outer"}));
}

TEST(Task, ErrorsReachTheAwaiterAndNotTheUncaughtHandler)
{
    VirtualClock clock;
    auto catcher = []() -> Task<QString> {
        try {
            co_await failAfter(5ms);
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(vesk::test::await(catcher(), &clock), QStringLiteral("SocketException: refused"));
    EXPECT_TRUE(vesk::test::takeUncaughtErrors().isEmpty());
}

TEST(Task, ErrorsNobodyAwaitsGoToTheUncaughtHandler)
{
    VirtualClock clock;
    vesk::launch(QStringLiteral("detached"), failAfter(5ms));
    {
        // Dropping the handle does not cancel the task. It still runs to its error, which is
        // reported under the general name "task" as no label was given.
        Task<int> dropped = failAfter(0ms);
    }
    clock.advance(10ms);
    const QStringList errors = vesk::test::takeUncaughtErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("detached: SocketException: refused")));
    EXPECT_TRUE(errors.contains(QStringLiteral("task: SocketException: refused")));
}

// An awaiter that refuses to suspend by throwing: the error surfaces inside the awaiting task.
struct RefusingAwaiter {
    // Must be false, or await_suspend would be skipped and nothing would throw.
    bool await_ready() const noexcept { return false; }
    // By the language rules an exception from here resumes the coroutine at once and is rethrown
    // from its co_await expression. Any context switch made for the suspension has to be undone on
    // this path too.
    void await_suspend(std::coroutine_handle<>) const { throw std::runtime_error("refused"); }
    void await_resume() const noexcept {}
};

TEST(Task, KeepsItsContextWhenAnAwaitFailsBeforeSuspending)
{
    VirtualClock clock;
    QStringList seen;
    auto task = [&]() -> Task<void> {
        vesk::AsyncContextScope own({QStringLiteral("own")});
        try {
            co_await RefusingAwaiter{};
        } catch (const std::runtime_error &) {
            seen.append(cid());
        }
        co_await vesk::sleepFor(5ms);
        seen.append(cid());
    };
    Task<void> running;
    {
        vesk::AsyncContextScope caller({QStringLiteral("caller")});
        running = task();
        // The task has already run to its sleep, so this entry comes second. It shows that the
        // caller got its own context back.
        seen.append(cid());
    }
    clock.advance(5ms);
    EXPECT_EQ(seen, (QStringList{"own", "caller", "own"}));
    EXPECT_TRUE(cid().isEmpty());
}

TEST(Task, ATaskItsOwnerDropsWhileAnotherAwaitsItIsFreedAfterTheAwait)
{
    VirtualClock clock;
    auto token = std::make_shared<int>(7);
    // The token is moved into the coroutine's frame, its sole owner from then on, so the watch
    // expires exactly when that frame is freed.
    const std::weak_ptr<int> watch = token;
    auto slow = [](std::shared_ptr<int> held) -> Task<int> {
        co_await vesk::sleepFor(10ms);
        co_return *held;
    };
    std::optional<Task<int>> owner{slow(std::move(token))};
    int result = 0;
    auto waiter = [&]() -> Task<void> { result = co_await *owner; };
    Task<void> waiting = waiter();
    // The waiter is already suspended on the task. From here on the await must rely on the frame
    // and not on the Task object, which is gone.
    owner.reset();
    clock.advance(10ms);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(waiting.isReady());
    EXPECT_TRUE(watch.expired()) << "the awaited frame leaked";
}

TEST(Task, ASecondCoroutineAwaitingTheSameTaskIsRefusedInsteadOfForgotten)
{
    VirtualClock clock;
    Task<int> shared = valueAfter(3, 10ms);
    QStringList seen;
    auto waiter = [&](QString name) -> Task<void> {
        try {
            const int value = co_await shared;
            seen.append(name + QLatin1Char('=') + QString::number(value));
        } catch (const std::logic_error &) {
            seen.append(name + QStringLiteral(" refused"));
        }
    };
    Task<void> first = waiter(QStringLiteral("first"));
    // A task holds one waiter. The second await throws std::logic_error at once, which is why its
    // entry precedes the value that reaches the first at 10 ms. Overwriting the first waiter would
    // leave it suspended forever.
    Task<void> second = waiter(QStringLiteral("second"));
    clock.advance(10ms);
    EXPECT_EQ(seen, (QStringList{"second refused", "first=3"}));
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
}

TEST(Launch, KeepsTheCallableAliveAndReportsWhatEscapes)
{
    VirtualClock clock;
    int result = 0;
    {
        auto payload = std::make_shared<int>(41);
        // The lambda is a temporary and its payload sits in the closure, so launch has to keep the
        // callable until the task ends. Otherwise the read after the sleep would touch freed
        // memory.
        vesk::launch(QStringLiteral("adder"), [payload, &result]() -> Task<void> {
            co_await vesk::sleepFor(10ms);
            result = *payload + 1;
        });
    }
    // With no co_ keyword in its body this is an ordinary function, so the exception leaves the
    // call itself before any Task exists. launch has to catch that as well as errors stored in a
    // task.
    vesk::launch(QStringLiteral("thrower"), []() -> Task<void> { throw std::logic_error("before any await"); });
    clock.advance(10ms);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(vesk::test::takeUncaughtErrors(), QStringList{"thrower: before any await"});
}

TEST(Launch, AnUncaughtErrorHandlerMayReplaceItselfWhileItRuns)
{
    QStringList seen;
    const auto label = std::make_shared<QString>(QStringLiteral("first"));
    vesk::UncaughtErrorHandler previous;
    // The handler captures previous by reference because the variable is assigned only when this
    // call returns, before the handler can run.
    previous = vesk::setUncaughtErrorHandler([&seen, &previous, label](const QString &where, std::exception_ptr) {
        vesk::setUncaughtErrorHandler(previous);
        // Reads the closure after the handler has been replaced. The caller must therefore hold
        // its own hold on the running handler, or label would already be destroyed.
        seen.append(*label + QLatin1Char(' ') + where);
    });
    vesk::runGuarded(QStringLiteral("job"), [] { throw std::runtime_error("failed"); });
    EXPECT_EQ(seen, QStringList{"first job"});
}

TEST(Task, InteroperatesWithQCoroTasksBothWays)
{
    VirtualClock clock;
    auto qcoroTask = []() -> QCoro::Task<int> { co_return 7; };
    auto ours = [&]() -> Task<int> { co_return (co_await qcoroTask()) + 1; };
    auto theirs = [&]() -> QCoro::Task<int> { co_return (co_await valueAfter(10, 5ms)) + 2; };
    auto both = [&]() -> Task<int> { co_return (co_await ours()) + (co_await theirs()); };
    // ours gives 7 + 1 = 8 and theirs 10 + 2 = 12, which makes 20.
    EXPECT_EQ(vesk::test::await(both(), &clock), 20);
}

TEST(Clock, TimersFireInDueOrderAndPeriodicOnesRepeat)
{
    VirtualClock clock;
    QStringList order;
    vesk::Timer late;
    vesk::Timer early;
    vesk::Timer tick;
    late.start(300ms, [&] { order.append("late"); });
    early.start(100ms, [&] { order.append("early"); });
    tick.startPeriodic(120ms, [&] { order.append("tick"); });
    // Due times are 100 for early, 120, 240 and 360 for tick, and 300 for late.
    clock.advance(370ms);
    EXPECT_EQ(order, (QStringList{"early", "tick", "tick", "late", "tick"}));
    EXPECT_FALSE(early.isActive());
    EXPECT_TRUE(tick.isActive());
    EXPECT_EQ(clock.monotonicMs(), 370);
}

TEST(Clock, StoppedRestartedAndDestroyedTimersBehave)
{
    VirtualClock clock;
    int fired = 0;
    vesk::Timer timer;
    timer.start(100ms, [&] { ++fired; });
    clock.advance(50ms);
    timer.start(100ms, [&] { fired += 10; }); // restart replaces the pending shot
    // Now at 110 ms: the first shot would have fired at 100, while the restarted one is due at 50
    // + 100 = 150.
    clock.advance(60ms);
    EXPECT_EQ(fired, 0);
    clock.advance(40ms);
    EXPECT_EQ(fired, 10);
    {
        vesk::Timer scoped;
        scoped.start(10ms, [&] { ++fired; });
    }
    timer.start(10ms, [&] { ++fired; });
    timer.stop();
    // Runs far past the due times of both the scoped timer, withdrawn by its destructor, and the
    // stopped one.
    clock.advance(1s);
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Clock, ThrowingCallbackIsReportedAndPeriodicTimerKeepsWorking)
{
    VirtualClock clock;
    int calls = 0;
    vesk::Timer timer;
    timer.startPeriodic(10ms, [&] {
        if (++calls == 1) {
            throw std::runtime_error("boom");
        }
    });
    // Shots fall at 10, 20 and 30 ms. The first one throws, and neither the timer nor the clock's
    // advance may end because of it.
    clock.advance(30ms);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(vesk::test::takeUncaughtErrors(), QStringList{"timer: boom"});
}

TEST(Clock, SingleShotSkipsCallbackWhenContextIsGone)
{
    VirtualClock clock;
    int fired = 0;
    auto *context = new QObject;
    vesk::singleShot(10ms, context, [&] { ++fired; });
    // A null context means no object to watch, so this shot still fires, unlike the one whose
    // context was deleted.
    vesk::singleShot(10ms, nullptr, [&] { fired += 10; });
    delete context;
    clock.advance(10ms);
    EXPECT_EQ(fired, 10);
}

TEST(Clock, ATimerOutlivingItsClockLeavesItAndLaterClocksAlone)
{
    vesk::Timer survivor;
    {
        auto gone = std::make_unique<VirtualClock>();
        survivor.start(100ms, [] {});
    }
    VirtualClock clock;
    int fired = 0;
    vesk::Timer other;
    other.start(10ms, [&] { ++fired; });
    // The timer's old clock is gone. Its state must not point there, and the stop that follows
    // must not cancel the shot of other on the new clock.
    EXPECT_FALSE(survivor.isActive());
    survivor.stop();
    survivor.start(20ms, [&] { fired += 10; });
    clock.advance(20ms);
    // 1 from other and 10 from survivor, which joined the new clock when it was started again.
    EXPECT_EQ(fired, 11);
}

TEST(TestKit, AwaitThatTimesOutLeavesNothingBehindThatWritesLater)
{
    // The task finishes after the await gave up; what resumes then must not write into the
    // returned call's stack (the sanitizers report it).
    VirtualClock clock;
    EXPECT_THROW(vesk::test::await(valueAfter(1, 1s), &clock, 100ms), std::runtime_error);
    // The await gave up with 900 ms of the sleep left, so this lets the abandoned task resume and
    // finish.
    clock.advance(2s);
}

TEST(Clock, RealTimersTakeDelaysBeyondTheRangeOfQtTimers)
{
    // QTimer counts in int milliseconds (about 24.8 days); this delay must not wrap to 5 ms.
    int fired = 0;
    vesk::Timer timer;
    // This is 4294967301 ms, about 49.7 days; cut down to 32 bits it would be 5.
    timer.start(std::chrono::milliseconds((1LL << 32) + 5), [&] { ++fired; });
    QElapsedTimer waited;
    waited.start();
    // No virtual clock exists here, so real time passes. Fifty milliseconds of event processing
    // leave ample room for a delay wrapped to 5 ms to show itself.
    while (waited.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isActive());
}
