/*
 * Drives the app controller through a fixture with a fake core and a hand-moved clock, and checks
 * how node groups, the recorded choice for each group and the core stay in step. Tests set the
 * core's answers, call the controller, move the clock past any debounce or poll, drain events, and
 * then read the providers or the list of calls the core received. Time must be moved before events
 * are drained, or delayed work has not happened yet when the checks run. The last tests take the
 * comparison and pruning functions directly, with no controller.
 */
#include "app/shell/controller_fixture.h"
#include "state/app_state_providers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;
using models::GroupType;
using vesk::test::ControllerFixture;
using vesk::test::group;

namespace {

// Both helpers read the state anew at each call, so a check made after an update sees its result
// and not an earlier snapshot.
class GroupSelection : public ControllerFixture {
protected:
    const QList<models::Group> &shown() { return c.read(groupsProvider); }
    // Maps a group's name to the node recorded for it. The profile pointer is used unchecked, so a
    // test needs a current profile before calling this.
    models::TextMap selected() { return current()->selectedMap; }
};

models::Proxy proxy(const QString &name)
{
    models::Proxy p;
    p.name = name;
    return p;
}

// Reduces proxies to their names in order, so a sorted result can be compared as a plain string
// list.
QStringList names(const QList<models::Proxy> &proxies)
{
    QStringList out;
    for (const models::Proxy &p : proxies) {
        out << p.name;
    }
    return out;
}

} // namespace

// An empty answer is not taken as "no groups": the list on screen stays, and as there is something
// to show, no startup poll begins.
TEST_F(GroupSelection, EmptyAnswersPreserveTheShownGroups)
{
    const auto held = QList<models::Group>{group("Proxy", GroupType::Selector, {"a", "b"}, QStringLiteral("a"))};
    c.read(groupsProvider.notifier()).setValue(held);
    core->groups = {};
    run(controller->updateGroups());
    EXPECT_EQ(shown(), held);
    // One update asks the core three times before it accepts that the answer is empty.
    EXPECT_EQ(core->calls.count(QStringLiteral("groups")), 3);
    EXPECT_FALSE(controller->isStartupPollRunning());
}

TEST_F(GroupSelection, EmptyAnswerWithNothingShownStartsOnePollThatStoresTheFirstNonEmptyAnswer)
{
    core->groups = {};
    run(controller->updateGroups());
    EXPECT_TRUE(controller->isStartupPollRunning());
    run(controller->updateGroups());
    // Forgets the asks made by the two updates, so that the count below covers the poll alone.
    core->calls.clear();
    clock.advance(800ms);
    test::drainEvents();
    // One poll only: a second empty answer started none.
    EXPECT_EQ(core->calls.count(QStringLiteral("groups")), 1);
    core->groups = {group("Proxy", GroupType::Selector, {"a"}, QStringLiteral("a"))};
    clock.advance(1500ms);
    test::drainEvents();
    EXPECT_EQ(shown().size(), 1);
    EXPECT_FALSE(controller->isStartupPollRunning());
}

