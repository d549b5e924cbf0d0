#include "ui/account/mine/checkin_tile_model.h"

#include "tests/app/ui/account/mine/mine_fixture.h"

#include <gtest/gtest.h>

// The check-in chip over the stand-in panel of both kinds: hidden without the configuration's switch, the offer,
// a check-in, a refused check-in and the status read again on the return to the foreground.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

class CheckinTileFlow : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        // On by default here; the flows about a missing switch turn it off again before they build
        // their tile.
        features.checkin = true;
    }
};

TEST_P(CheckinTileFlow, WithoutTheConfigurationSwitchNothingIsAskedOrShown)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    features.checkin = false;
    CheckinTileModel tile(services());
    tile.maybeProbe();
    // Both ways to start a request are tried before the count is read, the build and the return to
    // the foreground.
    tile.applicationStateChanged(Qt::ApplicationActive);
    // There is no condition to wait for when nothing should happen, so the loop runs for a fixed
    // time in which a wrongly started request would be counted.
    pumpFor(200);
    EXPECT_FALSE(tile.visible());
    EXPECT_EQ(panelRequests(QStringLiteral("/user/checkin")), 0);
    // A configuration that enables it later starts the first request at the next build.
    features.checkin = true;
    // The same tile sees the new value because the fixture's features callback reads the field at
    // each call. The earlier call with the switch off must not have used up the one probe.
    tile.maybeProbe();
    pumpUntil([&] { return tile.visible(); }, 10000);
    EXPECT_TRUE(tile.visible());
    tile.maybeProbe();
    pumpFor(100);
    EXPECT_EQ(panelRequests(QStringLiteral("/user/checkin")), 1) << "probed once";
}

TEST_P(CheckinTileFlow, AConfigurationThatSwitchesCheckInOnLaterAsksAtOnce)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    features.checkin = false;
    std::function<void()> configChanged;
    MineServices s = services();
    // The callback is kept instead of being tied to a real configuration, so the test decides when
    // the change is announced. It is declared before the tile and so outlives it.
    s.watchFeatures = [&](QObject *, std::function<void()> onChange) { configChanged = std::move(onChange); };
    CheckinTileModel tile(s);
    tile.maybeProbe();
    ASSERT_TRUE(configChanged) << "the tile follows the configuration";
    // The switch has to change before the callback runs: the callback carries no value, so the
    // tile must read the features again.
    features.checkin = true;
    configChanged();
    pumpUntil([&] { return tile.visible(); }, 10000);
    EXPECT_TRUE(tile.visible());
    EXPECT_EQ(panelRequests(QStringLiteral("/user/checkin")), 1);
}

TEST_P(CheckinTileFlow, ChecksInOnceAndRefreshesTheUser)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    CheckinTileModel tile(services());
    run(tile.probe());
    ASSERT_TRUE(tile.visible());
    EXPECT_TRUE(tile.canCheckin());
    EXPECT_TRUE(tile.showLabel());
    // The stand-in panel's account starts with a two-day streak.
    EXPECT_EQ(tile.tooltip(), appLocalizations().checkinStreakDays(QStringLiteral("2")));
    // Counted after the sign-in and the probe, so that only a read caused by the check-in can
    // raise it.
    const int userReads = panelRequests(QStringLiteral("/user/info"));

    run(tile.checkinNow());
    EXPECT_TRUE(tile.checkedToday());
    EXPECT_FALSE(tile.canCheckin());
    EXPECT_FALSE(tile.showLabel());
    EXPECT_EQ(tile.tooltip(), appLocalizations().checkinChecked());
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("success ") + appLocalizations().checkinSuccess(QStringLiteral("1 GB"))});
    // The user record may still be on its way when checkinNow() has finished, hence the wait.
    pumpUntil([&] { return panelRequests(QStringLiteral("/user/info")) > userReads; }, 10000);
    EXPECT_GT(panelRequests(QStringLiteral("/user/info")), userReads) << "the reward shows in the user record";

    // Checked: a second tap does nothing.
    run(tile.checkinNow());
    EXPECT_EQ(notices.size(), 1);
}

