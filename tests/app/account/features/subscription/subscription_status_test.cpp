/*
 * Pins down how traffic figures and expiry dates become the status shown to the user.
 * TrafficUsage::resolve picks one source of figures out of the panel's record, the subscription
 * header and the user's quota, and derives the rest from used and total. checkSubscriptionStatus
 * goes through its rules in a fixed order and stops at the first that applies, so the tables pair
 * inputs that satisfy two rules at once. The fixture sets the virtual wall clock to a fixed
 * moment, as the verdicts depend on the present time.
 */
#include "account/features/subscription/services/subscription_status_service.h"

#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::account {
namespace {

using T = SubscriptionStatusType;
// Traffic is counted in bytes with steps of 1024; the two constants below are in seconds, like the
// expiry.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

TEST(TrafficUsage, DerivedFigures)
{
    struct Case {
        // Either figure may be out of range: used may exceed the total or be negative, and a total
        // of 0 or less means that no quota is known.
        qint64 used, total;
        qint64 remaining;
        double progress;
        bool low, exhausted;
        const char *formattedTotal;
    };
    // With 90 of 100 used, 10 remain and the figure is low; with 89 it is not yet. At 100 it is
    // exhausted and no longer low, so the two flags exclude each other. Over quota, 150 of 100,
    // remaining stops at 0 and progress at 1.0. A use of -20 counts as none, so 100 remain and not
    // 120.
    for (const Case &c : {
             Case{150, 100, 0, 1.0, false, true, "100 B"}, // over quota
             Case{100, 100, 0, 1.0, false, true, "100 B"}, // used equals total
             Case{90, 100, 10, 0.9, true, false, "100 B"}, // exactly 90 %
             Case{89, 100, 11, 0.89, false, false, "100 B"},
             Case{5 * kGiB, 0, 0, 0.0, false, false, "—"}, // no quota known: never exhausted
             Case{5, -10, 0, 0.0, false, false, "—"},
             Case{-20, 100, 100, 0.0, false, false, "100 B"},
         }) {
        const TrafficUsage usage{c.used, c.total, TrafficSource::api};
        SCOPED_TRACE(usage.toString().toStdString());
        EXPECT_EQ(usage.remaining(), c.remaining);
        // Compared with a tolerance of a few units in the last place, since quotients such as 0.89
        // have no exact binary form.
        EXPECT_DOUBLE_EQ(usage.progress(), c.progress);
        EXPECT_EQ(usage.low(), c.low);
        EXPECT_EQ(usage.exhausted(), c.exhausted);
        EXPECT_EQ(usage.formattedTotal(), QString::fromUtf8(c.formattedTotal));
    }
    EXPECT_EQ((TrafficUsage{1, 2, TrafficSource::quotaOnly}).toString(),
              QStringLiteral("TrafficUsage(used: 1, total: 2, source: quotaOnly)"));
}

TEST(TrafficUsage, Format)
{
    // The labels say KB, MB and GB, but the steps are 1024.
    const double kib = 1024, mib = kib * 1024, gib = mib * 1024, pib = gib * 1024 * 1024;
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it is 1023.999 KB
    // and prints as "1024 KB". Three digits before the point leave no decimals, so 123.4 becomes
    // 123, and trailing zeros are dropped, as in 1.5. TB is the largest unit, so 5 * 1024 TB
    // prints as "5120 TB". Negative sizes print as zero.
    const std::vector<std::pair<double, const char *>> cases{
        {0, "0 B"},
        {-1, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {10 * gib, "10 GB"},
        {123.4 * mib, "123 MB"},
        {1.25 * gib, "1.25 GB"},
        {5 * pib, "5120 TB"},
        {10.5 * kib, "10.5 KB"},
        {1.1 * gib, "1.1 GB"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(TrafficUsage::format(bytes), QString::fromLatin1(text)) << bytes;
    }
}

TEST(TrafficUsage, ResolvePicksTheSource)
{
    DomainSubscription panel;
    panel.uploadedBytes = 1;
    panel.downloadedBytes = 2;
    panel.transferLimit = 10;
    // Has the same figures, 3 of 10, but is marked as lacking usage data, so it loses to a header
    // that carries some.
    DomainSubscription panelWithout = panel;
    panelWithout.hasUsageData = false;
    const models::SubscriptionInfo header{100, 200, 1000, 0};
    const models::SubscriptionInfo emptyHeader{};
    DomainUser user;
    user.transferLimit = 100 * kGiB;

    // All three sources are present and the panel wins: 1 + 2 bytes used of 10.
    EXPECT_EQ(TrafficUsage::resolve(panel, header, user), (TrafficUsage{3, 10, TrafficSource::api}));
    EXPECT_EQ(TrafficUsage::resolve(panelWithout, header, user),
              (TrafficUsage{300, 1000, TrafficSource::profileHeader}));
    EXPECT_EQ(TrafficUsage::resolve(std::nullopt, header), (TrafficUsage{300, 1000, TrafficSource::profileHeader}));
    // The empty header has nothing better to offer, so the panel's figures are used in spite of
    // the mark.
    EXPECT_EQ(TrafficUsage::resolve(panelWithout, emptyHeader, user), (TrafficUsage{3, 10, TrafficSource::api}));
    // The user's quota is the last resort. It says nothing about use, so used is 0 and the source
    // is quotaOnly.
    EXPECT_EQ(TrafficUsage::resolve(std::nullopt, emptyHeader, user),
              (TrafficUsage{0, 100 * kGiB, TrafficSource::quotaOnly}));
    // A quota of 0 is no quota, and with no other source the result is the empty usage.
    user.transferLimit = 0;
    EXPECT_EQ(TrafficUsage::resolve(std::nullopt, std::nullopt, user), TrafficUsage::empty());
    // A header with only upload counts as carrying data.
    EXPECT_EQ(TrafficUsage::resolve(std::nullopt, models::SubscriptionInfo{5, 0, 0, 0}),
              (TrafficUsage{5, 0, TrafficSource::profileHeader}));
}

// Provides a fixed present time and English texts for the status rules.
class SubscriptionStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        // The server clock is static state, so it is reset before the wall time is set; time
        // learnt elsewhere must not shift the verdicts.
        boardsdk::ServerClock::reset();
        clock.setWallClock(QDateTime::fromSecsSinceEpoch(now));
    }

    // Signed in, with neither a user record nor a plan; tests add the one they are about.
    static UserAuthState signedIn()
    {
        UserAuthState auth;
        auth.isAuthenticated = true;
        return auth;
    }

    std::shared_ptr<AppLocalizations> l10n() { return AppLocalizations::current(); }

    test::VirtualClock clock;
    const qint64 now = 1'750'000'000; // a Sunday afternoon, UTC
};

// The order seen in the table is: signed out, banned, no subscription, expired, ending within
// days, traffic exhausted, valid. Moving a rule changes which text a user in two situations gets.
TEST_F(SubscriptionStatus, RulesApplyInOrderWithTheirTexts)
{
    UserAuthState banned = signedIn();
    banned.userInfo = DomainUser{};
    banned.userInfo->banned = true;
    UserAuthState usedUp = signedIn();
    usedUp.subscriptionInfo = DomainSubscription{};
    usedUp.subscriptionInfo->transferLimit = 100;
    usedUp.subscriptionInfo->uploadedBytes = 100;
    // Still has 100 bytes used, but its limit is 0, so the used-up rule must not apply to it.
    UserAuthState noQuota = usedUp;
    noQuota.subscriptionInfo->transferLimit = 0;

    struct Case {
        const char *name;
        std::optional<models::SubscriptionInfo> info;
        UserAuthState auth;
        T type;
        const char *title;
        std::optional<QString> detail;
    };
    const models::SubscriptionInfo valid{0, 0, 100, now + 30 * kDay};
    // Days are whole days left, rounded down: 3 days 23 hours counts as 3 and still warns of the
    // end, ahead of used-up traffic. With 4 days 1 hour it counts as 4, the warning is over and
    // exhausted comes through. An end at this very second is still valid, as the comparison is
    // strict. A record with neither total nor expiry is no subscription even if traffic is set,
    // and an expiry too large for a date is read as none.
    const std::vector<Case> cases{
        {"signed out", valid, UserAuthState{}, T::notLoggedIn, "Not logged in", "Please login first"},
        {"banned beats valid", valid, banned, T::banned, "Account suspended",
         "Your account has been suspended, please contact support"},
        {"no record", std::nullopt, signedIn(), T::noSubscription, "No subscription",
         "No available subscription plan found, please purchase a plan to use"},
        {"no total, no expiry, traffic set", models::SubscriptionInfo{5, 5, 0, 0}, signedIn(), T::noSubscription,
         "No subscription", "No available subscription plan found, please purchase a plan to use"},
        {"expired earlier today", models::SubscriptionInfo{0, 0, 100, now - kHour}, signedIn(), T::expired,
         "Subscription expired",
         // The end's date in the local time zone.
         QStringLiteral("Plan expired on %1, please renew to continue using")
             .arg(QDateTime::fromSecsSinceEpoch(now - kHour).date().toString(u"yyyy-MM-dd"))},
        {"ends later today, traffic used up", models::SubscriptionInfo{0, 0, 100, now + kHour}, usedUp, T::valid,
         "Subscription expires today",
         "Plan will expire today, please renew immediately to avoid service interruption"},
        {"ends at this very moment", models::SubscriptionInfo{0, 0, 100, now}, signedIn(), T::valid,
         "Subscription expires today",
         "Plan will expire today, please renew immediately to avoid service interruption"},
        {"3 days 23 hours, traffic used up", models::SubscriptionInfo{0, 0, 100, now + 3 * kDay + 23 * kHour}, usedUp,
         T::valid, "Subscription expiring soon", "Plan will expire in 3 days, please renew in time"},
        {"4 days 1 hour, traffic used up", models::SubscriptionInfo{0, 0, 100, now + 4 * kDay + kHour}, usedUp,
         T::exhausted, "Traffic exhausted",
         "Plan traffic has been used up, please purchase more traffic or upgrade plan"},
        {"4 days 1 hour", models::SubscriptionInfo{0, 0, 100, now + 4 * kDay + kHour}, signedIn(), T::valid,
         "Subscription valid", "Subscription will expire in 4 days"},
        {"header total, no expiry, used up", models::SubscriptionInfo{60, 40, 100, 0}, signedIn(), T::exhausted,
         "Traffic exhausted", "Plan traffic has been used up, please purchase more traffic or upgrade plan"},
        {"header total, no expiry", models::SubscriptionInfo{10, 40, 100, 0}, signedIn(), T::valid,
         "Subscription valid", std::nullopt},
        {"panel without quota never exhausted", models::SubscriptionInfo{0, 0, 100, 0}, noQuota, T::valid,
         "Subscription valid", std::nullopt},
        {"unrepresentable expiry is none", models::SubscriptionInfo{0, 0, 100, std::numeric_limits<qint64>::max()},
         signedIn(), T::valid, "Subscription valid", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SubscriptionStatusResult r = subscriptionStatusService.checkSubscriptionStatus(c.info, c.auth);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.getMessage(*l10n()), QString::fromUtf8(c.title));
        // The detail is nullopt for a valid plan without an end, as there is no date to tell the
        // user about.
        EXPECT_EQ(r.getDetail(*l10n()), c.detail);
    }
}

TEST_F(SubscriptionStatus, EndIsCarriedWhereTheStatusRestsOnIt)
{
    // Leaves used at 0, so the outcome depends on the expiry and the total alone.
    const auto check = [](qint64 expire, qint64 total) {
        return subscriptionStatusService.checkSubscriptionStatus(models::SubscriptionInfo{0, 0, total, expire},
                                                                 signedIn());
    };
    // The end is carried for an expired plan as well as for a running one.
    EXPECT_EQ(check(now - 1, 0).expiredAt, QDateTime::fromSecsSinceEpoch(now - 1));
    EXPECT_EQ(check(now + 10 * kDay, 0).expiredAt, QDateTime::fromSecsSinceEpoch(now + 10 * kDay));
    // The total of 100 is needed here: with neither a total nor an expiry the status would be that
    // of no subscription.
    EXPECT_EQ(check(0, 100).expiredAt, std::nullopt);
    EXPECT_EQ(check(now + 1, 0).type, T::valid);
    // Two seconds later the clock stands at now + 2 and the same end, now + 1, has passed. The
    // same input changes its status, so the time is read on each check and not kept.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(check(now + 1, 0).type, T::expired);
    // The clock was moved on above, so now itself lies two seconds in the past.
    EXPECT_TRUE(isSubscriptionExpired(QDateTime::fromSecsSinceEpoch(now)));
    EXPECT_FALSE(isSubscriptionExpired(std::nullopt));
}

// The figures are whatever 64-bit values a panel or a subscription header sends, negative ones included: they are
// summed and compared without overflowing.
TEST_F(SubscriptionStatus, FiguresAtTheEdgesOfTheRangeSaturate)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // Goes through the header parser, so that the extreme numbers are also tested as text from the
    // network.
    const auto header = [](const char *text) {
        return models::SubscriptionInfo::formHString(QString::fromLatin1(text));
    };

