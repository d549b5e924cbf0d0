#include "common/persistent_hash.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <vector>

using namespace vesk;

namespace {

using Map = PersistentHash<QString, std::optional<int>>;
using Reference = QHash<QString, std::optional<int>>;

std::set<QString> differences(const Map &a, const Map &b)
{
    std::set<QString> keys;
    EXPECT_TRUE(a.forEachDifference(b, [&](const QString &key) { return keys.insert(key).second; }));
    return keys;
}

void expectSameContent(const Map &map, const Reference &reference)
{
    ASSERT_EQ(map.size(), reference.size());
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        const std::optional<int> *found = map.lookup(it.key());
        ASSERT_NE(found, nullptr) << it.key().toStdString();
        EXPECT_EQ(*found, it.value()) << it.key().toStdString();
    }
    qsizetype visited = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        ++visited;
        EXPECT_EQ(reference.value(it.key(), -12345), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(visited, reference.size());
}

// A key whose hash is the same for every value: every entry lands in one leaf below the last level of the tree.
struct Colliding {
    int id;
    bool operator==(const Colliding &) const = default;
};
size_t qHash(const Colliding &, size_t)
{
    return 0x2a;
}

} // namespace

// Random writes checked against Qt's hash, keeping snapshots: every snapshot still holds what it held when taken,
// and the difference to the map before each write is exactly the written key when the value changed.
TEST(PersistentHash, CopiesKeepTheirContentAndDifferencesNameTheChangedKeys)
{
    std::mt19937 random(7);
    Map map;
    Reference reference;
    std::vector<std::pair<Map, Reference>> snapshots;
    for (int i = 0; i < 2500; ++i) {
        const QString key = QString::number(random() % 700);
        const std::optional<int> value = random() % 4 == 0 ? std::nullopt : std::optional(int(random() % 50) - 1);
        const Map before = map;
        const bool changes = !reference.contains(key) || reference.value(key) != value;
        map.insert(key, value);
        reference.insert(key, value);
        EXPECT_FALSE(map.isSharedWith(before));
        EXPECT_EQ(differences(map, before), changes ? std::set<QString>{key} : std::set<QString>{}) << i;
        EXPECT_EQ(differences(before, map), differences(map, before));
        EXPECT_EQ(map == before, !changes);
        if (i % 250 == 0)
            snapshots.emplace_back(map, reference);
    }
    for (const auto &[snapshot, content] : snapshots)
        expectSameContent(snapshot, content);
    expectSameContent(map, reference);
}

TEST(PersistentHash, EqualityIsByContentWhateverTheOrderOfWrites)
{
    Map forward;
    Map backward;
    for (int i = 0; i < 500; ++i) {
        forward.insert(QString::number(i), i);
        backward.insert(QString::number(499 - i), 499 - i);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_FALSE(forward.isSharedWith(backward));
    EXPECT_TRUE(differences(forward, backward).empty());

    backward[QStringLiteral("7")] = std::nullopt; // a stored none is an entry, and differs from 7
    backward.insert(QStringLiteral("new"), std::nullopt);
    EXPECT_NE(forward, backward);
    EXPECT_EQ(differences(forward, backward), (std::set<QString>{"7", "new"}));

    // Against an empty map every entry differs; a visitor can stop early.
    EXPECT_EQ(differences(forward, Map()).size(), 500u);
    int visits = 0;
    EXPECT_FALSE(forward.forEachDifference(Map(), [&](const QString &) { return ++visits < 3; }));
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(Map(), Map());
    EXPECT_TRUE(Map().isSharedWith(Map()));
}

TEST(PersistentHash, KeysWithTheSameHashAllStayApart)
{
    PersistentHash<Colliding, int> map;
    for (int i = 0; i < 40; ++i)
        map.insert(Colliding{i}, i);
    const auto before = map;
    map[Colliding{3}] = 300;
    EXPECT_EQ(map.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(map.value(Colliding{i}, -1), i == 3 ? 300 : i);
    EXPECT_EQ(before.value(Colliding{3}, -1), 3);
    EXPECT_FALSE(map.contains(Colliding{40}));
    int changed = 0;
    map.forEachDifference(before, [&](const Colliding &key) {
        EXPECT_EQ(key.id, 3);
        return ++changed > 0;
    });
    EXPECT_EQ(changed, 1);
}
