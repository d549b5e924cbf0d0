/*
 * Checks the proxies page's tabs and actions, and the card grid of a single group. The page takes
 * its tab from the profile's current group when it opens, and later tab changes go back to the
 * profile and ask the controller for an auto test; the controller here records such calls in lists
 * the tests compare. Much of this work is deferred, so a test settles the clock before it looks.
 * The grids read the same shared state of groups, selections, delays and favourites, but take up a
 * new delay order when the sort counter moves, not when a result arrives.
 */
#include "proxies_fixture.h"

#include "state/derived_state.h"
#include "ui/views/proxies/proxies_list_model.h"
#include "ui/views/proxies/proxies_page_model.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::group;
using test::node;

class ProxiesPage : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        setGroups({group("A", {"A1", "A2"}), group("B", {"B1", "B2", "B3"}), group("C", {"C1"})});
        setCurrentGroup("B");
    }
    // Writes to the profile directly, the way a change from outside the page arrives. The callback
    // gets the old profile as const, so it returns an altered copy.
    void setCurrentGroup(const QString &name)
    {
        notifier(profilesProvider).updateProfile("p1", [&](const models::Profile &p) {
            models::Profile next = p;
            next.currentGroupName = name;
            return next;
        });
    }
    // Settling and draining let the deferred start-up work run: the first auto test and the reset
    // of a leftover query. A caller that drops the result destroys the page at once, so each such
    // call is one complete opening.
    std::unique_ptr<ProxiesPageModel> open()
    {
        auto page = std::make_unique<ProxiesPageModel>(&c, &controller, &tester);
        clock.settle();
        test::drainEvents();
        return page;
    }
    static QStringList names(const ProxyGroupModel &grid)
    {
        QStringList out;
        for (int i = 0; i < grid.rowCount(); ++i)
            out << grid.row(i).proxy.name;
        return out;
    }

    test::ScriptedFetcher fetch;
    DelayTester tester{&c, fetch.fetcher()};
};

TEST_F(ProxiesPage, TabsStartAtTheProfilesGroupWhichIsWrittenBackAndAutoTested)
{
    auto page = open();
    EXPECT_EQ(page->groupNames(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(page->currentIndex(), 1);
    EXPECT_EQ(controller.currentGroup(), "B");
    EXPECT_EQ(controller.autoTests, QStringList({"B"}));
    EXPECT_EQ(page->lastAutoTestedGroup(), "B");
}

TEST_F(ProxiesPage, OnlyAChangeOfTheGroupNamesMovesTheTabs)
{
    auto page = open();
    QSignalSpy moved(page.get(), &ProxiesPageModel::currentIndexChanged);
    setCurrentGroup("C"); // made elsewhere
    clock.settle();
    EXPECT_EQ(page->currentIndex(), 1);
    EXPECT_EQ(moved.count(), 0);

    // The current group disappears: the first tab becomes current and is tested.
    setCurrentGroup("B");
    // The profile names B again by now, so removing B leaves the current group without a tab,
    // which is the case to test. C would still have had one.
    setGroups({group("A", {"A1"}), group("C", {"C1"})});
    clock.settle();
    EXPECT_EQ(page->currentIndex(), 0);
    EXPECT_EQ(controller.currentGroup(), "A");
    EXPECT_EQ(controller.autoTests, QStringList({"B", "A"}));

    setGroups({});
    clock.settle();
    EXPECT_EQ(page->currentIndex(), -1);
    EXPECT_TRUE(page->groupNames().isEmpty());
}

TEST_F(ProxiesPage, ReturningToTheLastAutoTestedGroupDoesNotTestItAgain)
{
    auto page = open();
    page->selectTab(0);
    clock.settle();
    EXPECT_EQ(controller.autoTests, QStringList({"B", "A"}));
    // The controller records a request even when it answers false. Selecting C is therefore
    // logged, but A stays the last tested group: going back to A asks for nothing, and the next
    // visit to C asks again, which gives B, A, C, C.
    controller.autoTestAnswer = false;
    page->selectTab(2);
    clock.settle();
    EXPECT_EQ(page->lastAutoTestedGroup(), "A") << "a skipped test is not remembered";
    page->selectTab(0);
    clock.settle();
    EXPECT_EQ(controller.autoTests, QStringList({"B", "A", "C"}));
    page->selectTab(2);
    clock.settle();
    EXPECT_EQ(controller.autoTests, QStringList({"B", "A", "C", "C"}));
}

TEST_F(ProxiesPage, ChoosingInTheGroupSheetMovesTheTabs)
{
    auto page = open();
    page->chooseGroup("C");
    clock.settle();
    EXPECT_EQ(page->currentIndex(), 2);
    EXPECT_EQ(page->currentGroupName(), "C");
    page->chooseGroup("nope");
    EXPECT_EQ(page->currentIndex(), 2);
}

TEST_F(ProxiesPage, ActionsOnlyWhileTheProxiesPageIsCurrent)
{
    notifier(proxiesQueryProvider).setValue("hk");
    auto page = open();
    EXPECT_FALSE(page->actionsInstalled());
    EXPECT_FALSE(page->showDelayTestButton());
    EXPECT_EQ(c.read(proxiesQueryProvider), "") << "a foreign page's query is reset after the first frame";

    notifier(currentPageLabelProvider).setValue(models::PageLabel::proxies);
    EXPECT_TRUE(page->actionsInstalled());
    EXPECT_TRUE(page->showLocateAction());
    EXPECT_TRUE(page->showDelayTestButton());

    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::list; });
    EXPECT_TRUE(page->listStyle());
    EXPECT_FALSE(page->showLocateAction());
    EXPECT_FALSE(page->showDelayTestButton());
    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::tab; });
    EXPECT_FALSE(page->listStyle());
    EXPECT_TRUE(page->showDelayTestButton());

    page->search("Hk");
    EXPECT_EQ(c.read(proxiesQueryProvider), "Hk") << "written unchanged";
    page->openProxyChain();
    EXPECT_EQ(controller.chainOpened, 1);
}

