/*
 * Checks the small functions and feature switches behind the user centre without opening a window.
 * Most tests run a table of inputs and expected results through one function, passing the time in
 * as a value where it matters. The last test instead installs a real board configuration, reads
 * the switches from it and removes it again, because that configuration is shared by the whole
 * process.
 */
#include "app/account/config/blank_board_config.h"
#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/mine/mine_page_model.h"
#include "ui/account/mine/mine_services.h"

#include <gtest/gtest.h>

// The user centre's pure decisions: the e-mail mask, the reset countdown, the expiry date and the panel-family
// switches of its entries.
namespace vesk::account {
namespace {

TEST(MineTexts, TheEmailMaskKeepsOneOrThreeCharactersOfTheLocalPart)
{
    // The rows fix the limits of the mask. A local part of three or more characters keeps three,
    // one of two keeps one, and with a shorter one or no at sign the text stays as it is. The
    // Chinese row shows that characters count, not UTF-8 bytes.
    const struct {
        const char *email;
        const char *shown;
    } cases[] = {
        {"ab@example.com", "a***@example.com"},
        {"alice@example.com", "ali***@example.com"},
        {"abc@x.io", "abc***@x.io"},
        {"no-at-sign", "no-at-sign"},
        {"@example.com", "@example.com"},
        {"a@example.com", "a@example.com"},
        {"张三丰@例子.cn", "张三丰***@例子.cn"},
        // Only the first at sign splits.
        {"user@a@b", "use***@a@b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(maskEmailForDisplay(QString::fromUtf8(c.email)), QString::fromUtf8(c.shown)) << c.email;
    }
}

TEST(MineTexts, TheResetCountdownTruncatesWholeDaysTowardZero)
{
    // Has to come before the table, whose expected texts are taken from the current language while
    // it is built.
    AppLocalizations::load(*Locale::parse(u"en"));
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T10:00:00Z"), Qt::ISODate);
    const auto l = AppLocalizations::current();
    // Whole days are hours divided by 24 with the rest dropped: 49 gives 2, 23 and -23 both give 0
    // and so read as today, and -25 gives -1, the first to get the text without a number.
    const struct {
        int hours;
        QString text;
    } cases[] = {
        {30, l->mineTrafficResetIn(1)},   {49, l->mineTrafficResetIn(2)}, {24, l->mineTrafficResetIn(1)},
        {23, l->mineTrafficResetToday()}, {0, l->mineTrafficResetToday()}, {-23, l->mineTrafficResetToday()},
        {-25, l->mineTrafficReset()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trafficResetText(now.addSecs(c.hours * 3600), now), c.text) << c.hours;
    }
}

TEST(MineTexts, TheExpiryDatePadsMonthAndDayFromTheStoredTime)
{
    // One minute before midnight UTC is already 8 March in zones east of it. Expecting the 7th
    // shows that the date is taken as stored, without a change to local time.
    EXPECT_EQ(mineDateText(QDateTime(QDate(2027, 3, 7), QTime(23, 59), Qt::UTC)), QStringLiteral("2027-03-07"));
    // Only month and day are padded, so the year 987 keeps three digits.
    EXPECT_EQ(mineDateText(QDateTime(QDate(987, 11, 30), QTime(0, 0))), QStringLiteral("987-11-30"));
}

TEST(MineTexts, PanelFamiliesDecideTheAccountSecurityTopUpAndReminders)
{
    // The families differ in both directions: vuzuzi has account security and reminders but no
    // top-up, sspanel has top-up alone. Without a configuration every switch is off.
    const struct {
        bool initialised;
        const char *type;
        bool security, topUp, reminder, v2board;
    } cases[] = {
        {true, "vuzuzi", true, false, true, false}, {true, "v2board", true, true, true, true},
        {true, "xv2b", true, true, true, true},     {true, "sspanel", false, true, false, false},
        {false, "", false, false, false, false},
    };
    for (const auto &c : cases) {
        MineFeatures f;
        f.configInitialised = c.initialised;
        f.panelType = QString::fromLatin1(c.type);
        EXPECT_EQ(f.supportsAccountSecurity(), c.security) << c.type;
        EXPECT_EQ(f.supportsTopUp(), c.topUp) << c.type;
        EXPECT_EQ(f.supportsEmailReminder(), c.reminder) << c.type;
        EXPECT_EQ(f.isV2boardFamily(), c.v2board) << c.type;
    }
}

TEST(MineTexts, TheInstalledConfigurationIsReadWithItsPanelKindLowerCased)
{
    // Holds only while no earlier test in the process has left a configuration installed.
    EXPECT_FALSE(MineFeatures::fromBoardConfig().configInitialised) << "nothing installed";
    EXPECT_EQ(MineFeatures::fromBoardConfig().panelType, QString());
    test::VirtualClock clock;
    const auto accessor = test::installBlankBoardConfig();
    // The input is untidy on purpose: capitals in the panel type, spaces around the telegram link
    // and no invite switch at all.
    test::await(accessor->loadParsedConfig(Json::parse(R"({
        "domains": ["https://a.panel.example"], "panel_type": "V2Board",
        "features": {"gift_card_enabled": false, "checkin_enabled": true},
        "contact": {"telegram": " https://t.me/x ", "website": "https://www.example.com"}})"),
                                           QStringLiteral("disk_snapshot")));
    const MineFeatures f = MineFeatures::fromBoardConfig();
    // The values in f were read before this and remain usable. Later tests again find nothing
    // installed.
    BoardConfig::install(nullptr);
    EXPECT_TRUE(f.configInitialised);
    EXPECT_EQ(f.panelType, QStringLiteral("v2board"));
    EXPECT_TRUE(f.supportsTopUp());
    EXPECT_FALSE(f.giftCard);
    EXPECT_TRUE(f.checkin);
    EXPECT_TRUE(f.invite) << "unset switches keep their defaults";
    EXPECT_EQ(f.telegramGroupUrl, QStringLiteral("https://t.me/x"));
    EXPECT_EQ(f.websiteUrl, QStringLiteral("https://www.example.com"));
}

} // namespace
} // namespace vesk::account
