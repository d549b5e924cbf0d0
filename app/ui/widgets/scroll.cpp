/*
 * Decides whether a list should jump to its end when its items change. A user's scroll stores an
 * offset per tag in the global state, with a negative value meaning "at the end", and later item
 * changes consult it.
 */
#include "ui/widgets/scroll.h"

#include "runtime/clock.h"
#include "state/global_state.h"

#include <QPointer>

#include <chrono>

namespace vesk {

double followOffset(double pixels, double maxScrollExtent)
{
    // The match is exact: 300 of 300 gives -1, while 299.5 of 300 is kept.
    return pixels == maxScrollExtent ? -1 : pixels;
}

bool followsEnd(double keptOffset)
{
    return keptOffset < 0;
}

void ScrollToEndModel::setItems(const QVariantList &value)
{
    const bool first = !hasItems;
    hasItems = true;
    if (!first && value == current) {
        return;
    }
    current = value;
    emit itemsChanged();
    if (first) {
        return;
    }
    QPointer<ScrollToEndModel> self(this);
    singleShot(std::chrono::milliseconds(0), this, [self]() {
        // Checked when the timer fires, so a scroll made since the change still counts.
        if (self && self->following()) {
            emit self->scrollToEnd();
        }
    });
}

void ScrollToEndModel::userScrolled(double pixels, double maxScrollExtent)
{
    globalState().cacheScrollPosition[static_cast<models::CacheTag>(listTag)] = followOffset(pixels, maxScrollExtent);
}

bool ScrollToEndModel::following() const
{
    const auto &offsets = globalState().cacheScrollPosition;
    const auto it = offsets.find(static_cast<models::CacheTag>(listTag));
    return followsEnd(it == offsets.end() ? -1 : it->second);
}

} // namespace vesk
