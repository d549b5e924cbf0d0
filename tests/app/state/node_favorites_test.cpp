/*
 * Exercises a store of favourite node names, held per profile and saved as one JSON object of name
 * lists under a single preference key. Changes are tasks that the fixture runs to completion, so
 * each test can compare the set in memory with the stored text. The tests cover loading and
 * decoding, copying between profiles, pruning names that have vanished, sorting nodes by
 * favourite, and telling watchers through a provider.
 */
#include "platform/secure_store_fake.h"
#include "state/node_favorites.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

class NodeFavoritesTest : public ::testing::Test {
protected:
    platform::FakeSecureStore secure;
    // Declaration order matters: the preferences hold a pointer to the secure store and the
    // favourites store one to the preferences. Members are destroyed in reverse, so each user goes
    // before what it points to.
    Preferences preferences{test::testHome() + QStringLiteral("/prefs.json"), &secure};
    NodeFavoritesStore store{&preferences};
    const std::optional<QString> p1 = QStringLiteral("p1");

    std::optional<QString> stored() { return preferences.store()->getString(NodeFavoritesStore::preferenceKey); }
    // Copies the set into a list so that comparisons also check the order in which the names come
    // out.
    QStringList names(const std::optional<QString> &id) const
    {
        QStringList out;
        for (const QString &n : store.favoritesOf(id)) {
            out << n;
        }
        return out;
    }
    void run(Task<void> task) { test::await(std::move(task)); }
};

} // namespace

TEST_F(NodeFavoritesTest, ToggleTwiceLeavesNoMemberAndSurvivesReload)
{
    run(store.toggle(p1, "A"));
    run(store.toggle(p1, "B"));
    EXPECT_TRUE(store.isFavorite(p1, "A"));
    EXPECT_EQ(stored(), R"({"p1":["A","B"]})");

    // A second store on the same preferences starts with nothing in memory, so what it returns
    // must come from the stored text.
    NodeFavoritesStore reloaded(&preferences);
    run(reloaded.ensureLoaded());
    EXPECT_EQ(reloaded.favoritesOf(p1), (models::TextSet{"A", "B"}));

    run(store.toggle(p1, "A"));
    run(store.toggle(p1, "B"));
    EXPECT_TRUE(store.favoritesOf(p1).isEmpty());
    // Removing a profile's last name removes its key too, so no empty list stays behind.
    EXPECT_EQ(stored(), "{}");
}

TEST_F(NodeFavoritesTest, ToggleWithoutProfileOrNameWritesNothing)
{
    const quint64 before = store.revision();
    run(store.toggle(std::nullopt, "A"));
    run(store.toggle(p1, QString()));
    EXPECT_EQ(store.revision(), before);
    // No value at all, as opposed to "{}", shows that the key was never written.
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_FALSE(store.isFavorite(std::nullopt, "A"));
}

