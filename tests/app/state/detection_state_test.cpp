/*
 * Drives the network detection on virtual time, with a fake lookup in place of the network.
 * startCheck goes through the debouncer, while check starts a run at once, so most tests call
 * check and leave the delay out. The hooks read the fixture's members at the moment they are
 * called, which lets a test change the connection or the answer halfway through a run.
 */
#include "state/detection_state.h"

#include "runtime/function.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// A geo-IP lookup that answers after 500 ms of virtual time with whatever the test has set by then.
class DetectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks capture this, so they follow later changes to initialised, connected and
        // answer. They must be filled in before DetectionState is built from them.
        DetectionState::Hooks hooks;
        hooks.isInit = [this] { return initialised; };
        hooks.connected = [this] { return connected; };
        hooks.lookup = [this](CancelToken &) -> Task<models::Result<IpInfo>> {
            ++lookups;
            co_await sleepFor(500ms);
            co_return answer;
        };
        detection = std::make_unique<DetectionState>(hooks);
        detection->setUnreachableHook([this] { ++unreachable; });
    }

    models::NetworkDetectionState state() const { return detection->state(); }

    // Declared before detection, so it is constructed first and destroyed last, and virtual time
    // exists for as long as the object using it.
    test::VirtualClock clock;
    bool initialised = true;
    bool connected = true;
    int lookups = 0;
    int unreachable = 0;
    models::Result<IpInfo> answer = models::Result<IpInfo>::success(IpInfo{QStringLiteral("1.2.3.4"), "JP"});
    std::unique_ptr<DetectionState> detection;
};

TEST_F(DetectionFixture, RequestsAreMergedIntoOneLookup1200msAfterTheLast)
{
    detection->startCheck();
    // The second request at 1000 ms restarts the wait, so the lookup is due at 2200 ms and not at
    // 1200 ms. At 2199 ms there is still none.
    clock.advance(1s);
    detection->startCheck();
    clock.advance(1199ms);
    EXPECT_EQ(lookups, 0);
    clock.advance(1ms);
    EXPECT_EQ(lookups, 1);
    // Both flags are true while the lookup runs, and both clear together when the answer is
    // stored.
    EXPECT_EQ(state(), (models::NetworkDetectionState{true, true, std::nullopt}));
    clock.advance(500ms);
    EXPECT_EQ(state(), (models::NetworkDetectionState{false, false, answer.data}));
    EXPECT_TRUE(detection->foundWhileConnected());
    EXPECT_EQ(lookups, 1);
}

TEST_F(DetectionFixture, QuittingDropsThePendingLookupAndSchedulesNoOther)
{
    detection->startCheck();
    detection->stopChecks();
    EXPECT_FALSE(debouncer().isPending(FunctionTag::checkIp));
    // The shutdown's own steps may still ask for a check; no timer may start for it.
    detection->startCheck();
    EXPECT_FALSE(debouncer().isPending(FunctionTag::checkIp));
    // Far beyond the 1200 ms delay, so a timer that had survived would have fired.
    clock.advance(5s);
    EXPECT_EQ(lookups, 0);
}

TEST_F(DetectionFixture, NothingBeforeInitialisation)
{
    initialised = false;
    test::await(detection->check(), &clock);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(state(), (models::NetworkDetectionState{true, false, std::nullopt}));
}

TEST_F(DetectionFixture, DisconnectedAnswerIsKeptUntilTheClientConnects)
{
    connected = false;
    test::await(detection->check(), &clock);
    EXPECT_EQ(lookups, 1);
    EXPECT_FALSE(detection->foundWhileConnected());
    // An answer is already held and the client is still disconnected, so this check asks nothing.
    // Once connected, the next check looks up again because the held answer was found without the
    // connection.
    test::await(detection->check(), &clock);
    EXPECT_EQ(lookups, 1);
    connected = true;
    test::await(detection->check(), &clock);
    EXPECT_EQ(lookups, 2);
    EXPECT_TRUE(detection->foundWhileConnected());
}

TEST_F(DetectionFixture, NoAnswerWhileConnectedTellsTheHookAndClearsAfter300ms)
{
    answer = models::Result<IpInfo>::success(IpInfo{});
    // A successful result without data means that nobody answered. It is handled differently from
    // an error result.
    answer.data.reset();
    // Held instead of awaited, so that the clock can be stepped between the stages of the run.
    Task<void> running = detection->check();
    test::drainEvents();
    EXPECT_EQ(unreachable, 0) << "the lookup has not answered yet";
    clock.advance(500ms);
    EXPECT_EQ(unreachable, 1);
    EXPECT_EQ(state(), (models::NetworkDetectionState{true, false, std::nullopt}));
    clock.advance(300ms);
    EXPECT_EQ(state(), (models::NetworkDetectionState{false, false, std::nullopt}));

    connected = false;
    test::await(detection->check(), &clock);
    EXPECT_EQ(unreachable, 1) << "disconnected, an unanswered lookup says nothing about the node";
}

TEST_F(DetectionFixture, AFailedLookupGoesBackToLoading)
{
    // An error, unlike an empty success, neither calls the unreachable hook nor ends the loading
    // state.
    answer = models::Result<IpInfo>::error(QStringLiteral("cancelled"));
    test::await(detection->check(), &clock);
    EXPECT_EQ(state(), (models::NetworkDetectionState{true, false, std::nullopt}));
    EXPECT_EQ(unreachable, 0);
}

TEST_F(DetectionFixture, ASupersededLookupIsDropped)
{
    // The first lookup is due at 500 ms. The second starts at 200 ms and is due at 700 ms.
    Task<void> first = detection->check();
    clock.advance(200ms);
    answer = models::Result<IpInfo>::success(IpInfo{QStringLiteral("5.6.7.8"), "US"});
    Task<void> second = detection->check();
    clock.advance(300ms);
    // The first answered now, with the newer answer set: dropped, so the state still waits.
    EXPECT_EQ(state(), (models::NetworkDetectionState{true, true, std::nullopt}));
    clock.advance(200ms);
    EXPECT_EQ(state().ipInfo->countryCode, QStringLiteral("US"));
    EXPECT_EQ(lookups, 2);
}

} // namespace
} // namespace vesk
