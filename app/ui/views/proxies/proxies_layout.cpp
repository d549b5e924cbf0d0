/*
 * Computes the geometry and order of the proxies page from plain values. Text line heights feed
 * the card and header heights, which in turn give the scroll position of a selected node and the
 * push of the pinned header. Sorting builds one key per node, orders the keys stably and then
 * rebuilds the list, leaving the input unchanged.
 */
#include "ui/views/proxies/proxies_layout.h"

#include "common/iterable_extension.h"
#include "common/measure.h"
#include "common/utils.h"
#include "state/global_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace vesk {

namespace {
// Shared by the scroll offset and the pinned header, so both count the same space between rows.
constexpr double rowGap = 8;
} // namespace

TextMetrics TextMetrics::of(Measure &measure)
{
    return TextMetrics{measure.titleMediumHeight(), measure.bodyMediumHeight(), measure.bodySmallHeight(),
                       measure.labelSmallHeight()};
}

TextMetrics TextMetrics::current()
{
    // Only logic errors fall back to the defaults; other exceptions reach the caller.
    try {
        return of(globalState().measure());
    } catch (const std::logic_error &) {
        // No theme before the shell sets one (tests, the screenshot harness): the Material defaults stand in.
        return TextMetrics{};
    }
}

double getItemHeight(models::ProxyCardType type, const TextMetrics &metrics)
{
    // With the default metrics this is 40 + 16 + 16 + 8 + 4 = 84; an expanded card then gets 84 +
    // 16 + 6 = 106 and a minimal one 84 - 20 = 64.
    const double shrink = 2 * metrics.bodyMedium + 16 + metrics.bodySmall + 8 + 4;
    switch (type) {
    case models::ProxyCardType::expand:
        return shrink + metrics.labelSmall + 6;
    case models::ProxyCardType::min:
        return shrink - metrics.bodyMedium;
    case models::ProxyCardType::shrink:
        break;
    }
    return shrink;
}

double listHeaderHeight(const TextMetrics &metrics)
{
    return metrics.titleMedium + 20 + 4 + metrics.bodyMedium;
}

double getScrollToSelectedOffset(const QString &selectedName, const QList<models::Proxy> &proxies, int columns,
                                 models::ProxyCardType type, const TextMetrics &metrics)
{
    const auto found = std::ranges::find_if(proxies, [&](const models::Proxy &p) { return p.name == selectedName; });
    const qsizetype index = found == proxies.end() ? 0 : found - proxies.begin();
    // Integer division gives the zero-based row, and the clamp prevents a division by zero. Index
    // 7 in 3 columns is row 2, which at a card height of 84 yields 2 × 84 + 1 × 8 = 176.
    const qsizetype rows = index / std::max(columns, 1);
    return double(rows) * getItemHeight(type, metrics) + double(rows - 1) * rowGap;
}

PinnedHeader pinnedHeaderAt(const QList<double> &headerOffsets, double scrollOffset, double headerHeight)
{
    const qsizetype index = findInterval(headerOffsets, scrollOffset);
    double push = 0;
    if (index + 1 < headerOffsets.size()) {
        const double next = headerOffsets[index + 1];
        // The push begins once the next header comes within one header height plus the gap. With
        // headers at 0 and 500 and a height of 66, it starts after 426: a scroll offset of 450
        // gives 24, and from 500 on the next header is no longer ahead.
        const double start = next - headerHeight - rowGap;
        if (scrollOffset > start && scrollOffset < next)
            push = scrollOffset - start;
    }
    return PinnedHeader{std::max(push, 0.0), int(index)};
}

QList<models::Proxy> sortProxies(const QList<models::Proxy> &proxies, models::ProxiesSortType type,
                                 const DelayOf &delayOf)
{
    QList<models::Proxy> sorted = proxies;
    switch (type) {
    case models::ProxiesSortType::none:
        break;
    case models::ProxiesSortType::delay: {
        // Keys first: each lookup walks the group chain, and a sort would repeat it n log n times.
        QList<std::pair<int, qsizetype>> keys;
        keys.reserve(sorted.size());
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            // Untested and failed nodes share the largest key. Delays of 120, none, 0 and -1 come
            // out as 0, 120, none, -1. Without a lookup function all keys are equal and the order
            // stays as given.
            const std::optional<int> delay = delayOf ? delayOf(sorted[i]) : std::nullopt;
            keys.push_back({delay && *delay >= 0 ? *delay : std::numeric_limits<int>::max(), i});
        }
        // Compares the delay only; the index in the pair just leads back to the node, and
        // stability keeps ties in input order.
        std::ranges::stable_sort(keys, {}, &std::pair<int, qsizetype>::first);
        QList<models::Proxy> out;
        out.reserve(sorted.size());
        for (const auto &key : keys)
            out.push_back(sorted[key.second]);
        return out;
    }
    case models::ProxiesSortType::name: {
        QList<std::pair<QString, qsizetype>> keys;
        keys.reserve(sorted.size());
        for (qsizetype i = 0; i < sorted.size(); ++i)
            keys.push_back({utils::getPinyin(sorted[i].name), i});
        std::ranges::stable_sort(keys,
                                 [](const auto &a, const auto &b) { return utils::sortByChar(a.first, b.first) < 0; });
        QList<models::Proxy> out;
        out.reserve(sorted.size());
        for (const auto &key : keys)
            out.push_back(sorted[key.second]);
        return out;
    }
    }
    return sorted;
}

QString groupIconOf(const models::Group &group, const models::TextMap &iconMap)
{
    for (const auto &[pattern, icon] : iconMap) {
        const QRegularExpression expression(pattern);
        // The search is unanchored, so the key "HK" also matches a group named "My HK". The first
        // match ends the search even if its icon is empty.
        if (expression.isValid() && expression.match(group.name).hasMatch())
            return icon;
    }
    return group.icon;
}

} // namespace vesk
