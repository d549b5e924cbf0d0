#include "ui/account/subscription/subscription_usage_card.h"

#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"

#include <QFont>
#include <QFontMetrics>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

constexpr qint64 kNow = 1'750'000'000;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
// The 64-bit one keeps products such as 100 * kGiB from overflowing an int; the card prints that
// amount as "100 GB".
constexpr qint64 kGiB = 1LL << 30;

class UsageCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        clock.setWallClock(QDateTime::fromSecsSinceEpoch(kNow));
        // ServerClock is reached through a static call, not through the fixture, so anything it
        // held from an earlier test has to be cleared here.
        boardsdk::ServerClock::reset();
    }

    // The use is booked wholly as download. endsIn counts seconds from kNow and is negative for a
    // plan already over; without it expiredAt stays unset. A planId of 0 stands for an account
    // without a plan, whatever the limit says.
    static DomainSubscription plan(qint64 limit, qint64 used, std::optional<qint64> endsIn, qint64 planId = 3)
    {
        DomainSubscription s;
        s.planId = planId;
        s.planName = QStringLiteral("Pro");
        s.email = QStringLiteral("demo@example.com");
        s.transferLimit = limit;
        s.downloadedBytes = used;
        if (endsIn) {
            s.expiredAt = QDateTime::fromSecsSinceEpoch(kNow + *endsIn);
        }
        return s;
    }

    // The card as the home builds it: signed in with the panel's record and the figures the home picks.
    UsageCardView card(const std::optional<DomainSubscription> &sub,
                       const std::optional<models::SubscriptionInfo> &profile = std::nullopt, bool banned = false)
    {
        UserAuthState auth;
        auth.isAuthenticated = true;
        auth.userInfo = DomainUser{};
        auth.userInfo->banned = banned;
        auth.subscriptionInfo = sub;
        // Built last, from the filled auth record, so that the inputs and the auth state describe
        // the same user. A profile with figures of its own replaces the panel's figures here.
        UsageCardInputs in{sub, auth.userInfo, homeUsageFigures(profile, sub)};
        return buildUsageCard(in, auth, clock.now());
    }

    const AppLocalizations &l10n() { return appLocalizations(); }
    test::VirtualClock clock;
};

TEST_F(UsageCardTest, HomeFiguresComeFromThePanelOnlyWhenTheProfileHasNone)
{
    const DomainSubscription sub = plan(50 * kGiB, 10 * kGiB, 5 * kDay);
    const models::SubscriptionInfo empty{};
    const std::optional<models::SubscriptionInfo> panel = homeUsageFigures(empty, sub);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->total, 50 * kGiB);
    EXPECT_EQ(panel->download, 10 * kGiB);
    EXPECT_EQ(panel->expire, kNow + 5 * kDay);
    EXPECT_EQ(homeUsageFigures(std::nullopt, sub)->total, 50 * kGiB);
    // No plan: the profile's (empty) figures stay.
    EXPECT_EQ(homeUsageFigures(empty, plan(50 * kGiB, 0, 5 * kDay, 0)), empty);
    EXPECT_EQ(homeUsageFigures(std::nullopt, plan(50 * kGiB, 0, 5 * kDay, 0)), std::nullopt);
    // A profile with figures wins.
    const models::SubscriptionInfo own{1, 2, 3 * kGiB, 0};
    // The profile is taken whole: its last field stays 0 and is not filled in from the panel's
    // expiry in 5 days.
    EXPECT_EQ(homeUsageFigures(own, sub), own);
}

TEST_F(UsageCardTest, WhichCardForWhichAccount)
{
    UsageCardView signedOut = buildUsageCard({}, UserAuthState{}, clock.now());
    EXPECT_EQ(signedOut.kind, UsageCardKind::empty);
    EXPECT_EQ(signedOut.title, l10n().vuzuziNoSubscriptionInfo());

    // Quota and expiry are both fine here, so the ban alone decides the card.
    const UsageCardView banned = card(plan(50 * kGiB, 0, 30 * kDay), std::nullopt, true);
    EXPECT_EQ(banned.kind, UsageCardKind::status);
    EXPECT_EQ(banned.status, SubscriptionStatusType::banned);
    EXPECT_TRUE(banned.buttonText.isEmpty()) << "a suspended account has no action";

    const UsageCardView none = card(plan(0, 0, std::nullopt, 0));
    EXPECT_EQ(none.status, SubscriptionStatusType::noSubscription);
    EXPECT_EQ(none.buttonText, l10n().vuzuziPurchasePlan());

    const UsageCardView expired = card(plan(50 * kGiB, 0, -2 * kDay));
    EXPECT_EQ(expired.kind, UsageCardKind::status);
    EXPECT_EQ(expired.status, SubscriptionStatusType::expired);
    EXPECT_TRUE(expired.expiryLine.startsWith(l10n().vuzuziExpiryTime() + QStringLiteral(": ")));
    EXPECT_EQ(expired.buttonText, l10n().vuzuziRenewPlan());

    // Use equal to the limit already counts as exhausted. With 30 days left the button offers more
    // traffic, not a renewal.
    const UsageCardView exhausted = card(plan(50 * kGiB, 50 * kGiB, 30 * kDay));
    EXPECT_EQ(exhausted.status, SubscriptionStatusType::exhausted);
    EXPECT_EQ(exhausted.buttonText, l10n().vuzuziPurchaseTraffic());
    EXPECT_TRUE(exhausted.resetTraffic);
    EXPECT_TRUE(exhausted.expiryLine.isEmpty());

    // Used up while the plan ends in 2 days: the usage card, red and full, with the expiry warning.
    const UsageCardView endingSoon = card(plan(50 * kGiB, 50 * kGiB, 2 * kDay + kHour));
    EXPECT_EQ(endingSoon.kind, UsageCardKind::usage);
    EXPECT_DOUBLE_EQ(endingSoon.progress, 1.0);
    EXPECT_TRUE(endingSoon.progressRed);
    EXPECT_EQ(endingSoon.warning, l10n().subscriptionExpiringInDaysDetail(2));
}