TEST_F(NodeFavoritesTest, DecodingSkipsWhatIsNotAListOfNames)
{
    struct Case {
        const char *text;
        QHash<QString, models::TextSet> expected;
    };
    // The number 1e500 does not fit a double, so the whole text is rejected, and with it the valid
    // name of p1. In the last case the text parses and only bad parts are dropped: p2 keeps B and
    // C, while p1, p3 and p4 yield no names and get no entry.
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {R"({"p1": ["A"], "p2": [1e500]})", {}},
        {R"(["p1"])", {}},
        {R"({"p1": "A", "p2": ["B", 3, null, "C", "B"], "p3": [1, 2], "p4": []})", {{"p2", {"B", "C"}}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NodeFavoritesStore::decode(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST_F(NodeFavoritesTest, ChangesApplyToTheLoadedFavourites)
{
    // Written directly, before the store has loaded anything. A toggle that began from an empty
    // set would overwrite "old" and the whole of p2.
    preferences.store()->setString(NodeFavoritesStore::preferenceKey, R"({"p1":["old"],"p2":["kept"]})");
    run(store.toggle(p1, "new")); // loads first, then changes the loaded set
    EXPECT_EQ(names(p1), (QStringList{"old", "new"}));
    EXPECT_EQ(names(QStringLiteral("p2")), QStringList{"kept"});
}

TEST_F(NodeFavoritesTest, InheritCopiesOnlyIntoAProfileWithoutFavourites)
{
    run(store.toggle(p1, "A"));
    run(store.toggle(p1, "B"));
    run(store.inherit(p1, "p2"));
    EXPECT_EQ(names(QStringLiteral("p2")), (QStringList{"A", "B"}));
    EXPECT_EQ(names(p1), (QStringList{"A", "B"}));

    run(store.toggle(p1, "C"));
    // p2 already has favourites, so the C just added to p1 does not reach it.
    run(store.inherit(p1, "p2"));
    EXPECT_EQ(names(QStringLiteral("p2")), (QStringList{"A", "B"}));
    // Neither a missing source nor a profile inheriting from itself creates any favourites.
    run(store.inherit(std::nullopt, "p3"));
    run(store.inherit(QStringLiteral("p3"), "p3"));
    EXPECT_TRUE(names(QStringLiteral("p3")).isEmpty());

    run(store.removeProfile("p2"));
    EXPECT_EQ(stored(), R"({"p1":["A","B","C"]})");
}

TEST_F(NodeFavoritesTest, PruneForgetsOnlyAfterTwoMissesInARow)
{
    run(store.toggle(p1, "A"));
    run(store.toggle(p1, "B"));
    const QSet<QString> withoutA{"B", "X"};
    const QSet<QString> withA{"A", "B"};

    run(store.prune(p1, withoutA));
    EXPECT_TRUE(store.isFavorite(p1, "A"));
    run(store.prune(p1, withA)); // back again: starts over
    run(store.prune(p1, withoutA));
    EXPECT_TRUE(store.isFavorite(p1, "A"));
    run(store.prune(p1, {})); // groups not loaded: no prune at all
    // The empty set neither counted as a miss nor reset the count. A was missed once before it, so
    // this is the second miss in a row and A goes. X is present but no favourite, and pruning does
    // not add it.
    run(store.prune(p1, withoutA));
    EXPECT_FALSE(store.isFavorite(p1, "A"));
    EXPECT_EQ(stored(), R"({"p1":["B"]})");

    run(store.prune(p1, {"X"}));
    run(store.prune(p1, {"X"}));
    EXPECT_TRUE(store.favoritesOf(p1).isEmpty());
    EXPECT_EQ(stored(), "{}");
}

TEST_F(NodeFavoritesTest, ArrangeNodesPutsFavouritesFirst)
{
    const QStringList nodes{"C", "A", "B"};
    const auto self = [](const QString &n) { return n; };
    // Each part keeps the order of the node list, not that of the set: C comes before B although
    // the set names B first.
    EXPECT_EQ(arrangeNodes(nodes, models::TextSet{"B", "C"}, self), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(arrangeNodes(nodes, models::TextSet{}, self), nodes);
}

TEST_F(NodeFavoritesTest, ProviderWatchersSeeEveryChange)
{
    // The provider finds the store through this static pointer, so it is set before the container
    // reads it. The inner scope ends the container before the pointer is cleared.
    NodeFavoritesStore::setInstance(&store);
    {
        ProviderContainer c;
        int changes = 0;
        auto sub = c.listen(nodeFavoritesProvider, [&changes] { ++changes; });
        // The value refers to the same store before and after a toggle, yet each toggle must still
        // reach the listeners as a change.
        EXPECT_EQ(c.read(nodeFavoritesProvider).store, &store);
        run(store.toggle(p1, "A"));
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(c.read(nodeFavoritesProvider)->isFavorite(p1, "A"));
        run(store.toggle(p1, "A"));
        EXPECT_EQ(changes, 2);
    }
    NodeFavoritesStore::setInstance(nullptr);
}
