#pragma once

#include "models/app_state.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

// The delay results a list of cards shows, and which card shows whose node, so that a new result updates only the
// cards of the nodes whose delay changed. A delay test publishes its results one at a time; refreshing every card
// for each of them stalled the window for seconds in a group of thousands of nodes.
template <class Position> class ShownDelays {
public:
    // Starts over with the results shown now: `url` is the real test URL and `store` every result.
    void reset(const QString &url, const models::DelayMap &store)
    {
        shownUrl = url;
        entries = store.value(url);
        byNode.clear();
    }

    // The card at `at` shows the delay of `node` (the node its entry resolves to).
    void add(const QString &node, Position at) { byNode[node].push_back(at); }

    std::optional<int> delayOf(const QString &node) const { return entries.value(node); }

    // The cards whose node's delay differs in `store`, which becomes what is shown; none when the test URL
    // changed, for then every card must be built again.
    std::optional<std::vector<Position>> changedIn(const QString &url, const models::DelayMap &store)
    {
        if (url != shownUrl) {
            return std::nullopt;
        }
        const models::DelayEntries now = store.value(url);
        std::vector<Position> changed;
        if (!now.isSharedWith(entries)) {
            now.forEachDifference(entries, [&](const QString &node) {
                if (const auto at = byNode.constFind(node); at != byNode.cend()) {
                    changed.insert(changed.end(), at->begin(), at->end());
                }
                return true;
            });
            entries = now;
        }
        return changed;
    }

private:
    QString shownUrl;
    models::DelayEntries entries;
    QHash<QString, std::vector<Position>> byNode;
};

} // namespace vesk