TEST_F(ProxiesPage, TheFloatingTestCoversWhatTheCurrentGridShows)
{
    auto page = open();
    const int before = c.read(sortNumProvider);
    // No grid has been made for B yet, so there are no shown cards to test. The sort counter still
    // moves by one, as the run does end.
    test::await(page->runDelayTestCurrentGroup(), &clock);
    EXPECT_TRUE(fetch.requests.isEmpty()) << "the current group's grid was never shown";
    EXPECT_EQ(c.read(sortNumProvider), before + 1);

    ProxyGroupModel *grid = page->groupModel("B");
    ASSERT_NE(grid, nullptr);
    // The match ignores case and leaves one of B's three members. The button's run must then send
    // one request, whereas a group header in the list tests hidden members too.
    notifier(proxiesQueryProvider).setValue("b2");
    EXPECT_EQ(names(*grid), QStringList({"B2"}));
    page->delayTestCurrentGroup();
    EXPECT_TRUE(page->delayTesting());
    page->delayTestCurrentGroup(); // ignored while running
    clock.advance(50ms);
    test::drainEvents();
    EXPECT_FALSE(page->delayTesting());
    ASSERT_EQ(fetch.requests.size(), 1);
    EXPECT_EQ(fetch.requests[0].name, "B2");
}

TEST_F(ProxiesPage, AVanishedFavouriteSurvivesOneOpeningAndGoesOnTheNext)
{
    favorite("A1");
    favorite("GONE");
    favorite("BACK");
    // This opening finds GONE and BACK missing and keeps both. The page is destroyed right away,
    // so the note of a first miss has to live outside it. BACK returns before the second opening
    // and is spared, while GONE is missing twice in a row and goes.
    open();
    EXPECT_TRUE(favorites.isFavorite("p1", "GONE"));
    setGroups({group("A", {"A1", "BACK"})});
    open();
    EXPECT_FALSE(favorites.isFavorite("p1", "GONE"));
    EXPECT_TRUE(favorites.isFavorite("p1", "BACK"));
    EXPECT_TRUE(favorites.isFavorite("p1", "A1"));

    // Two openings, because one would keep A1 under the ordinary rule anyway; the second shows
    // that an empty group list does not count as a miss.
    setGroups({});
    open();
    open();
    EXPECT_TRUE(favorites.isFavorite("p1", "A1")) << "no groups (core stopped) prunes nothing";
}

// Adds nothing to the page's set-up; it gives the grid tests a suite name of their own.
class GroupGrid : public ProxiesPage {};

TEST_F(GroupGrid, FavouritesComeFirstAndTheDelayOrderChangesOnlyWithTheSortCounter)
{
    updateConfig([](models::Config &config) { config.proxiesStyle.sortType = models::ProxiesSortType::delay; });
    ProxyGroupModel grid("B", &c, &controller, &tester);
    EXPECT_EQ(names(grid), QStringList({"B1", "B2", "B3"}));
    // Results alone leave the order B1, B2, B3. Once the counter moves, B3 with 80 ms leads, B2
    // with 700 follows and the untested B1 comes last.
    notifier(delayDataSourceProvider).setDelay({"B3", test::kTestUrl, 80});
    notifier(delayDataSourceProvider).setDelay({"B2", test::kTestUrl, 700});
    EXPECT_EQ(names(grid), QStringList({"B1", "B2", "B3"})) << "no reordering under the user's finger";
    EXPECT_EQ(grid.row(2).delay.text, "80 ms") << "but the card shows the new value";
    notifier(sortNumProvider).add();
    EXPECT_EQ(names(grid), QStringList({"B3", "B2", "B1"}));
    // Favourites do not wait for the counter: B1 goes to the front at once, ahead of B3, though it
    // has no delay.
    favorite("B1");
    EXPECT_EQ(names(grid), QStringList({"B1", "B3", "B2"}));
    EXPECT_TRUE(grid.row(0).favorite);
    grid.toggleFavorite(0);
    clock.settle();
    EXPECT_EQ(names(grid), QStringList({"B3", "B2", "B1"}));
}

