/*
 * Drives the automatic latency service without a core or a network: which group it measures, how
 * long a result stays fresh, how it waits for the core and how overlapping runs share a batch. The
 * fixture gives the service two callbacks: one says whether the core is ready, the other hands
 * nodes to a DelayTester whose scripted fetcher logs the requests. Tests set the mode, groups or
 * selection, start a run, move the virtual clock and compare the logged names. A run is already
 * under way before it is awaited, which the overlap tests depend on.
 */
#include "account/features/latency/auto_latency_service.h"

#include "app/ui/views/proxies/proxies_fixture.h"

#include <gtest/gtest.h>

#include <QObject>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;
using test::group;
using test::node;

class AutoLatency : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        // The base SetUp creates profile p1, which the selection tests write to. Proxy carries
        // DIRECT to show that a pseudo outbound gets no request.
        ProxiesFixture::SetUp();
        setGroups({group("GLOBAL", {"Proxy", "A"}), group("Proxy", {"A", "B", "DIRECT"})});
        service.initialize(&screen, c);
    }

    QStringList measured() const
    {
        QStringList names;
        for (const auto &request : fetch.requests)
            names << request.name;
        return names;
    }
    bool run(bool force = false) { return test::await(service.testCurrentGroupNodes(force), &clock); }
    void setMode(models::Mode mode)
    {
        updateConfig([mode](models::Config &config) { config.patchClashConfig.mode = mode; });
    }

    test::ScriptedFetcher fetch;
    bool coreReady = true;
    int coreAsks = 0;
    DelayTester tester{&c, fetch.fetcher()};
    AutoLatencyService service{{
        [this]() -> Task<bool> {
            ++coreAsks;
            co_return coreReady;
        },
        [this](QList<models::Proxy> nodes, QString url) -> Task<void> { co_await tester.delayTest(nodes, url); },
    }};
    QObject screen;
};

TEST_F(AutoLatency, TheGroupMeasuredFollowsTheModeAndTheSelection)
{
    struct Case {
        const char *name;
        models::Mode mode;
        QList<models::Group> groups;
        QString chosenGroup;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"global mode takes GLOBAL",
         models::Mode::global,
         {group("Proxy", {"A"}), group("GLOBAL", {"A"})},
         {},
         "GLOBAL"},
        {"global mode without GLOBAL takes the first group",
         models::Mode::global,
         {group("Auto", {"A"}), group("Proxy", {"A"})},
         {},
         "Auto"},
        {"rule mode without a selection takes the first visible group but GLOBAL",
         models::Mode::rule,
         {group("GLOBAL", {"A"}), group("Hidden", {"A"}, models::GroupType::Selector, std::nullopt, true),
          group("Proxy", {"A"}), group("Media", {"A"})},
         {},
         "Proxy"},
        {"rule mode takes the first visible group with a selection",
         models::Mode::rule,
         {group("GLOBAL", {"A"}), group("Proxy", {"A"}), group("Media", {"A"})},
         "Media",
         "Media"},
        {"rule mode with only hidden groups takes the first",
         models::Mode::rule,
         {group("H1", {"A"}, models::GroupType::Selector, std::nullopt, true)},
         {},
         "H1"},
        {"direct mode has no group", models::Mode::direct, {group("Proxy", {"A"})}, {}, std::nullopt},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        setMode(item.mode);
        setGroups(item.groups);
        // An earlier case may have recorded a choice, such as A in Media; it is cleared so that
        // the next case sees just its own.
        updateConfig([](models::Config &config) { config.profiles[0].selectedMap = {}; });
        if (!item.chosenGroup.isEmpty())
            choose(item.chosenGroup, "A");
        const std::optional<models::Group> current = service.currentGroup();
        EXPECT_EQ(current ? std::optional<QString>(current->name) : std::nullopt, item.expected);
    }
}