// The poll has an end even if the core never answers with groups. The total is the three asks of
// the update itself plus five from the poll.
TEST_F(GroupSelection, PollGivesUpAfterTwentyThreeSeconds)
{
    core->groups = {};
    run(controller->updateGroups());
    clock.advance(23'300ms);
    test::drainEvents();
    EXPECT_FALSE(controller->isStartupPollRunning());
    EXPECT_EQ(core->calls.count(QStringLiteral("groups")), 3 + 5);
}

// For Proxy the recorded b is still a member, so the core's current a replaces it. For Other the
// recorded "gone" is not among the members {x}, so the record stays as it was although the core
// reports x.
TEST_F(GroupSelection, RecordFollowsTheCoreOnlyWhenItsNodeStillExists)
{
    setSelected({{"Proxy", "b"}, {"Other", "gone"}});
    core->groups = {group("Proxy", GroupType::Selector, {"a", "b"}, QStringLiteral("a")),
                    group("Other", GroupType::Selector, {"x"}, QStringLiteral("x")),
                    group("Auto", GroupType::URLTest, {"x"}, QStringLiteral("x"))};
    run(controller->updateGroups());
    EXPECT_EQ(selected().value(QStringLiteral("Proxy")), QStringLiteral("a"));
    EXPECT_EQ(selected().value(QStringLiteral("Other")), QStringLiteral("gone"));
}

// One absence may be passing, so a record goes only at the second in a row, and a list that has
// the group again restarts the count. Old is missing, present, then missing, which is still a
// first absence, and it is dropped only at the last update.
TEST_F(GroupSelection, RecordsOfMissingGroupsAreDroppedOnlyWhenMissingTwiceInARow)
{
    setSelected({{"Proxy", "a"}, {"Old", "x"}});
    const auto with = QList<models::Group>{group("Proxy", GroupType::Selector, {"a"}, QStringLiteral("a")),
                                           group("Old", GroupType::Selector, {"x"}, QStringLiteral("x"))};
    const auto without = QList<models::Group>{group("Proxy", GroupType::Selector, {"a"}, QStringLiteral("a"))};

    core->groups = without;
    run(controller->updateGroups());
    EXPECT_TRUE(selected().contains(QStringLiteral("Old")));
    core->groups = with;
    run(controller->updateGroups());
    core->groups = without;
    run(controller->updateGroups());
    EXPECT_TRUE(selected().contains(QStringLiteral("Old"))) << "missing, present, missing: kept";
    // An empty list never drops records and does not count.
    c.read(groupsProvider.notifier()).setValue({});
    // Three empty answers, because one update asks three times when it gets nothing.
    core->groupAnswers = {{}, {}, {}};
    run(controller->updateGroups());
    EXPECT_TRUE(selected().contains(QStringLiteral("Old")));
    // Longer than the 23.3 seconds by which a startup poll has given up, so none is still running
    // during the last update.
    clock.advance(30s);
    test::drainEvents();
    core->groups = without;
    run(controller->updateGroups());
    EXPECT_FALSE(selected().contains(QStringLiteral("Old")));
    EXPECT_TRUE(selected().contains(QStringLiteral("Proxy")));
}

// A choice counts as in flight from the moment it is debounced, before the core hears of it. Until
// it settles, the core's older answer (a) must not replace the user's b.
TEST_F(GroupSelection, GroupInFlightIsNeitherOverwrittenNorDropped)
{
    setSelected({{"Proxy", "b"}, {"Gone", "x"}});
    controller->changeProxyDebounce(QStringLiteral("Proxy"), QStringLiteral("b"));
    controller->changeProxyDebounce(QStringLiteral("Gone"), QStringLiteral("x"));
    core->groups = {group("Proxy", GroupType::Selector, {"a", "b"}, QStringLiteral("a"))};
    run(controller->updateGroups());
    // The second update matters for Gone: a single absence would keep its record anyway, so only
    // two in a row show that being in flight protects it.
    run(controller->updateGroups());
    EXPECT_EQ(selected().value(QStringLiteral("Proxy")), QStringLiteral("b"));
    EXPECT_TRUE(selected().contains(QStringLiteral("Gone")));
    // Lets the debounced changes run out before the test ends.
    clock.advance(700ms);
    test::drainEvents();
}

// The debounce is kept for each group separately. With one shared timer, the choice for B at 200
// ms would cancel the one still waiting for A.
TEST_F(GroupSelection, ChoicesInTwoGroupsWithinTheDebounceBothReachTheCore)
{
    core->groups = {group("A", GroupType::Selector, {"a1", "a2"}, QStringLiteral("a1")),
                    group("B", GroupType::Selector, {"b1", "b2"}, QStringLiteral("b1"))};
    controller->changeProxyDebounce(QStringLiteral("A"), QStringLiteral("a2"));
    clock.advance(200ms);
    controller->changeProxyDebounce(QStringLiteral("B"), QStringLiteral("b2"));
    EXPECT_TRUE(controller->isProxyChangeInFlight(QStringLiteral("A")));
    EXPECT_TRUE(controller->isProxyChangeInFlight(QStringLiteral("B")));
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("changeProxy:A=a2")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("changeProxy:B=b2")));
    EXPECT_FALSE(controller->isProxyChangeInFlight(QStringLiteral("A")));
    EXPECT_FALSE(controller->isProxyChangeInFlight(QStringLiteral("B")));
}

TEST_F(GroupSelection, ALaterChoiceInTheSameGroupReplacesThePendingOne)
{
    core->groups = {group("A", GroupType::Selector, {"a1", "a2", "a3"}, QStringLiteral("a1"))};
    controller->changeProxyDebounce(QStringLiteral("A"), QStringLiteral("a2"));
    // Still inside the debounce, so a2 has not been sent when a3 takes its place.
    clock.advance(300ms);
    controller->changeProxyDebounce(QStringLiteral("A"), QStringLiteral("a3"));
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_FALSE(core->calls.contains(QStringLiteral("changeProxy:A=a2")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("changeProxy:A=a3")));
    EXPECT_FALSE(controller->isProxyChangeInFlight(QStringLiteral("A")));
}

