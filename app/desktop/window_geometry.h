#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace vesk {

// Sizes of the client's one window, in logical pixels.
namespace window_size {
inline constexpr QSize kStartMax{400, 820};
inline constexpr QSize kStartMin{360, 480};
inline constexpr QSize kMinimum{380, 400};
inline constexpr QSize kCompact{400, 820};
inline constexpr QSize kWide{800, 650};
// A window wider than this counts as wide for the compact switch.
inline constexpr int kWideThreshold = 600;
inline constexpr int kHeaderHeight = 40;
} // namespace window_size

struct PrimaryDisplay {
    // Unknown on some window systems; the full size stands in then.
    std::optional<QSize> visibleSize;
    QSize fullSize;
};

// The start size from the primary display; nothing when it cannot be read gives 400 × 820.
QSize startWindowSize(const std::optional<PrimaryDisplay> &primary);

// Where the window starts: the stored position when one of its corners lies on a display, nothing for
// "centre it". A stored (0, 0), or nothing stored, always centres. Each display is its visible position
// with its full size.
std::optional<QPoint> startWindowPosition(std::optional<double> left, std::optional<double> top, QSize startSize,
                                          const QList<QRect> &displays);

// One switch between the compact and the wide layout. The remembered wide size lives as long as the process.
struct CompactSwitch {
    QSize size;
    // Leave the maximised state before resizing.
    bool unmaximize = false;
};
CompactSwitch toggleCompactView(QSize current, bool maximized, std::optional<QSize> &rememberedWide);

} // namespace vesk