TEST_F(AutoLatency, DirectModeAndAGroupOfPseudoOutboundsSkipTheRun)
{
    setMode(models::Mode::direct);
    EXPECT_FALSE(run());
    setMode(models::Mode::rule);
    // With only pseudo outbounds no candidate is left and the run returns false, unlike a group
    // whose nodes are all fresh, where it returns true.
    setGroups({group("Proxy", {"DIRECT", "REJECT"})});
    EXPECT_FALSE(run());
    EXPECT_FALSE(service.isGroupInFlight("Proxy")) << "a skipped run leaves no entry behind";
    EXPECT_TRUE(fetch.requests.isEmpty());
}

TEST_F(AutoLatency, AutomaticRunsSkipNodesThatAnsweredWithinTwoMinutesAndForcedRunsDoNot)
{
    // -1 is the failure answer: B is measured but gets no time stamp, so the run 30 s later picks
    // B alone while A is still fresh.
    fetch.answers.insert("B", -1);
    EXPECT_TRUE(run());
    EXPECT_EQ(measured(), QStringList({"A", "B"})) << "DIRECT is not measured";
    EXPECT_TRUE(service.lastTested().contains("A"));
    EXPECT_FALSE(service.lastTested().contains("B")) << "a failed node is tested again next time";

    fetch.requests.clear();
    clock.advance(30s);
    EXPECT_TRUE(run());
    EXPECT_EQ(measured(), QStringList({"B"}));

    fetch.requests.clear();
    fetch.answers.remove("B");
    EXPECT_TRUE(run());
    fetch.requests.clear();
    EXPECT_TRUE(run()) << "every node fresh counts as done";
    EXPECT_TRUE(fetch.requests.isEmpty());

    EXPECT_TRUE(run(true));
    EXPECT_EQ(measured(), QStringList({"A", "B"})) << "a forced run tests every candidate";

    fetch.requests.clear();
    // Both ages count from the forced run just above. At 119 s nothing is due; one second more
    // makes 120 s and both nodes are measured again.
    clock.advance(119s);
    EXPECT_TRUE(run());
    EXPECT_TRUE(fetch.requests.isEmpty()) << "1 minute 59 is still fresh";
    clock.advance(1s);
    EXPECT_TRUE(run());
    EXPECT_EQ(measured(), QStringList({"A", "B"}));
}

TEST_F(AutoLatency, AnAutomaticRunWaitsForTheCoreAtMostSixteenAsks)
{
    coreReady = false;
    Task<bool> waiting = service.testCurrentGroupNodes();
    // Asks 400 ms apart would put the sixteenth at 15 × 400 = 6000 ms, so at 5900 ms the run must
    // still be waiting.
    clock.advance(5900ms);
    EXPECT_FALSE(waiting.isReady());
    EXPECT_FALSE(test::await(std::move(waiting), &clock));
    EXPECT_EQ(coreAsks, 16);
    EXPECT_TRUE(fetch.requests.isEmpty()) << "no timeouts are recorded against a starting core";

    coreAsks = 0;
    Task<bool> late = service.testCurrentGroupNodes();
    // With the same spacing, the asks at 0, 400 and 800 ms are refused and the fourth, at 1200 ms,
    // finds the core ready.
    clock.advance(1000ms);
    coreReady = true;
    EXPECT_TRUE(test::await(std::move(late), &clock));
    EXPECT_EQ(coreAsks, 4);
    EXPECT_EQ(measured(), QStringList({"A", "B"}));

    coreReady = false;
    coreAsks = 0;
    EXPECT_TRUE(run(true)) << "a forced run does not ask the core";
    EXPECT_EQ(coreAsks, 0);
}

TEST_F(AutoLatency, ASecondRequestForTheSameGroupJoinsTheRunningBatch)
{
    Task<bool> first = service.testCurrentGroupNodes(true);
    // Both calls are forced, so freshness cannot explain the absence of a second batch; joining is
    // what keeps the log at one A and one B.
    Task<bool> second = service.testCurrentGroupNodes(true);
    EXPECT_TRUE(service.isGroupInFlight("Proxy"));
    EXPECT_FALSE(second.isReady());
    EXPECT_TRUE(test::await(std::move(second), &clock));
    EXPECT_TRUE(test::await(std::move(first), &clock));
    EXPECT_EQ(measured(), QStringList({"A", "B"})) << "one batch for both";
    EXPECT_FALSE(service.isGroupInFlight("Proxy"));
}

