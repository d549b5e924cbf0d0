/*
 * Checks that SingleFlight runs one task at a time: a call made during a run gets a finished task
 * back and its own callable is not run. The flight ends when the running task does, by success or
 * by an exception, and the next call runs normally.
 */
#include "runtime/clock.h"
#include "runtime/single_flight.h"
#include "runtime/task.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using vesk::Task;
using vesk::test::VirtualClock;

TEST(SingleFlight, CallsWhileInFlightCompleteAtOnceWithoutRunningTheirTask)
{
    VirtualClock clock;
    vesk::SingleFlight flight;
    int runs = 0;
    auto update = [&]() -> Task<void> {
        // Counted before the sleep, so a second run would show even if it never finished.
        ++runs;
        co_await vesk::sleepFor(1s);
    };
    Task<void> first = flight.run(update);
    EXPECT_TRUE(flight.isInFlight());
    Task<void> skipped = flight.run(update);
    EXPECT_TRUE(skipped.isReady()) << "must not wait for the running task";
    vesk::test::await(std::move(skipped), &clock);
    // Awaiting the skipped call moved no time, though the first task still has its full second to
    // sleep.
    EXPECT_EQ(clock.monotonicMs(), 0);
    vesk::test::await(std::move(first), &clock);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flight.isInFlight());

    vesk::test::await(flight.run(update), &clock);
    EXPECT_EQ(runs, 2);
}

TEST(SingleFlight, AFailedRunReachesItsCallerAndEndsTheFlight)
{
    VirtualClock clock;
    vesk::SingleFlight flight;
    auto failing = []() -> Task<void> {
        co_await vesk::sleepFor(10ms);
        throw std::runtime_error("SocketException: reset");
    };
    EXPECT_THROW(vesk::test::await(flight.run(failing), &clock), std::runtime_error);
    EXPECT_FALSE(flight.isInFlight());
    bool ran = false;
    // A flight left open by the exception would skip this callable, and ran would stay false.
    vesk::test::await(flight.run([&]() -> Task<void> {
        ran = true;
        co_return;
    }),
                      &clock);
    EXPECT_TRUE(ran);
}
