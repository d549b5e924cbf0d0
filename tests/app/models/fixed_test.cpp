/*
 * Pins the behaviour of two size-limited containers: a list that drops its oldest items and a map
 * that caches computed values. The list tests separate sharing a container from sharing its items,
 * since equality depends on the container. The map tests follow insertion order through hits,
 * recomputation and changes of the limit.
 */
#include "common/fixed.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vesk {
namespace {

TEST(FixedListTest, TakesOverAndTrimsTheInitialList)
{
    // Parentheses create 600 elements, which `iota` numbers 0 to 599. Trimming to 500 drops the
    // first 100, so the list starts at 100.
    auto storage = std::make_shared<QList<int>>(600);
    std::iota(storage->begin(), storage->end(), 0);
    FixedList<int> list(500, storage);
    EXPECT_EQ(list.size(), 500);
    // The list works on the caller's container, so the trimming is visible through `storage` too.
    EXPECT_EQ(storage->size(), 500);
    EXPECT_EQ(list[0], 100);
    EXPECT_EQ(list[499], 599);
}

TEST(FixedListTest, AddDropsExactlyTheOldest)
{
    FixedList<int> list(3, QList<int>{1, 2, 3});
    // This snapshot must keep its three items when the list changes afterwards.
    const QList<int> before = list.list();
    list.add(4);
    EXPECT_EQ(list.list(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(before, (QList<int>{1, 2, 3}));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
}

TEST(FixedListTest, CopyWithSharesItemsButIsAnotherContainer)
{
    FixedList<int> first(5);
    first.add(1);
    // `copyWith` yields a different container over the same items: adding through `second` shows
    // up in `first`, yet the two compare unequal.
    FixedList<int> second = first.copyWith();
    second.add(2);
    EXPECT_EQ(first.list(), (QList<int>{1, 2}));
    EXPECT_NE(first, second);
    EXPECT_EQ(second.maxLength(), 5);
    // A plain copy is a reference to the same container.
    FixedList<int> same = first;
    EXPECT_EQ(same, first);
    // Equality is about identity, so two separate empty lists differ.
    EXPECT_NE(FixedList<int>(5), FixedList<int>(5));
}

TEST(FixedListTest, CapZeroStaysEmpty)
{
    FixedList<int> list(0);
    for (int i = 0; i < 3; ++i) {
        // With a limit of zero the new item itself is the one that gets dropped.
        list.add(i);
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST(FixedMapTest, CachedValueIsReturnedWithoutComputing)
{
    FixedMap<QString, double> map(5);
    int calls = 0;
    // The counter reveals whether the function ran. The second call offers 9.0 but must return the
    // cached 1.5 and leave the count at one.
    EXPECT_EQ(map.updateCacheValue(QStringLiteral("a"), [&] { return ++calls, 1.5; }), 1.5);
    EXPECT_EQ(map.updateCacheValue(QStringLiteral("a"), [&] { return ++calls, 9.0; }), 1.5);
    EXPECT_EQ(calls, 1);
}

TEST(FixedMapTest, EvictsByInsertionOrderOnly)
{
    FixedMap<QString, double> map(2);
    map.updateCacheValue(QStringLiteral("a"), [] { return 1.0; });
    map.updateCacheValue(QStringLiteral("b"), [] { return 2.0; });
    map.updateCacheValue(QStringLiteral("a"), [] { return 0.0; }); // a read does not make a younger
    // The map is full with a and b. Since the hit on a did not move it, a is still the oldest and
    // is dropped for c.
    map.updateCacheValue(QStringLiteral("c"), [] { return 3.0; });
    const auto entries = map.map();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, QStringLiteral("b"));
    EXPECT_EQ(entries[1].first, QStringLiteral("c"));
}

TEST(FixedMapTest, EmptyValuesAreRecomputedInPlace)
{
    FixedMap<QString, std::optional<double>> map(3);
    map.updateCacheValue(QStringLiteral("a"), [] { return std::optional<double>(); });
    map.updateCacheValue(QStringLiteral("b"), [] { return std::optional<double>(2); });
    // An empty optional does not count as cached, so the function runs again. The result replaces
    // the entry in its old place: were it appended, b would now be in front.
    EXPECT_EQ(map.updateCacheValue(QStringLiteral("a"), [] { return std::optional<double>(1); }), 1.0);
    EXPECT_EQ(map.map().front().first, QStringLiteral("a"));
}

TEST(FixedMapTest, UpdateMaxLength)
{
    FixedMap<int, int> map(4);
    for (int i = 0; i < 4; ++i)
        map.updateCacheValue(i, [i] { return i; });
    map.updateMaxLength(10);
    EXPECT_EQ(map.size(), 4);
    // Lowering the limit evicts at once, oldest first: of the keys 0 to 3, 2 and 3 remain.
    map.updateMaxLength(2);
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.map().front().first, 2);
    FixedMap<int, int> zero(0);
    // Nothing can be stored with a limit of zero, but the computed value is still returned.
    EXPECT_EQ(zero.updateCacheValue(1, [] { return 7; }), 7);
    EXPECT_EQ(zero.size(), 0);
}

} // namespace
} // namespace vesk
