/*
 * Exercises the provider container: lazy computation, change propagation, selections, disposal,
 * families, notifiers, listeners and error reporting. Providers are constant descriptions, while
 * their values live in a container, so a fresh container starts again from the initial values. A
 * test writes a source through its notifier; the container then rebuilds the derived providers
 * that depend on it and calls listeners whose value changed. The builds map and the events list
 * record what ran, and the tests compare them with exact counts and orders. Values nobody listens
 * to or watches are dropped later, by the event loop or by flushDisposals.
 */
#include "state/provider_container.h"

#include "runtime/launch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// Build counts and event logs of the providers below, cleared before each test.
std::map<std::string, int> builds;
std::vector<std::string> events;

struct Settings {
    int a = 0;
    QString b;
    // The defaulted comparison compares this pointer, not the numbers behind it. Two separately
    // made Settings therefore differ even when both lists are empty, while a copy shares the list
    // and compares equal.
    std::shared_ptr<const std::vector<int>> list = std::make_shared<const std::vector<int>>();
    bool operator==(const Settings &) const = default;
};

const StateProvider<int> source{0};
const StateProvider<int> other{0};
const StateProvider<Settings> settings{Settings{}};

const Provider parity{[](Ref &ref) {
    ++builds["parity"];
    return ref.watch(source) % 2;
}};

const Provider doubled{[](Ref &ref) {
    ++builds["doubled"];
    return ref.watch(source) * 2;
}};

const Provider keptDoubled{[](Ref &ref) {
                               ++builds["keptDoubled"];
                               return ref.watch(source) * 2;
                           },
                           Lifetime::KeepAlive};

const Provider selectedA{[](Ref &ref) {
    ++builds["selectedA"];
    return ref.watch(settings.select([](const Settings &s) { return s.a; }));
}};

const Provider selectedList{[](Ref &ref) {
    ++builds["selectedList"];
    return ref.watch(settings.select([](const Settings &s) { return s.list; }))->size();
}};

const Provider wholeSettings{[](Ref &ref) {
    ++builds["wholeSettings"];
    return ref.watch(settings).a;
}};

const Provider selectedB{[](Ref &ref) {
    ++builds["selectedB"];
    return ref.watch(settings.select([](const Settings &s) { return s.b; }));
}};

const Provider selectedAPlusOne{[](Ref &ref) {
    ++builds["selectedAPlusOne"];
    return ref.watch(selectedA) + 1;
}};

class ProviderContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builds.clear();
        events.clear();
        // The handler is global and captures the fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        setProviderErrorHandler([this](std::exception_ptr e) { reported.push_back(e); });
    }
    void TearDown() override { setProviderErrorHandler(nullptr); }

    // Writes to the fixture's own container. Tests that create a local container have to go
    // through that container's notifier instead.
    template <class T> void set(const StateProvider<T> &p, T value) { c.read(p.notifier()).setState(std::move(value)); }

    ProviderContainer c;
    std::vector<std::exception_ptr> reported;
};

TEST_F(ProviderContainerTest, ComputesOnFirstReadOnly)
{
    EXPECT_FALSE(c.exists(doubled));
    EXPECT_EQ(builds["doubled"], 0);
    // Listening already computes the value, and the open subscription keeps it, so the two reads
    // below reuse that one build.
    auto sub = c.listen(doubled, [] {});
    EXPECT_EQ(builds["doubled"], 1);
    EXPECT_EQ(c.read(doubled), 0);
    EXPECT_EQ(c.read(doubled), 0);
    EXPECT_EQ(builds["doubled"], 1);
}

// A derived value is recomputed on every change of its input, but tells its listeners only when the
// result differs by value.
TEST_F(ProviderContainerTest, RecomputesOnChangeAndSuppressesEqualValues)
{
    struct Case {
        std::vector<int> writes;
        int builds;
        std::vector<std::pair<int, int>> notified; // previous, next
    };
    // Build counts include the first one made by listen. For {1, 3, 5} that is 1 + 3 = 4 builds,
    // but parity goes 0, 1, 1, 1, so one notification (0 to 1) is expected.
    const std::vector<Case> cases = {
        {{1}, 2, {{0, 1}}}, {{1, 3, 5}, 4, {{0, 1}}}, {{2, 4}, 3, {}}, {{1, 2, 3}, 4, {{0, 1}, {1, 0}, {0, 1}}},
        {{0}, 1, {}}, // writing the same value to the source is not a change at all
    };
    for (const auto &tc : cases) {
        ProviderContainer container;
        builds.clear();
        std::vector<std::pair<int, int>> notified;
        // The previous value arrives as a pointer that may be null; -1 marks that case and matches
        // no expected pair, so an unexpected first call would fail the test.
        auto sub = container.listen(
            parity, [&](const int *prev, const int &next) { notified.emplace_back(prev ? *prev : -1, next); });
        for (int w : tc.writes) {
            container.read(source.notifier()).setState(w);
        }
        EXPECT_EQ(builds["parity"], tc.builds) << ::testing::PrintToString(tc.writes);
        EXPECT_EQ(notified, tc.notified) << ::testing::PrintToString(tc.writes);
    }
}

