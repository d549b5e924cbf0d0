/*
 * Checks the plain functions behind the page's layout: card sizes, scroll offsets, the pinned
 * header, sort orders, group icons and delay labels. They take their values as arguments and
 * return a result, so the tests need no fixture, clock or state. One set of text metrics feeds the
 * size and offset tests, and its numbers come back in the expected values.
 */
#include "app/state/groups_support.h"
#include "ui/views/proxies/proxies_layout.h"
#include "ui/views/proxies/proxy_card.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using models::ProxyCardType;
using test::node;

const TextMetrics metrics{.titleMedium = 22, .bodyMedium = 20, .bodySmall = 16, .labelSmall = 14};

TEST(ProxiesLayout, CardAndHeaderHeightsFollowTheTextMetrics)
{
    // 2M + S + 28 for the shrunk card; the delay line and its gap on top for the expanded one; one name line less
    // for the minimal one.
    EXPECT_DOUBLE_EQ(getItemHeight(ProxyCardType::shrink, metrics), 84);
    // 84 plus 14 for the delay line leaves 6 for the gap; the minimal card is 84 - 20 = 64.
    EXPECT_DOUBLE_EQ(getItemHeight(ProxyCardType::expand, metrics), 104);
    EXPECT_DOUBLE_EQ(getItemHeight(ProxyCardType::min, metrics), 64);
    EXPECT_DOUBLE_EQ(listHeaderHeight(metrics), 66);
}

TEST(ProxiesLayout, TheSelectedNodesRowOffset)
{
    QList<models::Proxy> proxies;
    for (int i = 0; i < 7; ++i)
        proxies << node(QStringLiteral("N%1").arg(i));
    struct Case {
        QString selected;
        int columns;
        double offset;
    };
    // Rows are 84 high with 8 between them, and the offset is row × 92 - 8. N6 in two columns is
    // in row 3, 276 - 8 = 268; in three columns it is in row 2, 184 - 8 = 176. A missing or empty
    // selection counts as row 0, hence -8.
    for (const Case &tc : {Case{"N0", 2, -8}, Case{"N1", 2, -8}, Case{"N2", 2, 84}, Case{"N6", 2, 84 * 3 + 16},
                           Case{"N6", 3, 84 * 2 + 8}, Case{"gone", 2, -8}, Case{"", 3, -8}}) {
        SCOPED_TRACE((tc.selected + QStringLiteral("/%1").arg(tc.columns)).toStdString());
        EXPECT_DOUBLE_EQ(getScrollToSelectedOffset(tc.selected, proxies, tc.columns, ProxyCardType::shrink, metrics),
                         tc.offset);
    }
}

TEST(ProxiesLayout, ThePinnedHeaderIsPushedUpByExactlyTheOverlap)
{
    // Headers 66 high at 0, 300 and 700: the next header starts pushing at 300 − 66 − 8 = 226.
    const QList<double> offsets{0, 300, 700};
    struct Case {
        double scroll;
        PinnedHeader pinned;
    };
    // The first number is how far the header is pushed up, the second its index. At 250 the push
    // is 250 - 226 = 24; at 300 header 1 takes over with 0. Before the first header the index is
    // -1, and at -5 the push is -5 + 66 + 8 = 69. From 700 on there is no next header, so the push
    // stays 0.
    for (const Case &tc :
         {Case{-5, {69, -1}}, Case{0, {0, 0}}, Case{100, {0, 0}}, Case{226, {0, 0}}, Case{250, {24, 0}},
          Case{299, {73, 0}}, Case{300, {0, 1}}, Case{650, {24, 1}}, Case{700, {0, 2}}, Case{5000, {0, 2}}}) {
        SCOPED_TRACE(tc.scroll);
        EXPECT_EQ(pinnedHeaderAt(offsets, tc.scroll, 66), tc.pinned);
    }
    EXPECT_EQ(pinnedHeaderAt({}, 10, 66), (PinnedHeader{0, -1}));
}

