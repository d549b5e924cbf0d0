#include "models/common.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::models {
namespace {

// Records stamped with "now" take it from the process clock.
TEST(ClockStampTest, LogsSamplesAndProfilesUseTheClock)
{
    vesk::test::VirtualClock clock;
    const QDateTime wall(QDate(2024, 3, 4), QTime(5, 6, 7, 0));
    clock.setWallClock(wall);
    EXPECT_EQ(Log::app(QStringLiteral("x")).dateTime, QStringLiteral("2024-03-04 05:06:07.000"));
    EXPECT_EQ(Log::fromJson(Json::object())->dateTime, QStringLiteral("2024-03-04 05:06:07.000"));
    EXPECT_EQ(Traffic::now(1, 2).id, wall.toMSecsSinceEpoch());
    EXPECT_EQ(Profile::normal(QStringLiteral("u")).id, QString::number(wall.toMSecsSinceEpoch()));

    // Two samples with the same counts taken at different moments differ.
    const Traffic first = Traffic::now(1, 1);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_NE(first, Traffic::now(1, 1));
}

} // namespace
} // namespace vesk::models