TEST_F(AutoLatency, AFinishedRunLeavesANewerRunOfItsGroupInPlace)
{
    Task<bool> old = service.testCurrentGroupNodes(true);
    // Clearing drops the in-flight entry while the old batch goes on, so the next request starts a
    // batch of its own instead of joining.
    service.clearCacheOnNetworkChange();
    EXPECT_FALSE(service.isGroupInFlight("Proxy"));
    clock.advance(20ms);
    Task<bool> newer = service.testCurrentGroupNodes(true);
    EXPECT_TRUE(service.isGroupInFlight("Proxy"));
    // Answers take 50 ms: the old run's are due at 50 ms, the newer run's at 20 + 50 = 70 ms.
    // Going 45 ms on from 20 ms stops at 65 ms, between the two.
    EXPECT_TRUE(test::await(std::move(old), &clock, 45ms));
    EXPECT_FALSE(newer.isReady());
    EXPECT_TRUE(service.isGroupInFlight("Proxy")) << "the older run must not remove the newer run's entry";
    fetch.requests.clear();
    Task<bool> joining = service.testCurrentGroupNodes(true);
    EXPECT_TRUE(test::await(std::move(newer), &clock));
    EXPECT_TRUE(test::await(std::move(joining), &clock));
    EXPECT_TRUE(fetch.requests.isEmpty()) << "the third request joined the newer run";
}

TEST_F(AutoLatency, ClearingDuringARunKeepsOnlyWhatThatRunRecords)
{
    setGroups({group("Proxy", {"A", "B"})});
    EXPECT_TRUE(run());
    setGroups({group("Proxy", {"A", "B"}), group("Other", {"C"})});
    choose("Other", "C");
    // A and B are already recorded and C is still being measured when the cache is cleared. The
    // clear removes the first two, yet C's later answer is recorded.
    Task<bool> running = service.testCurrentGroupNodes();
    service.clearCacheOnLogout();
    EXPECT_TRUE(test::await(std::move(running), &clock));
    EXPECT_EQ(service.lastTested().keys(), QStringList({"C"}));
}

TEST_F(AutoLatency, ABatchHoldsAtMost999Nodes)
{
    QStringList names;
    for (int i = 0; i < 1005; ++i)
        names << QStringLiteral("N%1").arg(i);
    setGroups({group("Proxy", names)});
    // DelayTester runs 24 at a time, so 999 nodes need 42 rounds; a short latency keeps the
    // virtual time they take small.
    fetch.latencyMs = 1;
    EXPECT_TRUE(run(true));
    EXPECT_EQ(fetch.requests.size(), 999);
    EXPECT_EQ(measured().last(), "N998");
}

TEST_F(AutoLatency, WithoutALiveScreenEveryRunIsSkipped)
{
    AutoLatencyService idle;
    EXPECT_FALSE(test::await(idle.testCurrentGroupNodes(true), &clock)) << "never initialised";

    QObject other;
    service.detach(&other);
    EXPECT_TRUE(service.hasRef()) << "another screen's detach leaves the reference";
    service.detach(&screen);
    EXPECT_FALSE(run(true));
    EXPECT_TRUE(service.isActive()) << "detaching never deactivates";

    {
        // The service's reference does not keep the screen alive: when the block ends the object
        // is destroyed, and hasRef turns false without a detach.
        QObject shortLived;
        service.initialize(&shortLived, c);
    }
    EXPECT_FALSE(run(true)) << "a screen that is gone counts as a disposed reference";
    EXPECT_FALSE(service.hasRef());
    EXPECT_TRUE(fetch.requests.isEmpty());
}

} // namespace
} // namespace vesk::account