// A refused change removes the record rather than putting back a1, the node the core still uses,
// and the user gets exactly one notice.
TEST_F(GroupSelection, RejectedChangeRemovesTheRecordAndSaysSo)
{
    setSelected({{"A", "a2"}});
    core->groups = {group("A", GroupType::Selector, {"a1", "a2"}, QStringLiteral("a1"))};
    core->changeAnswer = QStringLiteral("refused");
    EXPECT_FALSE(run(controller->changeProxy(QStringLiteral("A"), QStringLiteral("a2"))));
    EXPECT_FALSE(selected().contains(QStringLiteral("A")));
    EXPECT_EQ(dialogs->notices, QStringList{appLocalizations().nodeSwitchFailed()});
    EXPECT_FALSE(controller->isProxyChangeInFlight(QStringLiteral("A")));
}

// Here the core gives no refusal text; the group simply stays on fast. The controller reports
// failure, removes the record and names the node really in use.
TEST_F(GroupSelection, PinThatDoesNotTakeInAUrlTestGroupIsUndone)
{
    setSelected({{"Auto", "slow"}});
    core->groups = {group("Auto", GroupType::URLTest, {"fast", "slow"}, QStringLiteral("fast"))};
    core->pinRefused = {QStringLiteral("Auto")};
    EXPECT_FALSE(run(controller->changeProxy(QStringLiteral("Auto"), QStringLiteral("slow"))));
    EXPECT_FALSE(selected().contains(QStringLiteral("Auto")));
    EXPECT_EQ(dialogs->notices, QStringList{appLocalizations().nodeUnavailableFallback(QStringLiteral("fast"))});

    // Emptied so that the check below sees only notices from the second attempt.
    dialogs->notices.clear();
    core->pinRefused.clear();
    EXPECT_TRUE(run(controller->changeProxy(QStringLiteral("Auto"), QStringLiteral("slow"))));
    EXPECT_TRUE(dialogs->notices.isEmpty());
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));
}

// Global mode also moves the current group to GLOBAL. The push and the closing of connections
// happen at once, while the groups are checked only after a further 700 ms.
TEST_F(GroupSelection, ModeChangePushesClosesAndRefreshes)
{
    core->groups = {group("GLOBAL", GroupType::Selector, {"a"}, QStringLiteral("a"))};
    controller->changeMode(models::Mode::global);
    test::drainEvents();
    EXPECT_EQ(c.read(patchClashConfigProvider).mode, models::Mode::global);
    EXPECT_EQ(current()->currentGroupName, QStringLiteral("GLOBAL"));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("updateConfig:global")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("groups")));
}

// The error answer to the push must not end the sequence: connections are closed and groups asked
// for all the same.
TEST_F(GroupSelection, FailedModePushStillClosesAndRefreshes)
{
    core->updateAnswer = QStringLiteral(R"({"type":"error","message":"no","errClass":"x"})");
    controller->changeMode(models::Mode::direct);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("closeConnections")));
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("groups")));
}

// The third press comes back to rule, which closes the cycle.
TEST_F(GroupSelection, ModeHotkeyCycles)
{
    const models::Mode expected[] = {models::Mode::global, models::Mode::direct, models::Mode::rule};
    for (const models::Mode mode : expected) {
        controller->updateMode();
        EXPECT_EQ(c.read(patchClashConfigProvider).mode, mode);
    }
}

TEST_F(GroupSelection, TunChangeTheRunningCoreCannotMakeRunsTheFullSetup)
{
    core->hotToggle = false;
    core->tun = true;
    run(controller->updateClashConfig());
    EXPECT_TRUE(core->calls.contains(QStringLiteral("setupConfig")));
    // Joined into one string because the recorded calls carry a suffix, as in
    // "updateConfig:global", which an exact match on the list would miss.
    EXPECT_FALSE(core->calls.join(',').contains(QStringLiteral("updateConfig")));
}

