/*
 * Checks which nodes DelayTester accepts, how many it runs at once, what each request carries and
 * what ends up stored. A batch filters its nodes, stores 0 for a node as its request starts,
 * replaces that with the answer or with -1 on failure, and raises the sort counter at the end. A
 * single tapped test stores its result in the same place, but shows it after a second at the
 * earliest and leaves the counter alone.
 */
#include "app/ui/views/proxies/proxies_fixture.h"

#include "state/node_resolution.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::group;
using test::node;

class DelayTesting : public test::ProxiesFixture {
protected:
    test::ScriptedFetcher fetch;
    DelayTester tester{&c, fetch.fetcher()};

    static QList<models::Proxy> nodes(int count)
    {
        QList<models::Proxy> out;
        for (int i = 0; i < count; ++i)
            out << node(QStringLiteral("N%1").arg(i));
        return out;
    }
    int sortNum() { return c.read(sortNumProvider); }
};

TEST_F(DelayTesting, ThirtyNodesRunTwentyFourAtATimeAndTheTwentyFifthStartsWhenOneEnds)
{
    Task<void> batch = tester.delayTest(nodes(30));
    EXPECT_EQ(fetch.requests.size(), 24);
    EXPECT_EQ(stored(QStringLiteral("N0")), 0) << "a running test is stored as 0 first";
    EXPECT_EQ(stored(QStringLiteral("N24")), std::nullopt);
    // The first 24 answers fall due together at 50 ms, which frees room for the remaining 30 - 24
    // = 6.
    clock.advance(50ms);
    EXPECT_EQ(fetch.requests.size(), 30);
    EXPECT_EQ(fetch.maxInFlight, 24);
    test::await(std::move(batch), &clock);
    EXPECT_EQ(stored(QStringLiteral("N29")), 100);
}

TEST_F(DelayTesting, PseudoOutboundsAndRepeatedNamesAreDropped)
{
    // The node x is dropped for its type, reject-drop for its name alone, and the second A as a
    // repeat.
    QList<models::Proxy> list = {node("A"),           node("DIRECT", "Direct"), node("A"),
                                 node("x", "Reject"), node("reject-drop"),      node("B", "Hysteria2")};
    EXPECT_EQ(test::namesOf(DelayTester::testableNodes(list)), QStringList({"A", "B"}));
    test::await(tester.delayTest(list), &clock);
    ASSERT_EQ(fetch.requests.size(), 2);
    EXPECT_EQ(fetch.requests[0].timeoutMs, 5000);
    EXPECT_EQ(fetch.requests[1].timeoutMs, 12000) << "slow-handshake protocols get the long time-out";
    EXPECT_EQ(fetch.requests[0].url, test::kTestUrl) << "the app's test URL, whatever the group says";
}

TEST_F(DelayTesting, AGroupMemberIsMeasuredUnderTheNodeItUses)
{
    setGroups({group("Entry", {"Auto", "JP1"}), group("Auto", {"HK1", "HK2"}, models::GroupType::URLTest, "HK2")});
    // Auto currently uses HK2, so the request and the stored result go by HK2. stored() looks
    // under the app's test URL, so a value there also shows that the URL passed here was not used.
    test::await(tester.delayTest({node("Auto", "URLTest")}, QStringLiteral("https://other.example")), &clock);
    ASSERT_EQ(fetch.requests.size(), 1);
    EXPECT_EQ(fetch.requests[0].name, "HK2");
    EXPECT_EQ(fetch.requests[0].timeoutMs, 5000);
    EXPECT_EQ(stored("HK2"), 100);
    EXPECT_EQ(c.read(getDelayProvider(DelayKey{"Auto", std::nullopt})), 100) << "every card of HK2 shows it";
}

