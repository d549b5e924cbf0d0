/*
 * Checks the flat list of groups and cards by writing its items as a short string and comparing
 * that with the expected one. A test changes shared state, such as the open groups, the query,
 * delays or a selection, and the model made in set-up has to follow. Headers, spacers and card
 * rows are one item each, so with A open the row of A1 and A2 is item 2, an index several tests
 * rely on. Delay tests use a scripted fetcher and finish when the test moves the clock.
 */
#include "proxies_fixture.h"

#include "ui/views/proxies/proxies_list_model.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::group;
using RowKind = ProxiesListModel::Kind;

class FlatList : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        notifier(viewSizeProvider).setValue(models::ViewSize{600, 800}); // two columns
        setGroups({group("A", {"A1", "A2", "A3"}), group("B", {"B1"}),
                   group("GLOBAL", {"DIRECT", "A1"}, models::GroupType::Selector, std::nullopt)});
        model = std::make_unique<ProxiesListModel>(&c, &controller, &tester);
    }
    void unfold(const QStringList &groups) { controller.updateCurrentUnfoldSet(models::TextSet::fromRange(groups)); }
    // Writes a header as its group's name, a spacer as an underscore and a row as its card names
    // in brackets, so order, folding and column breaks show in one comparison.
    QString shape(const ProxiesListModel &list)
    {
        QStringList out;
        for (const auto &item : list.items()) {
            switch (item.kind) {
            case RowKind::header:
                out << item.group;
                break;
            case RowKind::spacer:
                out << "_";
                break;
            case RowKind::row: {
                QStringList names;
                for (const CardRow &card : item.cards)
                    names << card.proxy.name;
                out << "[" + names.join(' ') + "]";
            }
            }
        }
        return out.join(' ');
    }

    // The order matters: the tester takes its fetcher from this member, and the model, which is
    // given a pointer to the tester, is destroyed before it.
    test::ScriptedFetcher fetch;
    DelayTester tester{&c, fetch.fetcher()};
    std::unique_ptr<ProxiesListModel> model;
};

TEST_F(FlatList, HeadersAlwaysRowsOnlyForUnfoldedGroups)
{
    EXPECT_EQ(shape(*model), "A _ B _");
    unfold({"A"});
    EXPECT_EQ(shape(*model), "A _ [A1 A2] _ [A3] _ B _") << "a short last row keeps its slots";
    const double h = model->headerHeight();
    const double card = model->cardHeight();
    // B's header starts after A's header, a gap of 8, a card row, 8, the second card row and 8.
    // The heights come from the model, so no card size is fixed here.
    EXPECT_EQ(model->headerOffsets(), (QList<double>{0, h + 8 + card + 8 + card + 8}));

    notifier(proxiesQueryProvider).setValue("A2");
    EXPECT_EQ(shape(*model), "A _ [A2] _ B _") << "the query never hides a header";
}

TEST_F(FlatList, AChangeOfAGroupsMembersShowsAtOnce)
{
    unfold({"B"});
    EXPECT_EQ(shape(*model), "A _ B _ [B1] _");
    setGroups({group("A", {"A1"}), group("B", {"B1", "B2"})});
    EXPECT_EQ(shape(*model), "A _ B _ [B1 B2] _");
}

TEST_F(FlatList, GlobalKeepsTheBuiltInsInTheList)
{
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = models::Mode::global; });
    unfold({"GLOBAL"});
    EXPECT_EQ(shape(*model), "A _ B _ GLOBAL _ [DIRECT A1] _");
}

TEST_F(FlatList, TogglingStoresTheUnfoldedGroupsInTheProfile)
{
    model->toggle("B");
    EXPECT_TRUE(c.read(profilesProvider)[0].unfoldSet.contains("B"));
    model->toggle("B");
    EXPECT_FALSE(c.read(profilesProvider)[0].unfoldSet.contains("B"));
}