    DomainSubscription panel;
    panel.uploadedBytes = kMax;
    panel.downloadedBytes = 1;
    panel.transferLimit = 100 * kGiB;
    // The largest value plus 1 would overflow a signed sum; it stays at the largest, which is well
    // over the 100 GiB limit and so counts as exhausted.
    EXPECT_EQ(TrafficUsage::resolve(panel).used, kMax);
    EXPECT_TRUE(TrafficUsage::resolve(panel).exhausted());
    panel.uploadedBytes = kMin;
    panel.downloadedBytes = -1;
    // The same at the lower end: the smallest value plus -1 stays at the smallest.
    EXPECT_EQ(TrafficUsage::resolve(panel).used, kMin);
    // Subtracting that use from the limit would overflow too; a negative use counts as 0, so the
    // whole limit remains.
    EXPECT_EQ(TrafficUsage::resolve(panel).remaining(), 100 * kGiB);

    // Twice the largest value saturates to it, against a total of 1 TiB. The header has no expiry,
    // so the status below rests on the traffic.
    const auto lying = header("upload=9223372036854775807; download=9223372036854775807; total=1099511627776");
    EXPECT_EQ(TrafficUsage::resolve(std::nullopt, lying),
              (TrafficUsage{kMax, 1099511627776, TrafficSource::profileHeader}));
    EXPECT_EQ(subscriptionStatusService.checkSubscriptionStatus(lying, signedIn()).type, T::exhausted);
    const auto negative = header("upload=-9223372036854775808; download=-1; total=9223372036854775807");
    const TrafficUsage below = TrafficUsage::resolve(std::nullopt, negative);
    EXPECT_EQ(below.used, kMin);
    // The largest total less a use counted as 0 gives the largest value again, without running
    // over.
    EXPECT_EQ(below.remaining(), kMax);
    EXPECT_FALSE(below.exhausted());
    EXPECT_EQ(subscriptionStatusService.checkSubscriptionStatus(negative, signedIn()).type, T::valid);
}

TEST(SubscriptionStatusTexts, DateAndLogNames)
{
    // Month and day are padded to two digits, and the time of day is dropped without rounding,
    // even at 23:59.
    EXPECT_EQ(formatDate(QDateTime(QDate(2025, 3, 7), QTime(23, 59))), QStringLiteral("2025-03-07"));
    // The log name carries the type's name in front of the value, unlike the texts meant for
    // users.
    EXPECT_EQ(statusLogName(SubscriptionStatusType::exhausted), QStringLiteral("SubscriptionStatusType.exhausted"));
}

} // namespace
} // namespace vesk::account
