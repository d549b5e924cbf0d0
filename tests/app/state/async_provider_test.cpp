#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <vector>

using namespace vesk;

namespace {

// Something to await that the test opens by hand, so a coroutine's progress does not depend on timers.
struct Gate {
    std::coroutine_handle<> waiter;
    std::optional<int> value;
    std::exception_ptr failure;

    // The coroutine library copies what it awaits, so the awaiter refers back to the gate.
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->value || gate->failure; }
        void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
        int await_resume() const
        {
            if (gate->failure) {
                std::rethrow_exception(gate->failure);
            }
            return *gate->value;
        }
    };
    Awaiter operator co_await() { return Awaiter{this}; }
    void open(int v)
    {
        value = v;
        resume();
    }
    void fail(const char *message)
    {
        failure = std::make_exception_ptr(std::runtime_error(message));
        resume();
    }
    void resume()
    {
        if (auto h = std::exchange(waiter, {})) {
            h.resume();
        }
    }
};

std::vector<std::unique_ptr<Gate>> gates;
std::vector<bool> mountedAfterAwait;

const StateProvider<int> base{0};

const FutureProvider<int> fetched{[](Ref ref) -> ProviderTask<int> {
    const int b = ref.watch(base); // tracked: before the first suspension
    Gate &gate = *gates.emplace_back(std::make_unique<Gate>());
    const int v = co_await gate;
    mountedAfterAwait.push_back(ref.mounted());
    co_return b + v;
}};

const FutureProvider<int> immediate{[](Ref ref) -> ProviderTask<int> { co_return ref.watch(base) + 1; }};

const FutureProvider<int> throwsAtOnce{[](Ref ref) -> ProviderTask<int> {
    if (ref.watch(base) >= 0) {
        throw std::runtime_error("refused");
    }
    co_return 0;
}};

const FutureProviderFamily<int, int> scaled{[](Ref ref, int factor) -> ProviderTask<int> {
    Gate &gate = *gates.emplace_back(std::make_unique<Gate>());
    const int v = co_await gate;
    co_return v *factor + ref.read(base);
}};

std::string describe(const AsyncValue<int> &v)
{
    std::string kind = v.isLoading() ? "loading" : v.hasData() ? "data" : "error";
    if (v.hasValue()) {
        kind += " " + std::to_string(*v.value());
    }
    return kind;
}

const StateProvider<int> trigger{0};

// Opens the first gate from inside its own build, so the suspended run resumes and finishes while this provider
// is being built; then shows what the async provider holds at that moment.
const Provider<std::string> opensGateWhileBuilt{[](Ref &ref) {
    const int t = ref.watch(trigger);
    if (t > 0 && !gates.empty()) {
        gates.front()->open(t);
    }
    return describe(ref.watch(fetched));
}};

class AsyncProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gates.clear();
        mountedAfterAwait.clear();
    }
    void TearDown() override
    {
        // Let every suspended run finish, so no coroutine frame outlives the test.
        for (auto &gate : gates) {
            gate->open(0);
        }
        gates.clear();
    }

    void setBase(int v) { c.read(base.notifier()).setState(v); }

    ProviderContainer c;
};

TEST_F(AsyncProviderTest, LoadingThenOutcome)
{
    struct Case {
        const char *what;
        std::function<void(Gate &)> settle;
        std::string final;
    };
    const std::vector<Case> cases = {
        {"data", [](Gate &g) { g.open(5); }, "data 5"},
        {"error", [](Gate &g) { g.fail("offline"); }, "error"},
    };
    for (const auto &tc : cases) {
        ProviderContainer container;
        gates.clear();
        std::vector<std::string> seen;
        auto sub = container.listen(fetched, [&](const AsyncValue<int> &v) { seen.push_back(describe(v)); },
                                    {.fireImmediately = true});
        ASSERT_EQ(gates.size(), 1u) << tc.what;
        tc.settle(*gates[0]);
        EXPECT_EQ(seen, (std::vector<std::string>{"loading", tc.final})) << tc.what;
    }
}

TEST_F(AsyncProviderTest, ErrorKeepsTheException)
{
    auto sub = c.listen(fetched, [] {});
    gates[0]->fail("offline");
    const AsyncValue<int> &v = c.read(fetched);
    ASSERT_TRUE(v.hasError());
    EXPECT_THROW(v.requireValue(), std::runtime_error);
}

TEST_F(AsyncProviderTest, RebuildKeepsLastDataAndDropsSupersededRuns)
{
    std::vector<std::string> seen;
    auto sub = c.listen(fetched, [&](const AsyncValue<int> &v) { seen.push_back(describe(v)); });
    gates[0]->open(1);
    setBase(10); // run 2
    setBase(20); // run 3 supersedes run 2
    ASSERT_EQ(gates.size(), 3u);
    gates[1]->open(2); // result of a superseded run: dropped
    gates[2]->open(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"data 1", "loading 1", "data 23"}));
    // A superseded run finds its Ref no longer usable after its await.
    EXPECT_EQ(mountedAfterAwait, (std::vector<bool>{true, false, true}));

    setBase(30);
    gates[3]->fail("offline"); // a failed reload still offers the last data
    EXPECT_EQ(describe(c.read(fetched)), "error 23");
}