TEST_F(FlatList, ThePinnedHeaderFollowsTheScroll)
{
    unfold({"A"});
    const double next = model->headerOffsets()[1];
    // The offset at which B's header is one header height and one gap below the top of the view.
    // From here on B pushes the pinned A out: 10 further, B's top is at h + 8 - 10 and A has moved
    // up by 10, so the gap of 8 stays.
    const double start = next - model->headerHeight() - 8;
    model->setScrollOffset(start + 10);
    EXPECT_EQ(model->pinnedIndex(), 0);
    EXPECT_DOUBLE_EQ(model->pinnedOffset(), 10);
    model->setScrollOffset(next);
    EXPECT_EQ(model->pinnedIndex(), 1);
    EXPECT_DOUBLE_EQ(model->pinnedOffset(), 0);
    // pinnedIndex counts headers and pinnedRow counts items: with A open, B is header 1 but item
    // 6.
    EXPECT_EQ(model->items()[size_t(model->pinnedRow())].group, "B");
}

TEST_F(FlatList, LocateScrollsToTheSelectedRowBelowTheHeader)
{
    unfold({"A"});
    choose("A", "A3");
    EXPECT_EQ(model->locateTarget("A", 0), -1);
    const double card = model->cardHeight();
    // A3 is in A's second row, whose top is at h + 8 + card + 8. Less the pinned header and a gap,
    // h + 8, that leaves 8 + card, so the row stops below the header and not under it. The second
    // argument caps the result.
    EXPECT_DOUBLE_EQ(model->locateTarget("A", 10000), 0 + 8 + card);
    EXPECT_DOUBLE_EQ(model->locateTarget("A", 20), 20);
}

TEST_F(FlatList, TheHeaderTestCoversHiddenMembersAndIgnoresASecondPress)
{
    unfold({"A"});
    // Hides A2 and A3, so three requests at the end prove that the run takes the group's members
    // and not the filtered cards.
    notifier(proxiesQueryProvider).setValue("A1");
    model->delayTestGroup("A");
    EXPECT_TRUE(model->isBusy("A"));
    model->delayTestGroup("A");
    clock.advance(50ms);
    test::drainEvents();
    EXPECT_FALSE(model->isBusy("A"));
    EXPECT_EQ(fetch.requests.size(), 3) << "all members, once";
}

TEST_F(FlatList, CardsFollowDelaysAndSelectionsWithoutARebuild)
{
    unfold({"A"});
    choose("A", "A2");
    notifier(delayDataSourceProvider).setDelay({"A1", test::kTestUrl, 42});
    const auto &row = model->items()[2];
    ASSERT_EQ(row.kind, RowKind::row);
    EXPECT_EQ(row.cards[0].delay.text, "42 ms");
    EXPECT_TRUE(row.cards[1].selected);
    model->selectProxy("A", "A1");
    EXPECT_EQ(controller.switches, QStringList({"A=A1"}));
}

// The end of a delay test (the sort counter) leaves the list alone without a delay order; with one, the rows whose
// cards moved change, and the list is never reset.
TEST_F(FlatList, TheEndOfADelayTestChangesOnlyTheRowsWhoseCardsMoved)
{
    unfold({"A"});
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    // Imitates a finished run: the results arrive, then the sort counter moves. The spies are
    // cleared in between because a result changes cards too; what they hold afterwards comes from
    // the counter.
    const auto testEnds = [&](int a1, int a2, int a3) {
        notifier(delayDataSourceProvider).setDelay({"A1", test::kTestUrl, a1});
        notifier(delayDataSourceProvider).setDelay({"A2", test::kTestUrl, a2});
        notifier(delayDataSourceProvider).setDelay({"A3", test::kTestUrl, a3});
        resets.clear();
        changes.clear();
        notifier(sortNumProvider).add();
    };

    testEnds(500, 300, 80);
    EXPECT_EQ(shape(*model), "A _ [A1 A2] _ [A3] _ B _") << "no delay order";
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    updateConfig([](models::Config &config) { config.proxiesStyle.sortType = models::ProxiesSortType::delay; });
    ASSERT_EQ(shape(*model), "A _ [A3 A2] _ [A1] _ B _");
    // A1 is now the fastest and A3 the slowest, so these two swap: item 2 goes from [A3 A2] to [A1
    // A2] and item 4 from [A1] to [A3].
    testEnds(50, 300, 900);
    EXPECT_EQ(shape(*model), "A _ [A1 A2] _ [A3] _ B _");
    EXPECT_EQ(resets.count(), 0);
    QList<int> rows;
    for (const auto &change : changes)
        rows << change[0].toModelIndex().row();
    EXPECT_TRUE(rows.contains(2) && rows.contains(4)) << "both rows of A changed cards";
    EXPECT_FALSE(rows.contains(1) || rows.contains(3) || rows.contains(5)) << "the spacers did not";
}