TEST_F(ProviderContainerTest, SelectionRecomputesOnlyWhenSelectedPartChanges)
{
    struct Case {
        const char *what;
        std::function<void(Settings &)> edit;
        int selectedABuilds;
        int selectedListBuilds;
    };
    const auto sameList = std::make_shared<const std::vector<int>>(std::vector<int>{1});
    const std::vector<Case> cases = {
        {"other field", [](Settings &s) { s.b = "x"; }, 1, 1},
        {"selected field", [](Settings &s) { s.a = 7; }, 2, 1},
        {"equal list in a new object (identity counts)",
         [](Settings &s) { s.list = std::make_shared<const std::vector<int>>(); }, 1, 2},
        {"same list object", [&](Settings &s) { s.list = s.list; }, 1, 1},
    };
    for (const auto &tc : cases) {
        ProviderContainer container;
        builds.clear();
        auto a = container.listen(selectedA, [] {});
        auto l = container.listen(selectedList, [] {});
        auto w = container.listen(wholeSettings, [] {});
        // The edit works on a copy of the stored record, which shares its list pointer. Fields the
        // edit leaves alone thus compare equal, and the build counts reflect just the edited one.
        const Settings before = container.read(settings);
        Settings next = before;
        tc.edit(next);
        container.read(settings.notifier()).setState(next);
        EXPECT_EQ(builds["selectedA"], tc.selectedABuilds) << tc.what;
        EXPECT_EQ(builds["selectedList"], tc.selectedListBuilds) << tc.what;
        // An unselected watch recomputes on any change of the record.
        EXPECT_EQ(builds["wholeSettings"], next == before ? 1 : 2) << tc.what;
    }
}

TEST_F(ProviderContainerTest, ListenerOfSelectionIsToldOnlyWhenSelectedPartChanges)
{
    // The selected field goes 0, 0, 3, 3 over the three writes, so just the second write is seen,
    // although the record itself differs each time.
    std::vector<int> seen;
    auto sub =
        c.listen(settings.select([](const Settings &s) { return s.a; }), [&](const int &a) { seen.push_back(a); });
    set(settings, Settings{.a = 0, .b = "changed"});
    set(settings, Settings{.a = 3, .b = "changed"});
    set(settings, Settings{.a = 3, .b = "again"});
    EXPECT_EQ(seen, std::vector<int>{3});
    EXPECT_EQ(c.read(settings.select([](const Settings &s) { return s.b; })), "again");
}

// A write checks the selections of the written value at once: a watcher whose part stayed the same is not reached,
// nor is anything behind it, so a record that many providers select from costs per change only those whose part
// changed. A watcher whose part did change is rebuilt once, with the new part.
TEST_F(ProviderContainerTest, AWriteReachesOnlyTheWatchersWhosePartChanged)
{
    std::map<std::string, int> reached;
    // The observer is told about elements as an update reaches them. Comparing identities shows
    // whether an element was visited at all, which a build count alone can't tell.
    c.setUpdateObserver([&](const detail::ElementBase &element) {
        if (selectedA.identifies(element))
            ++reached["selectedA"];
        if (selectedAPlusOne.identifies(element))
            ++reached["selectedAPlusOne"];
        if (selectedB.identifies(element))
            ++reached["selectedB"];
    });
    std::vector<int> plusOne;
    std::vector<QString> bs;
    auto s1 = c.listen(selectedAPlusOne, [&](const int &v) { plusOne.push_back(v); });
    auto s2 = c.listen(selectedB, [&](const QString &b) { bs.push_back(b); });
    // Cleared after both listeners are attached, so the first builds are left out and the counts
    // below belong to the writes alone.
    reached.clear();
    builds.clear();

    set(settings, Settings{.a = 0, .b = "x"});
    EXPECT_EQ(reached["selectedAPlusOne"], 0);
    EXPECT_EQ(builds["selectedA"], 0);
    EXPECT_EQ(builds["selectedB"], 1);
    EXPECT_EQ(bs, std::vector<QString>{"x"});

    set(settings, Settings{.a = 4, .b = "x"});
    EXPECT_EQ(builds["selectedA"], 1);
    EXPECT_EQ(builds["selectedAPlusOne"], 1);
    EXPECT_EQ(builds["selectedB"], 1);
    // The new field value 4 passes through selectedA to selectedAPlusOne as 4 + 1 = 5. The earlier
    // write of b left no entry here.
    EXPECT_EQ(plusOne, std::vector<int>{5});

    // Invalidated, the record has no new value to select from yet: its watchers check once it is rebuilt.
    c.invalidate(settings);
    // The rebuild brings back the initial record, so a falls from 4 to 0 and the listener gets 0 +
    // 1 = 1, while b returns from "x" to the empty string.
    EXPECT_EQ(plusOne, (std::vector<int>{5, 1}));
    EXPECT_EQ(bs, (std::vector<QString>{"x", ""}));
    // The observer refers to a local map, but the container belongs to the fixture and outlives
    // this function, so the observer has to be removed before the map goes away.
    c.setUpdateObserver(nullptr);
}

