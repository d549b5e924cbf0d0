#pragma once

// The arithmetic of the proxies page's two bodies: card and header heights from text metrics, where the selected node
// of a group lies, which header is pinned, and the node orders. Pure functions, so the grid and the list agree.

#include "models/common.h"
#include "models/config.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class Measure;

// Heights of one line of the theme's text styles at the current text scale.
struct TextMetrics {
    double titleMedium = 22;
    double bodyMedium = 20;
    double bodySmall = 16;
    double labelSmall = 16;

    static TextMetrics of(Measure &measure);
    // The global theme's metrics, or the defaults above before the shell set a theme.
    static TextMetrics current();
    bool operator==(const TextMetrics &) const = default;
};

// One proxy card's height: two name lines, the gaps and the description or type line, plus the delay line of an
// expanded card; a minimal card keeps one name line.
double getItemHeight(models::ProxyCardType type, const TextMetrics &metrics);
// One group header of the flat list.
double listHeaderHeight(const TextMetrics &metrics);

// The offset of the grid row holding `selectedName` among `proxies`, laid out in `columns` columns (the first row
// when it is not there): rows × height + (rows − 1) × 8, so −8 for the first row.
double getScrollToSelectedOffset(const QString &selectedName, const QList<models::Proxy> &proxies, int columns,
                                 models::ProxyCardType type, const TextMetrics &metrics);

// Where the pinned header of the flat list sits for a scroll offset.
struct PinnedHeader {
    // How far the pinned header is pushed up by the next one; never negative.
    double offset = 0;
    // The group whose header is pinned; −1 above the first header.
    int currentIndex = 0;
    bool operator==(const PinnedHeader &) const = default;
};
PinnedHeader pinnedHeaderAt(const QList<double> &headerOffsets, double scrollOffset, double headerHeight);

// The displayed delay of a node under a test URL: none untested, 0 running, negative failed.
using DelayOf = std::function<std::optional<int>(const models::Proxy &)>;

// A group's nodes in the configured order: the core's order, ascending displayed delay (running first, untested
// and failed last) or by name key. Equal keys keep their order.
QList<models::Proxy> sortProxies(const QList<models::Proxy> &proxies, models::ProxiesSortType type,
                                 const DelayOf &delayOf);

// A group's icon: the value of the first entry of iconMap whose key, as a regular expression, matches the group
// name somewhere (a key that does not compile matches nothing), else the group's own icon.
QString groupIconOf(const models::Group &group, const models::TextMap &iconMap);

} // namespace vesk
