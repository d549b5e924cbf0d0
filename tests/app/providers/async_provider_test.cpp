/*
 * Drives coroutine-backed providers through loading, data, error, reload and disposal, with gates
 * in place of timers. A provider body that has to wait adds a gate to a shared list and suspends
 * on it, so a gate's index is the order in which the runs started. A test then opens or fails a
 * gate, which resumes that run inside the call, and checks the listener's record or the
 * container's value straight after. The list and the record of mounted states are globals shared
 * by the tests, so the fixture empties them before each one.
 */
#include "providers/provider_container.h"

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
        // A gate settled before it is awaited does not suspend the coroutine, so no waiter is
        // stored for it.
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
        // The handle is cleared before the resume, so settling a gate a second time resumes
        // nothing. TearDown relies on this: it also opens gates whose runs have already finished,
        // and resuming a finished frame is undefined behaviour.
        if (auto h = std::exchange(waiter, {})) {
            h.resume();
        }
    }
};

// Held by pointer because suspended runs keep a reference to their gate while later runs make the
// vector grow.
std::vector<std::unique_ptr<Gate>> gates;
// One entry for each run resumed with a value; a failed gate throws at the await, before the entry
// is added.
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

// The co_return makes this lambda a coroutine, so the throw is caught by its promise instead of
// leaving the call.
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
    // Loading is tested first, so a reload that still holds 1 gives "loading 1" and a first load
    // gives "loading".
    std::string kind = v.isLoading() ? "loading" : v.hasData() ? "data" : "error";
    if (v.hasValue()) {
        kind += " " + std::to_string(*v.value());
    }
    return kind;
}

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
        // Makes gates[0] the run of this case; the previous case's gate is already settled, so
        // nothing waits on it.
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
    // The base changes from 0 to 10 and the listened provider reruns at once, keeping 1 while it
    // loads. The next change adds no second "loading 1" to the record, and run 3 ends with 20 + 3
    // = 23.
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
    // The coroutine still resumes and records that it is unmounted, but its result does not bring
    // the provider back.
    gates[0]->open(4);
    EXPECT_EQ(mountedAfterAwait, std::vector<bool>{false});
    EXPECT_FALSE(c.exists(fetched));
}

TEST_F(AsyncProviderTest, FamilyMembersRunSeparately)
{
    auto two = c.listen(scaled(2), [] {});
    auto three = c.listen(scaled(3), [] {});
    ASSERT_EQ(gates.size(), 2u);
    // The second gate belongs to factor 3, which was listened to second: 5 * 3 + 0 = 15.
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
    // Errors compare by exception object, so an equal message in a separate exception is not
    // enough.
    EXPECT_NE(AsyncValue<int>::error(failure),
              AsyncValue<int>::error(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_THROW(AsyncValue<int>::loading().requireValue(), std::logic_error);
}

} // namespace