// Diamonds of several shapes: the bottom's listener sees exactly one consistent value per change of the
// top, and the bottom is computed once per change.
TEST_F(ProviderContainerTest, DiamondsAreGlitchFree)
{
    struct Shape {
        int leftLength;
        int rightLength;
    };
    for (Shape shape : {Shape{1, 1}, Shape{1, 3}, Shape{4, 1}, Shape{2, 5}}) {
        // Each branch adds 1 per step; the bottom must always see left - right == leftLength - rightLength.
        std::vector<std::unique_ptr<Provider<int>>> chain;
        auto branch = [&](int length) {
            const ProviderListenable<int> *previous = &source;
            for (int i = 0; i < length; ++i) {
                chain.push_back(
                    std::make_unique<Provider<int>>([previous](Ref &ref) { return ref.watch(*previous) + 1; }));
                previous = chain.back().get();
            }
            return previous;
        };
        const auto *left = branch(shape.leftLength);
        const auto *right = branch(shape.rightLength);
        int bottomBuilds = 0;
        Provider<std::pair<int, int>> bottom([&](Ref &ref) {
            ++bottomBuilds;
            return std::pair{ref.watch(*left), ref.watch(*right)};
        });
        ProviderContainer container;
        std::vector<std::pair<int, int>> seen;
        auto sub = container.listen(bottom, [&](const std::pair<int, int> &v) { seen.push_back(v); });
        for (int value : {1, 2, 3}) {
            container.read(source.notifier()).setState(value);
        }
        // For Shape{2, 5} and source 1 the bottom must give {3, 6}. A pair mixing old and new
        // branches, such as {3, 5}, would appear in seen as an extra entry and fail the
        // comparison.
        const std::vector<std::pair<int, int>> expected = {{1 + shape.leftLength, 1 + shape.rightLength},
                                                           {2 + shape.leftLength, 2 + shape.rightLength},
                                                           {3 + shape.leftLength, 3 + shape.rightLength}};
        EXPECT_EQ(seen, expected) << shape.leftLength << "/" << shape.rightLength;
        // One build comes from listen and one from each of the three writes. Rebuilding once per
        // branch would give a higher count.
        EXPECT_EQ(bottomBuilds, 4) << shape.leftLength << "/" << shape.rightLength;
    }
}

TEST_F(ProviderContainerTest, UnwatchedProviderIsDroppedAndComputedAfreshOnNextRead)
{
    Provider<int> counted([](Ref &ref) {
        ++builds["counted"];
        ref.onDispose([] { events.push_back("counted disposed"); });
        return ref.watch(doubled) + 1;
    });
    auto sub = c.listen(counted, [] {});
    EXPECT_TRUE(c.exists(counted));
    EXPECT_TRUE(c.exists(doubled));
    sub.close();
    // Dropping waits for the event loop, so a value read just now stays usable meanwhile.
    EXPECT_TRUE(c.exists(counted));
    // Closing the last subscription has queued the disposal, and running the event loop carries it
    // out. Other tests call flushDisposals to get the same effect directly.
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.exists(counted));
    EXPECT_FALSE(c.exists(doubled)); // it was only kept by `counted`
    EXPECT_EQ(events, std::vector<std::string>{"counted disposed"});

    set(source, 5);
    // Both values were dropped, so the read builds them again from source 5: doubled gives 10 and
    // counted 11. Each build count rises to 2.
    EXPECT_EQ(c.read(counted), 11);
    EXPECT_EQ(builds["counted"], 2);
    EXPECT_EQ(builds["doubled"], 2);
    c.flushDisposals(); // a plain read does not keep it either
    EXPECT_FALSE(c.exists(counted));
    EXPECT_EQ(c.size(), 1u); // only the keep-alive source is left
}

