/*
 * Drives the endpoint circuit breaker through its states on a fake clock, with jitter fixed by the
 * test. Recorded failures take a URL from healthy to degraded, and the third in a row opens it for
 * a cooling time; once that has passed it reads as half-open. The same records feed pickNext,
 * which ranks candidates by health, then latency, then position. State is read against the clock
 * at the moment of the query, so moving the time is enough to change the answer.
 */
#include "account/racing/endpoint_failover.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

// A failover on a hand-driven clock whose jitter the test chooses.
struct Breaker {
    qint64 now = 1'000'000;
    double factor = 1.0;
    // Both lambdas read the fields through this at call time, so a test may change now or factor
    // after construction. They hold the address of this object, so a Breaker must stay where it
    // was built and not be copied.
    EndpointFailover failover{[this] { return now; }, [this] { return factor; }};
};

const QString a = QStringLiteral("https://a.example");
const QString b = QStringLiteral("https://b.example");
const QString c = QStringLiteral("https://c.example");

TEST(EndpointFailover, UnknownUrlIsHealthyAvailableAndUnmeasured)
{
    Breaker br;
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::healthy);
    EXPECT_TRUE(br.failover.isAvailable(a));
    EXPECT_EQ(br.failover.healthRank(a), 0);
    EXPECT_EQ(br.failover.latencyOf(a), std::nullopt);
    EXPECT_EQ(toString(EndpointState::halfOpen), QStringLiteral("EndpointState.halfOpen"));
}

TEST(EndpointFailover, SuccessRestartsTheCount)
{
    Breaker br;
    br.failover.recordFailure(a);
    br.failover.recordFailure(a);
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::degraded);
    br.failover.recordSuccess(a);
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::healthy);
    // Without the reset this would be the third failure in a row and the state would be open, not
    // degraded.
    br.failover.recordFailure(a);
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::degraded);
}

// Nominal cooling time by consecutive failures, with the jitter at both ends of its range.
TEST(EndpointFailover, CoolingTimeDoublesUpToFiveMinutes)
{
    struct Case {
        int failures;
        qint64 nominal;
    };
    const Case cases[] = {{3, 5000},   {4, 10000},  {5, 20000},   {6, 40000},  {7, 80000},
                          {8, 160000}, {9, 300000}, {12, 300000}, {40, 300000}};
    for (const Case &k : cases) {
        for (const double factor : {0.8, 1.0, 1.1999}) {
            Breaker br;
            br.factor = factor;
            for (int i = 0; i < k.failures; ++i)
                br.failover.recordFailure(a);
            const EndpointHealth *h = br.failover.find(a);
            ASSERT_NE(h, nullptr);
            // The cap applies to the nominal time and again after jitter: nine failures give
            // 300000, which factor 0.8 turns into 240000 and factor 1.1999 brings back to 300000.
            // Eight failures at 1.1999 give 191984, below the cap.
            const qint64 expected = std::min<qint64>(std::llround(double(k.nominal) * factor), 300000);
            EXPECT_EQ(h->cooldownMs, expected) << k.failures << " failures, factor " << factor;
            EXPECT_LE(h->cooldownMs, EndpointFailover::maxCooldownMs);
            EXPECT_EQ(h->openedAtMs, br.now);
        }
    }
}

TEST(EndpointFailover, OpenThenHalfOpenThenReopenedLonger)
{
    Breaker br;
    for (int i = 0; i < 3; ++i)
        br.failover.recordFailure(a);
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::open);
    EXPECT_FALSE(br.failover.isAvailable(a));
    br.now += 4999;
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::open);
    // The boundary is inclusive: exactly 5000 ms after opening, the endpoint may be tried again.
    br.now += 1;
    EXPECT_EQ(br.failover.stateOf(a), EndpointState::halfOpen);
    EXPECT_TRUE(br.failover.isAvailable(a));
    EXPECT_EQ(br.failover.healthRank(a), 2);

    // A failure while still open reopens from that moment with the next cooling time.
    Breaker open;
    for (int i = 0; i < 3; ++i)
        open.failover.recordFailure(a);
    open.now += 1000;
    open.failover.recordFailure(a);
    EXPECT_EQ(open.failover.find(a)->openedAtMs, open.now);
    EXPECT_EQ(open.failover.find(a)->cooldownMs, 10000);
}

TEST(EndpointFailover, PickNextPrefersHealthThenLatencyThenOrder)
{
    Breaker br;
    // The second list holds URLs to leave out; with no candidate left there is no pick, even
    // though both are healthy.
    EXPECT_EQ(br.failover.pickNext({a, b}, {a, b}), std::nullopt);
    EXPECT_EQ(br.failover.pickNext({}, {}), std::nullopt);

    // Measured before unmeasured; equal latency keeps candidate order.
    br.failover.entry(b).latencyMs = 250;
    EXPECT_EQ(br.failover.pickNext({a, b}, {}), b);
    br.failover.entry(a).latencyMs = 250;
    EXPECT_EQ(br.failover.pickNext({a, b}, {}), a);

    // Healthy before degraded before half-open, whatever the latency.
    br.failover.entry(c).latencyMs = 1;
    br.failover.recordFailure(c);
    EXPECT_EQ(br.failover.pickNext({c, a}, {}), a);
    EXPECT_EQ(br.failover.pickNext({c}, {}), c);
    EXPECT_EQ(br.failover.pickNext({c, a}, {a}), c);
}

// With no candidate available, pickNext still returns one: b recovers after 5 s, a after 10 s. A
// caller that must not use an open endpoint has to check isAvailable on the result.
TEST(EndpointFailover, OnlyOpenCandidatesGiveTheSoonestToRecover)
{
    Breaker br;
    for (int i = 0; i < 4; ++i)
        br.failover.recordFailure(a); // open for 10 s
    for (int i = 0; i < 3; ++i)
        br.failover.recordFailure(b); // open for 5 s
    const auto pick = br.failover.pickNext({a, b}, {});
    ASSERT_TRUE(pick);
    EXPECT_EQ(*pick, b);
    EXPECT_FALSE(br.failover.isAvailable(*pick));
}

TEST(EndpointFailover, SuccessWithoutLatencyKeepsTheSeededOne)
{
    Breaker br;
    br.failover.recordSuccess(a, 120);
    br.failover.recordFailure(a);
    br.failover.recordSuccess(a);
    EXPECT_EQ(br.failover.latencyOf(a), 120);
    br.failover.recordSuccess(a, 80);
    EXPECT_EQ(br.failover.latencyOf(a), 80);
}

TEST(EndpointFailover, DefaultJitterStaysInItsRange)
{
    // The real jitter varies between runs, so 50 rounds check the bounds: 5000 ms times 0.8 to 1.2
    // is 4000 to 6000.
    for (int round = 0; round < 50; ++round) {
        EndpointFailover failover;
        for (int i = 0; i < 3; ++i)
            failover.recordFailure(a);
        const qint64 cooldown = failover.find(a)->cooldownMs;
        EXPECT_GE(cooldown, 4000);
        EXPECT_LE(cooldown, 6000);
    }
}

} // namespace
} // namespace vesk::account