// The sort counter moves at the end of every delay test. Without a delay order the grid stays as it is; with one,
// its rows move to their new places without a reset, which would rebuild every card and lose the scroll position.
TEST_F(GroupGrid, TheEndOfADelayTestMovesRowsWithoutAReset)
{
    ProxyGroupModel grid("B", &c, &controller, &tester);
    QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&grid, qOverload<const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint>(
                                &QAbstractItemModel::layoutChanged));
    // Both spies are cleared after the results and before the counter moves, so they record the
    // effect of the counter by itself.
    const auto testEnds = [&](int b1, int b2, int b3) {
        notifier(delayDataSourceProvider).setDelay({"B1", test::kTestUrl, b1});
        notifier(delayDataSourceProvider).setDelay({"B2", test::kTestUrl, b2});
        notifier(delayDataSourceProvider).setDelay({"B3", test::kTestUrl, b3});
        resets.clear();
        moves.clear();
        notifier(sortNumProvider).add();
    };

    testEnds(900, 400, 80);
    EXPECT_EQ(names(grid), QStringList({"B1", "B2", "B3"})) << "no delay order";
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), 0);

    updateConfig([](models::Config &config) { config.proxiesStyle.sortType = models::ProxiesSortType::delay; });
    ASSERT_EQ(names(grid), QStringList({"B3", "B2", "B1"}));
    // Points at B3, first with 80 ms. The next run makes it the slowest with 800, so the index has
    // to move to row 2; after a reset it would be invalid.
    QPersistentModelIndex first(grid.index(0));
    testEnds(10, 400, 800);
    EXPECT_EQ(names(grid), QStringList({"B1", "B2", "B3"}));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(moves[0][1].value<QAbstractItemModel::LayoutChangeHint>(), QAbstractItemModel::VerticalSortHint);
    EXPECT_EQ(first.row(), 2) << "a delegate's index follows its card";
    EXPECT_EQ(grid.data(grid.index(0), ProxyGroupModel::DelayTextRole).toString(), "10 ms");
    EXPECT_EQ(grid.data(grid.index(2), ProxyGroupModel::NameRole).toString(), "B3");
}