// What a provider depends on is what its last build watched: a branch no longer taken neither
// recomputes it nor stays alive because of it.
TEST_F(ProviderContainerTest, DependenciesFollowTheLastBuild)
{
    const StateProvider<bool> useDoubled{true};
    // Watches the switch in every build but just one of the two inputs, so the set of dependencies
    // changes with the switch.
    Provider<int> branching([&useDoubled](Ref &ref) {
        ++builds["branching"];
        return ref.watch(useDoubled) ? ref.watch(doubled) : ref.watch(other);
    });
    auto sub = c.listen(branching, [] {});
    set(source, 1);
    EXPECT_EQ(c.read(branching), 2);
    EXPECT_EQ(builds["branching"], 2);

    set(useDoubled, false);
    // The rebuild with the switch off no longer watched doubled, which leaves it without
    // dependents. It is dropped at the flush, not at the moment of the write.
    c.flushDisposals();
    EXPECT_FALSE(c.exists(doubled));
    set(source, 2); // no longer watched
    // The three builds are the first one, the one for source 1 and the one for the switch. Writing
    // 2 to source adds none.
    EXPECT_EQ(builds["branching"], 3);
    set(other, 7);
    EXPECT_EQ(c.read(branching), 7);
    EXPECT_EQ(builds["branching"], 4);

    set(useDoubled, true);
    // The value doubled had before being dropped was 2. Taking the branch again creates it anew
    // from source 2, which gives 4.
    EXPECT_EQ(c.read(branching), 4);
}

TEST_F(ProviderContainerTest, ProviderWatchedAgainBeforeTheFlushIsKept)
{
    auto sub = c.listen(doubled, [] {});
    sub.close();
    // The close made the value a candidate for dropping, but the flush finds it listened to again
    // and spares it. The build count of 1 shows that the second listener reused the value.
    auto again = c.listen(doubled, [] {});
    c.flushDisposals();
    EXPECT_TRUE(c.exists(doubled));
    EXPECT_EQ(builds["doubled"], 1);
}

TEST_F(ProviderContainerTest, KeepAliveProviderIsNeverDropped)
{
    EXPECT_EQ(c.read(keptDoubled), 0);
    {
        // The subscription ends with this block, leaving the provider with neither listener nor
        // watcher when the flush runs.
        auto sub = c.listen(keptDoubled, [] {});
    }
    c.flushDisposals();
    EXPECT_TRUE(c.exists(keptDoubled));
    EXPECT_EQ(c.read(keptDoubled), 0);
    EXPECT_EQ(builds["keptDoubled"], 1);
    set(source, 2);
    EXPECT_EQ(c.read(keptDoubled), 4); // still follows its input
}

const ProviderFamily<int, int> multiplied{[](Ref &ref, const int &factor) {
    ++builds["multiplied " + std::to_string(factor)];
    return ref.watch(source) * factor;
}};

// The argument is a pair compared by value, and both parts enter the result. With source 1, the
// key {"a", 1} gives "a" followed by 1 + 1, so "a2".
const ProviderFamily<QString, std::pair<QString, int>> labelled{[](Ref &ref, const std::pair<QString, int> &key) {
    return key.first + QString::number(ref.watch(source) + key.second);
}};

TEST_F(ProviderContainerTest, FamilyMembersAreIndependent)
{
    std::vector<int> twos, threes;
    auto two = c.listen(multiplied(2), [&](const int &v) { twos.push_back(v); });
    auto three = c.listen(multiplied(3), [&](const int &v) { threes.push_back(v); });
    set(source, 1);
    EXPECT_EQ(twos, std::vector<int>{2});
    EXPECT_EQ(threes, std::vector<int>{3});
    // Equal arguments share one member.
    EXPECT_EQ(c.read(multiplied(2)), 2);
    // Two builds: the one made by listen and the one for source 1. The read with an equal argument
    // adds none.
    EXPECT_EQ(builds["multiplied 2"], 2);

    c.invalidate(multiplied(3));
    EXPECT_EQ(c.read(multiplied(3)), 3);
    // The third build comes from invalidating this single member, while the count for factor 2
    // stays where it was.
    EXPECT_EQ(builds["multiplied 3"], 3);
    EXPECT_EQ(builds["multiplied 2"], 2);

    three.close();
    c.flushDisposals();
    EXPECT_FALSE(c.exists(multiplied(3)));
    EXPECT_TRUE(c.exists(multiplied(2)));

    c.invalidate(multiplied); // every member
    EXPECT_EQ(c.read(multiplied(2)), 2);
    EXPECT_EQ(builds["multiplied 2"], 3);

    EXPECT_EQ(c.read(labelled({"a", 1})), "a2");
    EXPECT_EQ(c.read(labelled({"a", 2})), "a3");
}