TEST(ProxiesLayout, SortOrders)
{
    const QList<models::Proxy> proxies = {node("b2"), node("日本"), node("a1"), node(""), node("香港"), node("B1")};
    // 0, no value and -1 are states, not times. A plain numeric sort would put -1 first, while
    // here it must come after 5000, level with the untested node.
    const QHash<QString, std::optional<int>> delays = {{"b2", 300}, {"日本", std::nullopt}, {"a1", 0},
                                                       {"", -1},    {"香港", 120},          {"B1", 5000}};
    const DelayOf delayOf = [&](const models::Proxy &p) { return delays.value(p.name); };

    EXPECT_EQ(test::namesOf(sortProxies(proxies, models::ProxiesSortType::none, delayOf)), test::namesOf(proxies));
    EXPECT_EQ(test::namesOf(sortProxies(proxies, models::ProxiesSortType::delay, delayOf)),
              QStringList({"a1", "香港", "b2", "B1", "日本", ""}))
        << "running first, untested and failed after every measured node, in their order";
    // By the pinyin of the first character: "" < a < b/B (first character only, so b2 and B1 keep their order) <
    // ri (日) < xiang (香).
    EXPECT_EQ(test::namesOf(sortProxies(proxies, models::ProxiesSortType::name, delayOf)),
              QStringList({"", "a1", "B1", "b2", "日本", "香港"}));
}

TEST(ProxiesLayout, GroupIconsComeFromTheFirstMatchingPatternAndIgnoreBrokenOnes)
{
    models::Group g;
    g.name = QStringLiteral("Hong Kong");
    g.icon = QStringLiteral("own.png");
    models::TextMap map;
    map.insert(QStringLiteral("(unclosed"), QStringLiteral("broken.png"));
    EXPECT_EQ(groupIconOf(g, map), "own.png");
    map.insert(QStringLiteral("hong"), QStringLiteral("lower.png"));
    EXPECT_EQ(groupIconOf(g, map), "own.png") << "case-sensitive";
    // This pattern and the next both match Hong Kong; this one wins because it was inserted first,
    // although Hong comes first in the alphabet.
    map.insert(QStringLiteral("Kong$"), QStringLiteral("hk.png"));
    map.insert(QStringLiteral("Hong"), QStringLiteral("later.png"));
    EXPECT_EQ(groupIconOf(g, map), "hk.png");
}

TEST(ProxyCard, DelayTextAndColourOnTheMeasuredMilliseconds)
{
    struct Case {
        models::Proxy proxy;
        std::optional<int> delay;
        CardDelay expected;
    };
    using K = CardDelay::Kind;
    // Pseudo outbounds show nothing, even with a stored 12. Measured values are green up to 599
    // and amber from 600; -1 is red.
    for (const Case &tc : {
             Case{node("DIRECT", "Direct"), 12, {}},
             Case{node("x", "Reject"), std::nullopt, {}},
             Case{node("A"), std::nullopt, {K::untested, {}, {}}},
             Case{node("A"), 0, {K::running, {}, {}}},
             Case{node("A"), 1, {K::result, "1 ms", delayGreen}},
             Case{node("A"), 599, {K::result, "599 ms", delayGreen}},
             Case{node("A"), 600, {K::result, "600 ms", delayAmber}},
             Case{node("A"), 4200, {K::result, "4200 ms", delayAmber}},
             Case{node("A"), -1, {K::result, "Timeout", delayRed}},
         }) {
        // -99 just labels the untested case in the trace, to keep it apart from the real -1.
        SCOPED_TRACE((tc.proxy.name + QStringLiteral(" %1").arg(tc.delay.value_or(-99))).toStdString());
        EXPECT_EQ(cardDelayOf(tc.proxy, tc.delay), tc.expected);
    }
}

} // namespace
} // namespace vesk