// A delay result updates the cards that show its node, and only those: a group's card shows the delay of the node
// it resolves to, which follows the selection; a new test URL shows every card untested again.
TEST_F(GroupGrid, ADelayResultUpdatesTheCardsThatShowItsNode)
{
    // Top holds another group as a member. With S2 chosen in Sub, Top's card 0 shows the delay of
    // S2, while T1 and T2 are plain nodes in rows 1 and 2.
    setGroups({group("Top", {"Sub", "T1", "T2"}), group("Sub", {"S1", "S2"})});
    choose("Sub", "S2");
    ProxyGroupModel grid("Top", &c, &controller, &tester);
    ProxiesListModel list(&c, &controller, &tester);
    // Sub stays folded, so the list draws Top's cards and no others. A result for S1 would
    // otherwise change a card of Sub and spoil the counts below.
    controller.updateCurrentUnfoldSet(models::TextSet{QStringLiteral("Top")});
    QSignalSpy gridChanges(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy listChanges(&list, &QAbstractItemModel::dataChanged);
    const auto cardsOfTop = [&] {
        QStringList shown;
        for (int i = 0; i < list.rowCount(); ++i) {
            for (const QVariant &card : list.data(list.index(i), ProxiesListModel::CardsRole).toList())
                shown << card.toMap().value("name").toString() + "=" + card.toMap().value("delayText").toString();
        }
        return shown;
    };
    const auto delay = [&](const char *node, int ms) {
        gridChanges.clear();
        listChanges.clear();
        notifier(delayDataSourceProvider).setDelay({node, test::kTestUrl, ms});
    };

    delay("S2", 90);
    ASSERT_EQ(gridChanges.count(), 1);
    EXPECT_EQ(gridChanges[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(grid.row(0).delay.text, "90 ms") << "the group's card shows its selected node's delay";
    EXPECT_EQ(listChanges.count(), 1);

    delay("T2", 50);
    ASSERT_EQ(gridChanges.count(), 1);
    EXPECT_EQ(gridChanges[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(grid.row(2).delay.text, "50 ms");

    delay("S1", 70);
    EXPECT_EQ(gridChanges.count(), 0) << "no card shows S1";
    EXPECT_EQ(listChanges.count(), 0);

    // The card takes over the 70 ms already stored for S1 without a new test. From here S1 updates
    // it and S2 no longer does, the reverse of the steps above.
    choose("Sub", "S1");
    EXPECT_EQ(grid.row(0).delay.text, "70 ms");
    delay("S1", 75);
    ASSERT_EQ(gridChanges.count(), 1) << "the card follows the node it resolves to now";
    EXPECT_EQ(grid.row(0).delay.text, "75 ms");
    delay("S2", 95);
    EXPECT_EQ(gridChanges.count(), 0);
    EXPECT_TRUE(cardsOfTop().contains("Sub=75 ms")) << cardsOfTop().join(", ").toStdString();
    EXPECT_TRUE(cardsOfTop().contains("T2=50 ms")) << cardsOfTop().join(", ").toStdString();

    // Delays are kept per test URL. S1's 75 ms belongs to the old one, so Sub's card turns
    // untested while T1 shows the 30 measured under the new one.
    updateConfig([](models::Config &config) { config.appSetting.testUrl = QStringLiteral("https://other.example/"); });
    notifier(delayDataSourceProvider).setDelay({"T1", QStringLiteral("https://other.example/"), 30});
    EXPECT_EQ(grid.row(1).delay.text, "30 ms");
    EXPECT_EQ(grid.row(0).delay.kind, CardDelay::Kind::untested) << "nothing measured under the new URL";
}

TEST_F(GroupGrid, TheGlobalGroupHidesTheBuiltInsAndTheFallbackNode)
{
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = models::Mode::global; });
    setGroups({group("GLOBAL", {"DIRECT", "REJECT", "__vesk_api_fallback__", "HK"})});
    ProxyGroupModel grid("GLOBAL", &c, &controller, &tester);
    EXPECT_EQ(names(grid), QStringList({"HK"}));
}

TEST_F(GroupGrid, SelectingFollowsTheGroupType)
{
    setGroups({group("Sel", {"S1", "DIRECT"}), group("LB", {"L1"}, models::GroupType::LoadBalance),
               group("Auto", {"U1", "U2"}, models::GroupType::URLTest, "U1")});
    ProxyGroupModel sel("Sel", &c, &controller, &tester);
    sel.select(1);
    EXPECT_EQ(controller.switches, QStringList({"Sel=DIRECT"})) << "DIRECT is selectable though never tested";
    EXPECT_EQ(sel.row(1).delay.kind, CardDelay::Kind::none);
    EXPECT_TRUE(sel.row(1).selected);

    ProxyGroupModel lb("LB", &c, &controller, &tester);
    // A load-balancing group takes no manual choice: the count of switches stays at one from the
    // step before, and the user gets a notice.
    lb.select(0);
    EXPECT_EQ(controller.switches.size(), 1);
    ASSERT_EQ(controller.notices.size(), 1);
    EXPECT_EQ(controller.notices[0], "The current proxy group cannot be selected.");

    ProxyGroupModel autoGrid("Auto", &c, &controller, &tester);
    // In a URL-test group a choice sets the pin and not the node in use, so for now the two marks
    // sit on different cards: U2 is pinned and U1 is selected.
    autoGrid.select(1);
    EXPECT_TRUE(autoGrid.row(1).pinned) << "the pin moves at once";
    EXPECT_TRUE(autoGrid.row(0).selected) << "the node in use stays the selected card";
    EXPECT_FALSE(autoGrid.row(0).pinned);
}

TEST_F(GroupGrid, ScrollingToTheSelectedNode)
{
    notifier(viewSizeProvider).setValue(models::ViewSize{600, 800}); // two columns
    setGroups({group("G", {"N0", "N1", "N2", "N3", "N4"})});
    choose("G", "N4");
    ProxyGroupModel grid("G", &c, &controller, &tester);
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(grid.scrollToSelectedTarget(0), -1) << "a grid that does not scroll is never moved";
    const double h = grid.itemHeight();
    // With two columns N4, at index 4, is in row 2. Row r starts at 8 + r * (h + 8), here 2h + 24.
    // The argument caps the result, so a limit of 50 gives 50.
    EXPECT_DOUBLE_EQ(grid.scrollToSelectedTarget(10000), 2 * h + 8 + 16);
    EXPECT_DOUBLE_EQ(grid.scrollToSelectedTarget(50), 50);
    // Index 1 is in row 0, where the formula leaves just the 8 at the top.
    choose("G", "N1");
    EXPECT_DOUBLE_EQ(grid.scrollToSelectedTarget(10000), 8) << "the first row scrolls to 8";
}

} // namespace
} // namespace vesk