TEST_F(ProviderContainerTest, ListenFiresImmediatelyOnlyWhenAsked)
{
    for (bool fire : {false, true}) {
        ProviderContainer container;
        std::vector<std::pair<bool, int>> calls; // had previous, next
        auto sub = container.listen(
            source, [&](const int *prev, const int &next) { calls.emplace_back(prev != nullptr, next); },
            {.fireImmediately = fire});
        container.read(source.notifier()).setState(4);
        // With the option on, a call with no previous value and the current 0 precedes the change
        // to 4. Without it, the change is the first call.
        std::vector<std::pair<bool, int>> expected;
        if (fire) {
            expected.emplace_back(false, 0);
        }
        expected.emplace_back(true, 4);
        EXPECT_EQ(calls, expected) << fire;
    }
}

TEST_F(ProviderContainerTest, InvalidateRebuildsAndNotifiesOnlyOnChange)
{
    int external = 1;
    // Watches nothing, so the container can't notice a change of the outside variable. Until an
    // explicit invalidate, the old value stays.
    Provider<int> readsOutside([&](Ref &) {
        ++builds["outside"];
        return external;
    });
    std::vector<int> seen;
    auto sub = c.listen(readsOutside, [&](const int &v) { seen.push_back(v); });
    c.invalidate(readsOutside);
    // The listened provider is rebuilt at once, but 1 equals the value before, so the listener is
    // not called. After the variable becomes 2 the same call does notify.
    EXPECT_EQ(builds["outside"], 2);
    EXPECT_TRUE(seen.empty());
    external = 2;
    c.invalidate(readsOutside);
    EXPECT_EQ(seen, std::vector<int>{2});

    c.invalidate(doubled); // not created: stays so
    EXPECT_FALSE(c.exists(doubled));
}

TEST_F(ProviderContainerTest, DisposeCallbacksRunInOrderBeforeRebuildAndDependentsFirst)
{
    // The dispose callbacks capture the value of the build that registered them. A logged "lower
    // first 0" therefore shows that the callback ran for the old build, even though the source
    // already holds 1.
    Provider<int> lower([](Ref &ref) {
        int v = ref.watch(source);
        events.push_back("build lower " + std::to_string(v));
        ref.onDispose([v] { events.push_back("lower first " + std::to_string(v)); });
        ref.onDispose([v] { events.push_back("lower second " + std::to_string(v)); });
        return v;
    });
    Provider<int> upper([&lower](Ref &ref) {
        int v = ref.watch(lower);
        events.push_back("build upper");
        ref.onDispose([] { events.push_back("upper"); });
        return v;
    });
    auto sub = c.listen(upper, [] {});
    set(source, 1);
    sub.close();
    c.flushDisposals();
    const std::vector<std::string> expected = {
        "build lower 0", "build upper",                      // first read
        "lower first 0", "lower second 0", "build lower 1",  // rebuild of lower
        "upper",         "build upper",                      // rebuild of upper
        "upper",         "lower first 1",  "lower second 1", // dropped: dependents first
    };
    EXPECT_EQ(events, expected);
}

// ---- notifiers ----

struct AppRecord {
    bool flag = false;
    int count = 0;
    bool operator==(const AppRecord &) const = default;
};

// A keep-alive root that always publishes, and per-field notifiers that select their field.
class RootNotifier : public Notifier<AppRecord> {
public:
    AppRecord build() override { return {}; }
    // Passes a copy of the current record to the function and publishes what it returns, so a
    // caller changes one field and keeps the others.
    void updateRecord(const std::function<AppRecord(AppRecord)> &fn) { setState(fn(state())); }

protected:
    // Publishes even a record equal to the previous one. Filtering out repeated values is thereby
    // left to the selections made by those that watch it.
    bool updateShouldNotify(const AppRecord &, const AppRecord &) const override { return true; }
};
const NotifierProvider<RootNotifier> rootProvider;

class FlagNotifier : public Notifier<bool> {
public:
    bool build() override
    {
        ++builds["flag"];
        return ref().watch(rootProvider.select([](const AppRecord &r) { return r.flag; }));
    }
    // Does not set its own state. The write goes to the root record, and the new value comes back
    // through the selection watched in build, so the record stays the single place where the flag
    // is kept.
    void setValue(bool v)
    {
        ref().read(rootProvider.notifier()).updateRecord([v](AppRecord r) {
            r.flag = v;
            return r;
        });
    }
    // Keeps its Ref across writes that rebuild this very notifier.
    void flip()
    {
        Ref &r = ref();
        for (int i = 0; i < 2; ++i) {
            // Read again in each pass because the previous pass changed the record. Starting from
            // true, the passes write false and then true; a value read once before the loop would
            // write false twice.
            const bool current = r.read(rootProvider).flag;
            r.read(rootProvider.notifier()).updateRecord([current](AppRecord rec) {
                rec.flag = !current;
                return rec;
            });
        }
    }
};
const NotifierProvider<FlagNotifier> flagProvider{Lifetime::AutoDispose};