TEST_F(DelayTesting, TheSortCounterRisesAfterEveryBatchEvenAnEmptyOne)
{
    const int before = sortNum();
    Task<void> empty = tester.delayTest({});
    EXPECT_TRUE(empty.isReady());
    EXPECT_EQ(sortNum(), before + 1);
    Task<void> batch = tester.delayTest(nodes(2));
    EXPECT_EQ(sortNum(), before + 1) << "only once the batch is done";
    test::await(std::move(batch), &clock);
    EXPECT_EQ(sortNum(), before + 2);
}

TEST_F(DelayTesting, AFailingFetcherLeavesAFailureNotASpinner)
{
    DelayTester failing{&c, [](QString, QString, int) -> Task<models::Delay> {
                            throw std::runtime_error("SocketException: refused");
                            // Never reached, but co_return makes the lambda a coroutine, so the
                            // exception travels inside the task; without it the throw would leave
                            // the call itself.
                            co_return models::Delay{};
                        }};
    test::await(failing.delayTest({node("A")}), &clock);
    EXPECT_EQ(stored("A"), -1);
}

TEST_F(DelayTesting, WithTheCoreStoppedEveryNodeGoesFromRunningToFailed)
{
    // The core facade answers −1 at once without a running core.
    DelayTester stopped{&c, [](QString url, QString name, int) -> Task<models::Delay> {
                            co_return models::Delay{name, url, -1};
                        }};
    QList<std::optional<int>> seen;
    auto sub = c.listen(storedDelayProvider(StoredDelayKey{test::kTestUrl, "A"}),
                        [&](const std::optional<int> &v) { seen << v; });
    test::await(stopped.delayTest({node("A"), node("B")}), &clock);
    // The listener reports changes, not the starting value, so the untested state is not in the
    // list. The 0 is seen even though the answer comes at once.
    EXPECT_EQ(seen, (QList<std::optional<int>>{0, -1}));
    EXPECT_EQ(stored("B"), -1);
}

TEST_F(DelayTesting, ATappedTestShowsItsIndicatorForAtLeastOneSecond)
{
    struct Case {
        int latencyMs;
        int stillRunningAtMs;
        int doneAtMs;
    };
    // The result appears at the larger of the latency and 1000 ms: 200 gives 1000, 1500 gives
    // 1500. Both cases look one millisecond before that moment and then at it.
    for (const Case &tc : {Case{200, 999, 1000}, Case{1500, 1499, 1500}}) {
        SCOPED_TRACE(tc.latencyMs);
        // Drops the 100 left by the previous case. The clock carries on between cases, so the
        // times below are counted from start.
        notifier(delayDataSourceProvider).setValue({});
        fetch.latencyMs = tc.latencyMs;
        const qint64 start = clock.monotonicMs();
        Task<void> tap = tester.proxyDelayTest(node("A"));
        EXPECT_EQ(stored("A"), 0);
        clock.advance(std::chrono::milliseconds(start + tc.stillRunningAtMs - clock.monotonicMs()));
        EXPECT_EQ(stored("A"), 0);
        clock.advance(std::chrono::milliseconds(start + tc.doneAtMs - clock.monotonicMs()));
        EXPECT_EQ(stored("A"), 100);
        EXPECT_TRUE(tap.isReady());
    }
}

TEST_F(DelayTesting, ATappedTestOfAPseudoOutboundOrAnEmptyNameSendsNothingAndKeepsTheSortOrder)
{
    const int before = sortNum();
    test::await(tester.proxyDelayTest(node("REJECT", "Reject")), &clock);
    test::await(tester.proxyDelayTest(node("")), &clock);
    test::await(tester.proxyDelayTest(node("A")), &clock);
    EXPECT_EQ(fetch.requests.size(), 1);
    EXPECT_EQ(sortNum(), before);
}

TEST_F(DelayTesting, TheGateAlwaysLetsTheTestThrough)
{
    // No clock is passed, so the gate has to finish without virtual time moving.
    EXPECT_TRUE(test::await(ensureVpnRunningForLatencyTest()));
}

} // namespace
} // namespace vesk