TEST_P(CheckinTileFlow, StatusesDecideTheTooltipAndTheTap)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // A streak of 5 is named in the tooltip, while a streak of 1 gives the plain entry text. A
    // reason replaces the streak text and blocks the tap although the day is unchecked. A disabled
    // status hides the chip.
    const struct {
        nlohmann::ordered_json data;
        bool visible, can;
        QString tooltip;
    } cases[] = {
        {{{"enabled", true}, {"checked_today", false}, {"streak", 5}},
         true,
         true,
         appLocalizations().checkinStreakDays(QStringLiteral("5"))},
        {{{"enabled", true}, {"checked_today", false}, {"streak", 1}}, true, true, appLocalizations().checkinEntry()},
        {{{"enabled", true}, {"checked_today", false}, {"streak", 3}, {"reason", "本周已达上限"}},
         true,
         false,
         QStringLiteral("本周已达上限")},
        {{{"enabled", false}, {"checked_today", false}}, false, false, appLocalizations().checkinEntry()},
    };
    for (const auto &c : cases) {
        panel.script({{"GET /api/v1/user/checkin", {{"status", 200}, {"json", {{"data", c.data}}}}}});
        // A new tile for each row, so no status is carried over from the row before.
        CheckinTileModel tile(services());
        run(tile.probe());
        SCOPED_TRACE(c.data.dump());
        EXPECT_EQ(tile.visible(), c.visible);
        EXPECT_EQ(tile.canCheckin(), c.can);
        EXPECT_EQ(tile.tooltip(), c.tooltip);
    }
    panel.reset();
}

TEST_P(CheckinTileFlow, ARefusedCheckInShowsThePanelsWordsAndReadsTheStatusAgain)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    CheckinTileModel tile(services());
    run(tile.probe());
    panel.script({{"POST /api/v1/user/checkin",
                   {{"status", 200}, {"json", {{"data", {{"success", false}, {"message", "活动未开始"}}}}}}}});
    // The HTTP status is 200, so the refusal is known only from success being false in the data.
    run(tile.checkinNow());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error 活动未开始")});
    EXPECT_FALSE(tile.busy());
    // Only the POST is scripted; the status read that follows still finds the day unchecked.
    EXPECT_TRUE(tile.canCheckin()) << "usable again after the fresh status";

    // The panel failing outright: its message, and the chip is usable again.
    panel.script({{"POST /api/v1/user/checkin", {{"status", 500}, {"json", {{"message", "服务器繁忙"}}}}}});
    notices.clear();
    run(tile.checkinNow());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error ")));
    EXPECT_FALSE(tile.busy());
    panel.reset();
}

TEST_P(CheckinTileFlow, TheReturnToTheForegroundReadsTheStatusAgain)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    CheckinTileModel tile(services());
    tile.maybeProbe();
    pumpUntil([&] { return tile.visible(); }, 10000);
    // Checking in first makes the later change to unchecked provable only by a new read.
    run(tile.checkinNow());
    ASSERT_TRUE(tile.checkedToday());
    // A new day at the panel.
    panel.script(
        {{"GET /api/v1/user/checkin",
          {{"status", 200}, {"json", {{"data", {{"enabled", true}, {"checked_today", false}, {"streak", 1}}}}}}}});
    tile.applicationStateChanged(Qt::ApplicationInactive);
    // The new status is already scripted, so a read started by going inactive would show up during
    // this wait.
    pumpFor(100);
    EXPECT_TRUE(tile.checkedToday());
    tile.applicationStateChanged(Qt::ApplicationActive);
    pumpUntil([&] { return !tile.checkedToday(); }, 10000);
    EXPECT_FALSE(tile.checkedToday());
    EXPECT_TRUE(tile.canCheckin());
    panel.reset();
}

TEST_P(CheckinTileFlow, AStatusThatCannotBeReadHidesTheChip)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    MineServices s = services();
    s.ensureSdk = []() -> Task<void> {
        throw std::runtime_error("SDK 初始化未完成");
        // Never reached, but it makes the lambda a coroutine, so the exception arrives when the
        // task is awaited and not when the lambda is called.
        co_return;
    };
    CheckinTileModel tile(s);
    run(tile.probe());
    EXPECT_FALSE(tile.visible());
}

INSTANTIATE_TEST_SUITE_P(BothPanels, CheckinTileFlow, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