TEST_F(ProviderContainerTest, FieldNotifierIsToldOnceForRepeatedEqualWrites)
{
    int rootNotified = 0;
    std::vector<bool> flags;
    auto root = c.listen(rootProvider, [&] { ++rootNotified; });
    auto flag = c.listen(flagProvider, [&](const bool &v) { flags.push_back(v); });
    c.read(flagProvider.notifier()).setValue(true);
    c.read(flagProvider.notifier()).setValue(true);
    c.read(rootProvider.notifier()).updateRecord([](AppRecord r) {
        ++r.count;
        return r;
    });
    EXPECT_EQ(rootNotified, 3); // the root compares nothing
    EXPECT_EQ(flags, std::vector<bool>{true});
    // One first build and one for the change to true. The repeated true and the change of count
    // leave the selected flag equal, so neither rebuilds this notifier.
    EXPECT_EQ(builds["flag"], 2);

    c.read(flagProvider.notifier()).flip();
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true}));

    // A dropped field notifier starts again from the record.
    flag.close();
    c.flushDisposals();
    EXPECT_FALSE(c.exists(flagProvider));
    // The flag lives in the keep-alive record, so the notifier built anew reads true rather than
    // the default false.
    EXPECT_TRUE(c.read(flagProvider));
}

class CounterNotifier : public Notifier<int> {
public:
    // Gives the starting state for the current source. A rebuild replaces whatever add has reached
    // since.
    int build() override { return ref().watch(source) * 10; }
    int add()
    {
        update([](int n) { return n + 1; });
        return state();
    }
};
const NotifierProvider<CounterNotifier> counterProvider;

TEST_F(ProviderContainerTest, NotifierStateIsResetByItsBuildWhenAWatchedInputChanges)
{
    auto &counter = c.read(counterProvider.notifier());
    EXPECT_EQ(counter.add(), 1);
    EXPECT_EQ(counter.add(), 2);
    set(source, 3);
    EXPECT_EQ(c.read(counterProvider), 30);
    // The state went from 2 to 30 when source became 3, since the build ran again and discarded
    // the additions. The notifier object stayed, so the reference taken at the top is still valid
    // and the next add gives 31.
    EXPECT_EQ(&c.read(counterProvider.notifier()), &counter); // same object across rebuilds
    EXPECT_EQ(counter.add(), 31);
}

// Per-argument notifiers: each member holds its own state and loses it when dropped.
class TallyNotifier : public Notifier<int> {
public:
    explicit TallyNotifier(int start) : start(start) {}
    int build() override { return start; }
    void add()
    {
        update([](int n) { return n + 1; });
    }

private:
    int start;
};
// The function makes one notifier per distinct argument and passes that argument on as the
// starting value.
const NotifierProviderFamily<TallyNotifier, int> tallies{
    [](const int &start) { return std::make_unique<TallyNotifier>(start); }};

TEST_F(ProviderContainerTest, NotifierFamilyMembersHoldSeparateState)
{
    auto ten = c.listen(tallies(10), [] {});
    c.read(tallies(10).notifier()).add();
    c.read(tallies(20).notifier()).add();
    EXPECT_EQ(c.read(tallies(10)), 11);
    EXPECT_EQ(c.read(tallies(20)), 21);
    c.flushDisposals(); // nothing listens to 20
    // The member for 20 had reached 21 but had no listener, so the flush dropped it with its state
    // and this read starts again at 20. The listened member for 10 keeps its 11.
    EXPECT_EQ(c.read(tallies(20)), 20);
    EXPECT_EQ(c.read(tallies(10)), 11);
}

TEST_F(ProviderContainerTest, RefListenLastsForOneBuild)
{
    Provider<int> listening([](Ref &ref) {
        const int v = ref.watch(source);
        // The listener belongs to the build that registered it, and the captured v names that
        // build in the log. If the old listener survived the rebuild, the second write to other
        // would also log "0 saw 2".
        ref.listen(other, [v](const int &o) { events.push_back(std::to_string(v) + " saw " + std::to_string(o)); });
        return v;
    });
    auto sub = c.listen(listening, [] {});
    set(other, 1);
    set(source, 5); // rebuild: the first build's listener ends, the new one starts
    set(other, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"0 saw 1", "5 saw 2"}));
    sub.close();
    c.flushDisposals();
    set(other, 3);
    // Dropping the provider ends the listener of its last build too, so the third write to other
    // logs nothing.
    EXPECT_EQ(events.size(), 2u);
}

// ---- listeners ----

