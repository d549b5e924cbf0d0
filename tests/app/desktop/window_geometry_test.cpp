#include "desktop/window_geometry.h"

#include "desktop/quick_window_facility.h"
#include "desktop/window_manager.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

TEST(WindowGeometry, StartSizeFollowsThePrimaryDisplay)
{
    struct Case {
        std::optional<PrimaryDisplay> display;
        QSize expected;
    };
    const Case cases[] = {
        {PrimaryDisplay{QSize(1366, 728), QSize(1366, 768)}, QSize(400, 648)},
        {PrimaryDisplay{QSize(380, 500), QSize(380, 540)}, QSize(360, 480)},
        {PrimaryDisplay{QSize(1920, 1040), QSize(1920, 1080)}, QSize(400, 820)},
        {PrimaryDisplay{std::nullopt, QSize(1366, 768)}, QSize(400, 688)}, // full size stands in
        {std::nullopt, QSize(400, 820)},                                   // unreadable display
    };
    for (const Case &c : cases) {
        EXPECT_EQ(startWindowSize(c.display), c.expected);
    }
}

TEST(WindowGeometry, StartPositionIsKeptOnlyWhenACornerIsOnADisplay)
{
    const QList<QRect> displays = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QSize size(400, 820);
    struct Case {
        const char *name;
        std::optional<double> left, top;
        std::optional<QPoint> expected;
    };
    const Case cases[] = {
        {"nothing stored centres", std::nullopt, std::nullopt, std::nullopt},
        {"(0, 0) centres even when placed there", 0.0, 0.0, std::nullopt},
        {"only one coordinate zero is a position", 0.0, 100.0, QPoint(0, 100)},
        {"on the second display", 2000.0, 50.0, QPoint(2000, 50)},
        {"top-left off screen, bottom-right on it", -300.0, -500.0, QPoint(-300, -500)},
        {"removed monitor", 5000.0, 100.0, std::nullopt},
        {"fully above every display", 100.0, -2000.0, std::nullopt},
        // A damaged preferences file: values no display has centre instead of overflowing.
        {"huge", 1e300, 10.0, std::nullopt},
        {"near the int limit", 2147483000.0, 0.5, std::nullopt},
        {"not a number", std::nan(""), 10.0, std::nullopt},
        {"infinite", 10.0, -std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(startWindowPosition(c.left, c.top, size, displays), c.expected) << c.name;
    }
    EXPECT_EQ(startWindowPosition(10.0, 10.0, size, {}), std::nullopt);
}

TEST(WindowGeometry, CompactSwitchRoundTripsToThePlainWideSize)
{
    std::optional<QSize> remembered;
    const CompactSwitch toCompact = toggleCompactView(QSize(1920, 1040), true, remembered);
    EXPECT_EQ(toCompact.size, QSize(400, 820));
    EXPECT_TRUE(toCompact.unmaximize);
    const CompactSwitch back = toggleCompactView(toCompact.size, false, remembered);
    EXPECT_EQ(back.size, QSize(1920, 1040));
    EXPECT_FALSE(back.unmaximize);

    std::optional<QSize> none;
    EXPECT_EQ(toggleCompactView(QSize(400, 820), false, none).size, QSize(800, 650));
    EXPECT_EQ(toggleCompactView(QSize(600, 700), false, none).size, QSize(800, 650)); // 600 is not wide
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// The start-up creates the window at this rectangle, so the window manager's placing of it (nothing stored: the
// start size, centred) neither resizes nor moves it: a resize after the first frame would show a cropped picture
// until the next frame is prepared.
TEST(WindowGeometry, AWindowCreatedAtTheCentredStartGeometryStaysThereWhenPlaced)
{
    const QRect start = centredStartGeometry();
    EXPECT_EQ(start.size(), startWindowSize(currentPrimaryDisplay()));
    QWindow window;
    window.setGeometry(start);
    window.show();
    QuickWindowFacility facility(&window);
    WindowManager manager(facility, {});
    manager.init(std::nullopt, std::nullopt);
    EXPECT_EQ(window.geometry(), start);
}

} // namespace
} // namespace vesk