// A row's delegate draws its cards from the row's own card model: a delay result or a new selection changes the cards
// it touches there, one by one, while the row keeps the same model (a new model would rebuild every card of the row).
// Only a rebuilt list makes new ones.
TEST_F(FlatList, ARowsCardModelTellsOnlyTheCardsThatChanged)
{
    unfold({"A"});
    ASSERT_EQ(shape(*model), "A _ [A1 A2] _ [A3] _ B _");
    const auto cardModelOf = [&](int row) {
        return qobject_cast<QAbstractItemModel *>(
            model->data(model->index(row), ProxiesListModel::CardModelRole).value<QObject *>());
    };
    EXPECT_EQ(cardModelOf(0), nullptr) << "a header has no cards";
    EXPECT_EQ(cardModelOf(1), nullptr) << "nor a spacer";
    // A guarded pointer, since it must turn null by itself when the model is deleted at the end of
    // the test.
    QPointer<QAbstractItemModel> cards = cardModelOf(2);
    ASSERT_NE(cards, nullptr);
    ASSERT_EQ(cards->rowCount(), 2);
    const auto card = [&](int i, const char *field) {
        return cards->data(cards->index(i, 0), ProxyCardRowModel::CardRole).toMap().value(field);
    };
    EXPECT_EQ(card(0, "name").toString(), "A1");
    QSignalSpy cardChanges(cards.data(), &QAbstractItemModel::dataChanged);
    QSignalSpy cardResets(cards.data(), &QAbstractItemModel::modelReset);
    QSignalSpy listChanges(model.get(), &QAbstractItemModel::dataChanged);
    const auto changedCards = [&] {
        QList<int> out;
        for (const auto &change : cardChanges)
            out << change[0].toModelIndex().row();
        cardChanges.clear();
        return out;
    };

    notifier(delayDataSourceProvider).setDelay({"A2", test::kTestUrl, 42});
    EXPECT_EQ(changedCards(), QList<int>{1});
    EXPECT_EQ(card(1, "delayText").toString(), "42 ms");
    EXPECT_EQ(card(0, "delayText").toString(), model->items()[2].cards[0].delay.text) << "its neighbour as it was";
    ASSERT_EQ(listChanges.count(), 1);
    EXPECT_EQ(listChanges[0][0].toModelIndex().row(), 2);
    // The signal's third argument lists the changed roles. CardModelRole must stay out of it, or
    // views would be told to read the row's model again.
    EXPECT_EQ(listChanges[0][2].value<QList<int>>(), QList<int>{ProxiesListModel::CardsRole})
        << "the row's delegate keeps its card model";

    // Neither card showed a selection before, so one card changes. Moving the selection to A2 then
    // touches two, the one that loses it and the one that gains it.
    choose("A", "A1");
    EXPECT_EQ(changedCards(), QList<int>{0});
    EXPECT_TRUE(card(0, "selected").toBool());
    choose("A", "A2");
    EXPECT_EQ(changedCards(), QList<int>({0, 1}));
    EXPECT_TRUE(card(1, "selected").toBool());
    EXPECT_FALSE(card(0, "selected").toBool());
    EXPECT_EQ(cardModelOf(2), cards.data()) << "the same model throughout";
    EXPECT_EQ(cardResets.count(), 0);

    unfold({"A", "B"});
    EXPECT_NE(cardModelOf(2), cards.data()) << "a rebuilt list gives its rows new models";
    // Runs pending events first, as a deletion left to the event loop takes effect only then.
    test::drainEvents();
    EXPECT_TRUE(cards.isNull()) << "and lets the old ones go";
}

} // namespace
} // namespace vesk
