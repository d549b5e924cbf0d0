/*
 * Works out the window's start size, its start position and the size for a compact switch from
 * plain values, without touching a window. The one state it changes is the remembered wide size,
 * which the caller owns and passes in.
 */
#include "desktop/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace vesk {

QSize startWindowSize(const std::optional<PrimaryDisplay> &primary)
{
    using namespace window_size;
    if (!primary) {
        return kStartMax;
    }
    const QSize area = primary->visibleSize.value_or(primary->fullSize);
    // The lower bound is applied last and wins even where it does not fit: an area of 1024 × 500
    // gives min(820, 420) = 420 and then 480.
    return {std::max(std::min(kStartMax.width(), area.width() - 40), kStartMin.width()),
            std::max(std::min(kStartMax.height(), area.height() - 80), kStartMin.height())};
}

std::optional<QPoint> startWindowPosition(std::optional<double> left, std::optional<double> top, QSize startSize,
                                          const QList<QRect> &displays)
{
    const double x = left.value_or(0);
    const double y = top.value_or(0);
    if (x == 0 && y == 0) {
        return std::nullopt;
    }
    // The position comes from the preferences file: a value no display can have (a damaged or hand-edited
    // file) centres the window instead of overflowing the conversion to pixels.
    constexpr double kFarthest = 1'000'000;
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kFarthest || std::abs(y) > kFarthest) {
        return std::nullopt;
    }
    const QPoint topLeft(static_cast<int>(x), static_cast<int>(y));
    // A window of 400 × 820 stored at (-100, 50) has this corner at (300, 870), which keeps the
    // position on a 1920 × 1080 display at the origin.
    const QPoint bottomRight(topLeft.x() + startSize.width(), topLeft.y() + startSize.height());
    const bool onScreen = std::any_of(displays.begin(), displays.end(), [&](const QRect &display) {
        return display.contains(topLeft) || display.contains(bottomRight);
    });
    if (!onScreen) {
        return std::nullopt;
    }
    return topLeft;
}

CompactSwitch toggleCompactView(QSize current, bool maximized, std::optional<QSize> &rememberedWide)
{
    using namespace window_size;
    // A width of 600 is still compact and 601 is wide.
    if (current.width() > kWideThreshold) {
        rememberedWide = current;
        return {kCompact, maximized};
    }
    return {rememberedWide.value_or(kWide), false};
}

} // namespace vesk
