/*
 * Checks a gate that counts overlapping network transitions and lets coroutines wait until things
 * have settled. The gate stays in transition until 800 ms after the last matching end, and counts
 * as recently changed until 10 s after it. Each test moves a VirtualClock, so the limits are
 * checked to the millisecond.
 */
#include "core/network_transition_gate.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using vesk::NetworkTransitionGate;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

// Starts a wait and records when (in virtual ms) it ended and what it answered.
struct Waiter {
    std::optional<qint64> endedAt;
    std::optional<bool> answer;
};

// Keeps references across its suspension, so gate, clock and waiter must outlive the returned
// task.
Task<void> waitOn(NetworkTransitionGate &gate, VirtualClock &clock, Waiter &waiter)
{
    waiter.answer = co_await gate.waitUntilSettled();
    waiter.endedAt = clock.monotonicMs();
}

} // namespace

TEST(NetworkTransitionGate, ABeginWithinTheSettlingTimeKeepsWaitersWaiting)
{
    VirtualClock clock;
    NetworkTransitionGate gate;
    EXPECT_FALSE(gate.transitioning());
    EXPECT_FALSE(gate.recentlyTransitioned());
    gate.begin();
    EXPECT_EQ(gate.generation(), 1u);
    Waiter waiter;
    Task<void> waiting = waitOn(gate, clock, waiter);
    clock.advance(100ms);
    gate.end();
    // Still inside the 800 ms, so the next begin cancels this settling and the waiter stays.
    clock.advance(500ms);
    EXPECT_FALSE(waiter.endedAt);
    gate.begin();
    EXPECT_EQ(gate.generation(), 2u);
    gate.begin(); // nested: no new generation
    EXPECT_EQ(gate.generation(), 2u);
    clock.advance(1s);
    gate.end();
    gate.end();
    // Settling counts from the outermost end; the inner one only lowers the open count.
    const qint64 lastEnd = clock.monotonicMs();
    clock.advance(799ms);
    EXPECT_FALSE(waiter.endedAt);
    EXPECT_TRUE(gate.transitioning());
    clock.advance(1ms);
    ASSERT_TRUE(waiter.endedAt);
    EXPECT_EQ(*waiter.endedAt, lastEnd + 800);
    EXPECT_EQ(waiter.answer, true);
    EXPECT_FALSE(gate.transitioning());
    // Recently transitioned until 10 s after the last end.
    clock.advance(std::chrono::milliseconds(lastEnd + 9'999 - clock.monotonicMs()));
    EXPECT_TRUE(gate.recentlyTransitioned());
    clock.advance(1ms);
    EXPECT_FALSE(gate.recentlyTransitioned());
    // Nothing open: no wait at all.
    EXPECT_FALSE(vesk::test::await(gate.waitUntilSettled(), &clock));
    gate.end(); // an unmatched end changes nothing
    EXPECT_EQ(gate.openCount(), 0);
}

TEST(NetworkTransitionGate, AWaitGivesUpAfterEightSecondsAndStillAnswersTrue)
{
    VirtualClock clock;
    NetworkTransitionGate gate;
    gate.begin();
    Waiter waiter;
    Task<void> waiting = waitOn(gate, clock, waiter);
    clock.advance(7'999ms);
    EXPECT_FALSE(waiter.endedAt);
    clock.advance(1ms);
    EXPECT_EQ(waiter.endedAt, 8'000);
    // True says that there was something to wait for, not that the network settled: the transition
    // is still open here. With nothing open the answer is false.
    EXPECT_EQ(waiter.answer, true);
    EXPECT_TRUE(gate.transitioning());
    EXPECT_TRUE(gate.recentlyTransitioned());
    gate.end();
    clock.advance(1s);
}

TEST(NetworkTransitionGate, AFailingTrackedBodyStillClosesItsTransition)
{
    VirtualClock clock;
    NetworkTransitionGate gate;
    auto failing = gate.track<int>([]() -> Task<int> {
        co_await vesk::sleepFor(100ms);
        throw std::runtime_error("boom");
    });
    // The count rises when track is called, before its task is awaited.
    EXPECT_EQ(gate.openCount(), 1);
    EXPECT_THROW(vesk::test::await(std::move(failing), &clock), std::runtime_error);
    EXPECT_EQ(gate.openCount(), 0);
    EXPECT_EQ(vesk::test::await(gate.track<int>([]() -> Task<int> { co_return 7; }), &clock), 7);
    clock.advance(800ms);
    EXPECT_FALSE(gate.transitioning());
}