TEST_F(AsyncProviderTest, SynchronousCoroutinesCompleteOnFirstRead)
{
    EXPECT_EQ(describe(c.read(immediate)), "data 1");
    EXPECT_TRUE(c.read(throwsAtOnce).hasError());
}

TEST_F(AsyncProviderTest, DroppedProviderIgnoresItsLateResult)
{
    {
        auto sub = c.listen(fetched, [] {});
    }
    c.flushDisposals();
    EXPECT_FALSE(c.exists(fetched));
    gates[0]->open(4);
    EXPECT_EQ(mountedAfterAwait, std::vector<bool>{false});
    EXPECT_FALSE(c.exists(fetched));
}

// A result that arrives in the middle of another provider's build must not change a value that build is
// reading; it is applied right after, and whoever watches it hears of it then.
TEST_F(AsyncProviderTest, ResultArrivingDuringAnotherBuildIsAppliedAfterIt)
{
    std::vector<std::string> shown;
    std::vector<std::string> fetchedSeen;
    auto showing =
        c.listen(opensGateWhileBuilt, [&](const std::string &v) { shown.push_back(v); }, {.fireImmediately = true});
    auto direct = c.listen(fetched, [&](const AsyncValue<int> &v) { fetchedSeen.push_back(describe(v)); });
    ASSERT_EQ(gates.size(), 1u);

    c.read(trigger.notifier()).setState(7); // the rebuild opens the gate: the run ends inside it
    EXPECT_EQ(mountedAfterAwait, std::vector<bool>{true});
    EXPECT_EQ(shown, (std::vector<std::string>{"loading"}));
    EXPECT_EQ(describe(c.read(fetched)), "loading");

    test::drainEvents();
    EXPECT_EQ(describe(c.read(fetched)), "data 7");
    EXPECT_EQ(fetchedSeen, (std::vector<std::string>{"data 7"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"loading", "data 7"}));
}

// The same, but the provider is dropped before the result could be applied: the result goes nowhere.
TEST_F(AsyncProviderTest, ResultArrivingDuringAnotherBuildOfADroppedProviderIsIgnored)
{
    std::optional<ProviderSubscription> showing{c.listen(opensGateWhileBuilt, [] {})};
    ASSERT_EQ(gates.size(), 1u);
    c.read(trigger.notifier()).setState(7);
    showing.reset();
    c.flushDisposals();
    EXPECT_FALSE(c.exists(fetched));

    test::drainEvents();
    EXPECT_FALSE(c.exists(fetched));
    EXPECT_EQ(describe(c.read(fetched)), "loading"); // a fresh run, not the old result
    EXPECT_EQ(gates.size(), 2u);
}

// A run still suspended when its container is destroyed finishes later without touching the container: its Ref is
// no longer mounted, using it throws, and the result is dropped. Under the sanitizers a touch of freed memory fails.
TEST_F(AsyncProviderTest, LateResultAfterItsContainerIsGone)
{
    ProviderSubscription outliving;
    {
        ProviderContainer gone;
        outliving = gone.listen(fetched, [] {});
        auto member = gone.listen(scaled(2), [] {});
        ASSERT_EQ(gates.size(), 2u);
    }
    gates[0]->open(4);
    gates[1]->open(5); // this run reads through its Ref after the await: that throws inside the run
    EXPECT_EQ(mountedAfterAwait, std::vector<bool>{false});
    EXPECT_FALSE(outliving.isActive());
    outliving.close();
    EXPECT_TRUE(test::takeUncaughtErrors().isEmpty());
}

// A result posted during a build, then the container destroyed before the event loop delivers it.
TEST_F(AsyncProviderTest, ResultPostedDuringABuildOutlivedByItsContainer)
{
    {
        ProviderContainer gone;
        auto showing = gone.listen(opensGateWhileBuilt, [] {});
        ASSERT_EQ(gates.size(), 1u);
        gone.read(trigger.notifier()).setState(3);
        EXPECT_EQ(describe(gone.read(fetched)), "loading");
    }
    test::drainEvents();
    EXPECT_EQ(mountedAfterAwait, std::vector<bool>{true});
}

TEST_F(AsyncProviderTest, FamilyMembersRunSeparately)
{
    auto two = c.listen(scaled(2), [] {});
    auto three = c.listen(scaled(3), [] {});
    ASSERT_EQ(gates.size(), 2u);
    gates[1]->open(5);
    EXPECT_EQ(describe(c.read(scaled(2))), "loading");
    EXPECT_EQ(describe(c.read(scaled(3))), "data 15");
    c.invalidate(scaled(3));
    EXPECT_EQ(describe(c.read(scaled(3))), "loading 15");
}

TEST(AsyncValueTest, Equality)
{
    auto failure = std::make_exception_ptr(std::runtime_error("x"));
    EXPECT_EQ(AsyncValue<int>::data(1), AsyncValue<int>::data(1));
    EXPECT_NE(AsyncValue<int>::data(1), AsyncValue<int>::data(2));
    EXPECT_NE(AsyncValue<int>::data(1), AsyncValue<int>::data(1).reloading());
    EXPECT_EQ(AsyncValue<int>::loading(), AsyncValue<int>::loading());
    EXPECT_EQ(AsyncValue<int>::error(failure), AsyncValue<int>::error(failure));
    EXPECT_NE(AsyncValue<int>::error(failure),
              AsyncValue<int>::error(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_THROW(AsyncValue<int>::loading().requireValue(), std::logic_error);
}

} // namespace