TEST_F(UsageCardTest, AmountsBarsAndWarnings)
{
    struct Case {
        const char *name;
        qint64 limit;
        qint64 used;
        std::optional<qint64> endsIn;
        bool red;
        QString warning;
    };
    // The bar is already red at exactly 90 / 100 = 0.9. Days left are cut, not rounded: 3 days 23
    // hours warns as 3, 10 hours is 0 days and reads as today, while 4 full days give no warning.
    // The card has room for one warning, and low traffic wins over an expiry in 2 days.
    const Case cases[] = {
        {"plenty", 100 * kGiB, 10 * kGiB, 30 * kDay, false, QString()},
        {"exactly 90 %", 100 * kGiB, 90 * kGiB, 30 * kDay, true, l10n().subscriptionTrafficLow()},
        {"3 days 23 hours", 100 * kGiB, 0, 3 * kDay + 23 * kHour, false, l10n().subscriptionExpiringInDaysDetail(3)},
        {"4 days", 100 * kGiB, 0, 4 * kDay, false, QString()},
        {"10 hours", 100 * kGiB, 0, 10 * kHour, false, l10n().subscriptionExpiresTodayDetail()},
        {"low and 2 days", 100 * kGiB, 95 * kGiB, 2 * kDay, true, l10n().subscriptionTrafficLow()},
        {"no expiry", 100 * kGiB, 0, std::nullopt, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UsageCardView v = card(plan(c.limit, c.used, c.endsIn));
        ASSERT_EQ(v.kind, UsageCardKind::usage);
        EXPECT_EQ(v.planName, u"Pro");
        EXPECT_EQ(v.progressRed, c.red);
        EXPECT_EQ(v.warning, c.warning);
        EXPECT_FALSE(v.unlimited);
        EXPECT_EQ(v.totalText, u"100 GB");
    }

    // A panel plan without a quota: unlimited, an empty bar, never low.
    const UsageCardView unlimited = card(plan(0, 5 * kGiB, 30 * kDay));
    EXPECT_TRUE(unlimited.unlimited);
    EXPECT_EQ(unlimited.remainingText, l10n().trafficUnlimited());
    EXPECT_DOUBLE_EQ(unlimited.progress, 0);
    EXPECT_TRUE(unlimited.warning.isEmpty());

    // No panel subscription: the figures read "0 B  / 0 B".
    UsageCardInputs userOnly;
    // The auth state is a default one, just as for the signed-out card, so it is the user in the
    // inputs that turns the empty card into a usage card.
    userOnly.user = DomainUser{};
    const UsageCardView bare = buildUsageCard(userOnly, UserAuthState{}, clock.now());
    EXPECT_EQ(bare.kind, UsageCardKind::usage);
    EXPECT_EQ(bare.remainingText, u"0 B");
    EXPECT_EQ(bare.totalText, u"0 B");
    EXPECT_EQ(bare.planName, l10n().myPlan());
}

TEST_F(UsageCardTest, APanelExpiryPastWhileTheProfileHasNoneShowsTheRedLineWithoutWarning)
{
    const models::SubscriptionInfo profile{0, 0, 100 * kGiB, 0};
    // The profile has a total, so homeUsageFigures() keeps it and the panel's past date does not
    // turn the card into the expired status. That date still feeds the expiry line.
    const UsageCardView v = card(plan(100 * kGiB, 0, -kDay), profile);
    ASSERT_EQ(v.kind, UsageCardKind::usage) << "the status rests on the profile, which has no expiry";
    EXPECT_TRUE(v.expired);
    EXPECT_EQ(v.expiryText, l10n().mineExpired() + QStringLiteral(" · ") +
                                QDateTime::fromSecsSinceEpoch(kNow - kDay).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(v.warning.isEmpty());
    // A zero expire is no expiry: a profile without one and a panel plan without one show no date at all.
    const UsageCardView noDate = card(plan(100 * kGiB, 0, std::nullopt), profile);
    EXPECT_TRUE(noDate.expiryText.isEmpty());
    EXPECT_FALSE(noDate.expired);
}

// The warning wraps in full however narrow the card: the classic home gives it about half the window, where the
// Russian warning needs three lines.
TEST_F(UsageCardTest, TheWarningWrapsInFullOnANarrowCard)
{
    AppLocalizations::load(*Locale::parse(u"ru"));
    const QString warning = l10n().subscriptionTrafficLow();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("ruWarning"), warning);
    const QByteArray page = QByteArrayLiteral(
        "import QtQuick\nimport Vesk\nSubscriptionUsageCard { width: 170\n"
        " model: QtObject { property string kind: 'usage'; property string warning: ruWarning\n"
        " property real progress: 0.95; property bool progressRed: false; property bool expired: false\n"
        " property bool unlimited: false; property color accent: 'teal'; property string buttonText: ''\n"
        " property string detail: ''; property string expiryLine: ''; property string expiryText: ''\n"
        " property string icon: ''; property string planName: 'Pro'; property string remainingText: '1 GB'\n"
        " property string title: ''; property string totalText: '100 GB'; function renew() {} } }\n");
    test::openPageInWindowWithoutWarnings(engine, page, QSize(400, 600), clock, [&](QQuickWindow &, QObject &root) {
        QQuickItem *label = nullptr;
        std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            // The search covers the whole tree and keeps the last item whose text contains the
            // warning, so other text around it in the same label does no harm.
            if (item->property("text").toString().contains(warning)) {
                label = item;
            }
            for (QQuickItem *child : item->childItems()) {
                find(child);
            }
        };
        find(qobject_cast<QQuickItem *>(&root));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_FALSE(label->property("truncated").toBool()) << "the warning is shown whole";
        // Without this, a text that fits on one line would pass the truncation check and prove
        // nothing about wrapping.
        EXPECT_GE(label->property("lineCount").toInt(), 3) << "the card is narrow enough to need three lines";
    });
}