TEST_F(ProviderContainerTest, ThrowingListenerIsReportedAndOthersStillRun)
{
    std::vector<int> seen;
    // Registered before the good listener, so the test shows that an exception here does not cut
    // the notification short.
    auto bad = c.listen(source, [](const int &) { throw std::runtime_error("listener failed"); });
    auto good = c.listen(source, [&](const int &v) { seen.push_back(v); });
    set(source, 1);
    set(source, 2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_THROW(std::rethrow_exception(reported[0]), std::runtime_error);
    EXPECT_EQ(c.read(doubled), 4);
}

TEST_F(ProviderContainerTest, ListenerErrorsGoToTheUncaughtErrorHandlerByDefault)
{
    // Removes the fixture's handler, so errors take the default path into the uncaught error
    // handler set below.
    setProviderErrorHandler(nullptr);
    QStringList seen;
    auto previous = setUncaughtErrorHandler(
        [&](const QString &where, std::exception_ptr e) { seen << where + ": " + describeError(e); });
    auto bad = c.listen(source, [](const int &) { throw std::runtime_error("listener failed"); });
    set(source, 1);
    // Puts back the handler that was there before, because the one set here refers to a local list
    // that ends with this test.
    setUncaughtErrorHandler(previous);
    EXPECT_EQ(seen, QStringList{"provider listener: listener failed"});
}

TEST_F(ProviderContainerTest, AnErrorHandlerMayReplaceItselfWhileItRuns)
{
    const auto firstSeen = std::make_shared<std::vector<std::exception_ptr>>();
    setProviderErrorHandler([this, firstSeen](std::exception_ptr e) {
        setProviderErrorHandler([this](std::exception_ptr later) { reported.push_back(later); });
        // Runs after the handler has been replaced and still uses this lambda's own capture. It
        // works only if the running handler is kept alive until it returns.
        firstSeen->push_back(e);
    });
    auto bad = c.listen(source, [](const int &) { throw std::runtime_error("listener failed"); });
    set(source, 1);
    set(source, 2);
    // The first error goes to the handler that was running when it occurred, the second to its
    // replacement, so each list holds one entry.
    EXPECT_EQ(firstSeen->size(), 1u);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ProviderContainerTest, ListenerMayWriteAnotherProvider)
{
    Provider<std::pair<int, int>> both([](Ref &ref) { return std::pair{ref.watch(source), ref.watch(other)}; });
    std::vector<std::pair<int, int>> seen;
    std::vector<int> others;
    // Mirrors source into other: every change of source is a second change, made from inside a listener.
    auto mirror = c.listen(source, [this](const int &v) { set(other, v * 100); });
    auto watchBoth = c.listen(both, [&](const std::pair<int, int> &v) { seen.push_back(v); });
    auto watchOther = c.listen(other, [&](const int &v) { others.push_back(v); });
    set(source, 1);
    set(source, 2);
    EXPECT_EQ(others, (std::vector<int>{100, 200}));
    // The listener of `both` runs after the mirror wrote, so it sees each final pair once.
    const std::vector<std::pair<int, int>> expected = {{1, 100}, {2, 200}};
    // The listener would have seen {1, 0} or {2, 100} if it had been called before the mirror's
    // write took effect.
    EXPECT_EQ(seen, expected);
}

TEST_F(ProviderContainerTest, ListenersThatNeverSettleAreStopped)
{
    // Each call writes a higher value, which triggers the next call without end. The container has
    // to break this off, and it reports one usage error instead of hanging.
    auto runaway = c.listen(source, [this](const int &v) { set(source, v + 1); });
    set(source, 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(reported[0]), ProviderUsageError);
    // Must come before the next write, which would otherwise start the endless chain again.
    runaway.close();
    // The container is still usable afterwards.
    std::vector<int> seen;
    auto sub = c.listen(doubled, [&](const int &v) { seen.push_back(v); });
    set(source, 0);
    // Source was left at some positive number, which the test does not check. Writing 0 therefore
    // changes doubled, and its listener is told once.
    EXPECT_EQ(seen, std::vector<int>{0});
}

TEST_F(ProviderContainerTest, ListenerClosingItselfDuringNotificationIsSafe)
{
    int calls = 0;
    // Declared before listen is called so that the callback can refer to it and close it from
    // inside.
    ProviderSubscription sub;
    sub = c.listen(source, [&] {
        ++calls;
        sub.close();
    });
    auto second = c.listen(source, [&] { ++calls; });
    set(source, 1);
    set(source, 2);
    // The first write reaches both listeners, the second just the one still open: 2 + 1 = 3.
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(sub.isActive());
}

TEST_F(ProviderContainerTest, SubscriptionMayOutliveItsContainer)
{
    ProviderSubscription sub;
    {
        ProviderContainer shortLived;
        sub = shortLived.listen(doubled, [] {});
        EXPECT_TRUE(sub.isActive());
    }
    // The container's end deactivates the subscription, so the later close has nothing left to
    // detach from.
    EXPECT_FALSE(sub.isActive());
    sub.close();
}

// ---- errors and misuse ----

TEST_F(ProviderContainerTest, FailingComputationIsRethrownAndRecovers)
{
    Provider<int> failsOnOdd([](Ref &ref) {
        int v = ref.watch(source);
        if (v % 2) {
            throw std::runtime_error("odd");
        }
        return v;
    });
    // Watching a failed provider rethrows its error here, so this computation fails as well.
    Provider<int> above([&failsOnOdd](Ref &ref) { return ref.watch(failsOnOdd) + 1; });
    std::vector<int> seen;
    auto sub = c.listen(above, [&](const int &v) { seen.push_back(v); });
    set(source, 1);
    EXPECT_THROW(c.read(above), std::runtime_error);
    // Two computations failed and one was read again, yet the error is reported once.
    EXPECT_EQ(reported.size(), 1u);
    set(source, 2);
    EXPECT_EQ(c.read(above), 3);
    // The value was 1 before the failure and is 3 after it. The failed state in between does not
    // call the listener.
    EXPECT_EQ(seen, std::vector<int>{3});
}

TEST_F(ProviderContainerTest, FailingSelectorFailsTheWatcher)
{
    Provider<int> selectsOdd([](Ref &ref) {
        return ref.watch(source.select([](const int &v) {
            // Lets 0 pass so that the first build succeeds. The write of 2 then makes the selector
            // throw, and the error surfaces when the watcher is read, not in the write itself.
            if (v % 2 == 0 && v != 0) {
                throw std::runtime_error("even");
            }
            return v;
        }));
    });
    auto sub = c.listen(selectsOdd, [] {});
    set(source, 2);
    EXPECT_THROW(c.read(selectsOdd), std::runtime_error);
    set(source, 3);
    EXPECT_EQ(c.read(selectsOdd), 3);
}

// Lets cycleB refer to cycleA ahead of its definition. The bodies run at the first read, when both
// objects exist, so their order of initialization does not matter.
extern const Provider<int> cycleA;
const Provider<int> cycleB{[](Ref &ref) { return ref.watch(cycleA); }};
const Provider<int> cycleA{[](Ref &ref) { return ref.watch(cycleB); }};

TEST_F(ProviderContainerTest, MisuseIsReportedAsUsageError)
{
    EXPECT_THROW(c.read(cycleA), ProviderUsageError);

    Provider<int> writesWhileComputing([this](Ref &) {
        set(other, 1);
        return 0;
    });
    EXPECT_THROW(c.read(writesWhileComputing), ProviderUsageError);
    // The write was refused while the provider was computing, so the target still holds its
    // initial 0.
    EXPECT_EQ(c.read(other), 0);

    Provider<int> watchesLater([](Ref &ref) {
        ref.onDispose([] {});
        return 0;
    });
    std::optional<Ref> kept;
    Provider<int> keepsRef([&kept](Ref &ref) {
        kept = ref;
        return 0;
    });
    c.read(keepsRef);
    // A copied Ref can't add dependencies once its build has ended, even though its provider has
    // not been dropped yet.
    EXPECT_THROW(kept->watch(source), ProviderUsageError);
    c.flushDisposals();
    EXPECT_FALSE(kept->mounted());
    // The flush has dropped the provider, since a plain read doesn't keep it. From then on even a
    // read through the kept Ref fails, with a different error type.
    EXPECT_THROW(kept->read(source), ProviderDisposedError);
}

TEST_F(ProviderContainerTest, LongChainPropagatesAChange)
{
    constexpr int length = 1000;
    std::vector<std::unique_ptr<Provider<int>>> chain;
    const ProviderListenable<int> *previous = &source;
    for (int i = 0; i < length; ++i) {
        chain.push_back(std::make_unique<Provider<int>>([previous](Ref &ref) { return ref.watch(*previous) + 1; }));
        previous = chain.back().get();
    }
    std::vector<int> seen;
    auto sub = c.listen(*chain.back(), [&](const int &v) { seen.push_back(v); });
    set(source, 5);
    // Each of the 1000 links adds 1, so source 5 arrives as 1005, and the listener sees it once
    // with no intermediate values.
    EXPECT_EQ(seen, std::vector<int>{length + 5});
    sub.close();
    c.flushDisposals();
    // Dropping the last link leaves the one before it unwatched, and so on down the chain. A
    // single flush clears all of them and leaves just the source.
    EXPECT_EQ(c.size(), 1u);
}

} // namespace