TEST_F(GroupSelection, SortByDelay)
{
    notifier(appConfigProvider).updateConfig([](const models::Config &config) {
        models::Config next = config;
        next.proxiesStyle.sortType = models::ProxiesSortType::delay;
        return next;
    });
    // Delays are stored and looked up by test URL as well as name, so the same URL must be used
    // for both.
    const QString url = c.read(appSettingProvider).testUrl;
    auto setDelay = [&](const QString &name, qint64 value) {
        models::Delay d;
        d.name = name;
        d.url = url;
        d.value = value;
        controller->setDelay(d);
    };
    setDelay(QStringLiteral("b"), 120);
    setDelay(QStringLiteral("c"), -1);
    setDelay(QStringLiteral("d"), 40);
    const QList<models::Proxy> input = {proxy("a"), proxy("b"), proxy("c"), proxy("d")};
    const QStringList sorted = names(controller->getSortProxies(input, url));
    EXPECT_EQ(sorted.mid(0, 2), (QStringList{"d", "b"}));
    // a was never measured and c failed with -1. Both come after the measured nodes, but their
    // order between themselves is left open, hence the set.
    EXPECT_EQ(QSet<QString>(sorted.begin() + 2, sorted.end()), (QSet<QString>{"a", "c"}));
    // Sorting returns a new list and leaves the caller's order alone.
    EXPECT_EQ(names(input), (QStringList{"a", "b", "c", "d"}));
}

// The order is mei, ri, xiang, with the empty name first. Plain code point order would put 日本
// before 美国, so this input tells the two apart.
TEST_F(GroupSelection, SortByNameUsesThePinyinOfTheFirstCharacter)
{
    notifier(appConfigProvider).updateConfig([](const models::Config &config) {
        models::Config next = config;
        next.proxiesStyle.sortType = models::ProxiesSortType::name;
        return next;
    });
    const QList<models::Proxy> input = {proxy(QStringLiteral("香港 01")), proxy(QStringLiteral("日本")),
                                        proxy(QStringLiteral("")), proxy(QStringLiteral("美国"))};
    const QStringList sorted = names(controller->getSortProxies(input, std::nullopt));
    EXPECT_EQ(sorted, (QStringList{"", "美国", "日本", "香港 01"}));
}

// A missing or negative delay sorts after a real one, while 0 counts as a real value and comes
// before 5.
TEST(CompareDelays, Table)
{
    EXPECT_EQ(compareDelays(std::nullopt, std::nullopt), 0);
    EXPECT_GT(compareDelays(std::nullopt, 5), 0);
    EXPECT_GT(compareDelays(-1, 5), 0);
    EXPECT_LT(compareDelays(5, -1), 0);
    EXPECT_LT(compareDelays(0, 5), 0);
    EXPECT_EQ(compareDelays(7, 7), 0);
}

// The pending set carries the first absence from one call to the next. With only A shown, the
// first call returns nothing and marks B; the second returns B and clears the mark. An empty shown
// list marks nothing.
TEST(PruneStaleSelected, Table)
{
    QSet<QString> pending;
    const models::TextMap recorded{{"A", "x"}, {"B", "y"}};
    const auto notInFlight = [](const QString &) { return false; };
    EXPECT_TRUE(AppController::pruneStaleSelected(recorded, {}, pending, notInFlight).isEmpty());
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(AppController::pruneStaleSelected(recorded, {"A"}, pending, notInFlight).isEmpty());
    EXPECT_EQ(pending, QSet<QString>{"B"});
    EXPECT_EQ(AppController::pruneStaleSelected(recorded, {"A"}, pending, notInFlight), QStringList{"B"});
    EXPECT_TRUE(pending.isEmpty());
}

TEST(GroupsNowChanged, OnlyChangedSelectionsOfKnownGroupsCount)
{
    using vesk::test::group;
    const QList<models::Group> before = {group("A", GroupType::Selector, {"x", "y"}, QStringLiteral("x"))};
    EXPECT_FALSE(AppController::groupsNowChanged(before, before));
    EXPECT_TRUE(
        AppController::groupsNowChanged(before, {group("A", GroupType::Selector, {"x", "y"}, QStringLiteral("y"))}));
    // Losing the selection altogether counts as a change too.
    EXPECT_TRUE(AppController::groupsNowChanged(before, {group("A", GroupType::Selector, {"x", "y"}, std::nullopt)}));
    // Neither the new group B nor the vanished A counts, since only groups found in both lists are
    // compared.
    EXPECT_FALSE(
        AppController::groupsNowChanged(before, {group("B", GroupType::Selector, {"x"}, QStringLiteral("x"))}));
}