// Every icon a card draws is a glyph of the icon font, for each icon the model names: a code point the font lacks
// draws nothing at all.
TEST_F(UsageCardTest, EveryIconOfEachCardIsInTheIconFont)
{
    const QString iconFont = QStringLiteral("Material Design Icons");
    const QFontMetrics metrics{QFont(iconFont)};
    // The usage card gets no icon name from its model, yet it must draw a glyph too, so icons the
    // QML picks by itself are covered as well.
    const struct {
        const char *kind;
        const char *icon;
    } cards[] = {{"usage", ""},      {"status", "gift"},  {"status", "clock"},
                 {"status", "data"}, {"status", "block"}, {"empty", "cloud-off"}};
    for (const auto &c : cards) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.icon);
        QQmlEngine engine;
        const QByteArray page =
            QByteArrayLiteral("import QtQuick\nimport Vesk\nSubscriptionUsageCard { width: 240\n"
                              " model: QtObject { property string kind: '") +
            c.kind + QByteArrayLiteral("'; property string icon: '") + c.icon +
            QByteArrayLiteral("'\n property string warning: 'Low'; property real progress: 0.95\n"
                              " property bool progressRed: true; property bool expired: false\n"
                              " property bool unlimited: false; property color accent: 'teal'\n"
                              " property string buttonText: 'Go'; property string detail: 'Detail'\n"
                              " property string expiryLine: 'Expiry time: 2026-12-01 08:00'\n"
                              " property string expiryText: '2027-03-01'; property string planName: 'Pro'\n"
                              " property string remainingText: '1 GB'; property string title: 'Title'\n"
                              " property string totalText: '100 GB'; function renew() {} } }\n");
        test::openPageInWindowWithoutWarnings(engine, page, QSize(400, 700), clock, [&](QQuickWindow &, QObject &root) {
            int glyphs = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                // In Qt Quick a hidden parent hides its children, so the whole branch is skipped
                // and glyphs the current card does not draw are not counted.
                if (!item->isVisible()) {
                    return;
                }
                const QString text = item->property("text").toString();
                // Matched by class name because QQuickText is not part of Qt's public C++ API. The
                // family must equal iconFont exactly, which keeps ordinary labels out.
                if (item->inherits("QQuickText") && item->property("font").value<QFont>().family() == iconFont &&
                    !text.isEmpty()) {
                    ++glyphs;
                    for (const QChar glyph : text) {
                        EXPECT_TRUE(metrics.inFont(glyph)) << QString::number(glyph.unicode(), 16).toStdString();
                    }
                }
                for (QQuickItem *child : item->childItems()) {
                    walk(child);
                }
            };
            walk(qobject_cast<QQuickItem *>(&root));
            // Guards against an empty pass: if no icon text were found, the glyph check above
            // would never run.
            EXPECT_GE(glyphs, 1) << "the card draws its icon";
        });
    }
}

TEST_F(UsageCardTest, RenewWithoutAPlanOpensThePlanList)
{
    // The test puts no subscription into the container, so there is no plan to renew and the
    // target is the plan list.
    ProviderContainer c;
    const RenewTarget target = test::await(renewTarget(c, false), &clock);
    EXPECT_EQ(target.location, u"/plans");
}

} // namespace
} // namespace vesk::account
