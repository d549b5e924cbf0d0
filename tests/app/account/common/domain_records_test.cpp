/*
 * Checks the account's domain records: how they are written to JSON and read back, which keys may
 * be missing, and the small rules they compute for traffic, expiry, price and fees. Two builders
 * supply records with most fields filled, which are sent through JSON text and compared with the
 * original; single keys are then removed or altered to find where reading falls back to a default
 * and where it refuses. Reading returns either a record or an error text. The expiry checks depend
 * on a virtual clock and on the server clock being reset first.
 */
#include "account/common/domain_records.h"

#include "boardsdk/core/server_clock.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace vesk::account {
namespace {

TEST(SafeDate, ReadingTable)
{
    // The same instant as 2023-11-14T22:13:20 UTC, which several rows below spell in different
    // ways.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1700000000000);
    struct Case {
        const char *name;
        Json value;
        std::optional<QDateTime> expected;
    };
    // Numbers above 10^12 are read as milliseconds, the rest as seconds, so 10^12 itself becomes
    // 10^15 ms while one more stays as it is. A fraction of a second is dropped: 1700000000.75
    // gives the whole second. Values out of range, such as 1e300, give no date instead of a
    // wrapped one.
    const Case cases[] = {
        {"null", nullptr, std::nullopt},
        {"seconds", 1700000000, instant},
        {"milliseconds", 1700000000000LL, instant},
        {"real with a fraction", 1700000000.75, instant},
        {"10^12 is seconds", 1000000000000LL, QDateTime::fromMSecsSinceEpoch(1000000000000000LL)},
        {"10^12 + 1 is milliseconds", 1000000000001LL, QDateTime::fromMSecsSinceEpoch(1000000000001LL)},
        {"beyond the range", 8640000000000001LL, std::nullopt},
        {"huge real", 1e300, std::nullopt},
        {"ISO text", "2023-11-14T22:13:20.000Z", instant},
        {"empty text", "", std::nullopt},
        {"text that is no date", "tomorrow", std::nullopt},
        {"boolean", true, std::nullopt},
        {"list", Json::array({1}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = safeDateFromJson(c.value);
        // Fatal, because the next step dereferences both optionals and needs them to agree.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
        }
    }
    EXPECT_EQ(safeDateToJson(std::nullopt), Json(nullptr));
    // Converted to UTC first, so the expected text ends in Z with three digits of milliseconds.
    EXPECT_EQ(safeDateToJson(instant.toUTC()), Json("2023-11-14T22:13:20.000Z"));
}

// Values are chosen to differ from what a missing key reads as, for example banned true and
// remindExpire false, so a field lost on the way breaks the comparison. remindTraffic keeps its
// default.
DomainUser fullUser()
{
    DomainUser u;
    u.email = QStringLiteral("user@example.com");
    u.uuid = QStringLiteral("u-1");
    u.avatarUrl = QStringLiteral("https://avatar/x.png");
    u.planId = 4;
    // 2^40 does not fit in 32 bits, so a narrowing conversion on the way would show.
    u.transferLimit = 1LL << 40;
    u.uploadedBytes = 12;
    u.downloadedBytes = 34;
    u.balanceInCents = 500;
    u.commissionBalanceInCents = 20;
    u.expiredAt = QDateTime::fromMSecsSinceEpoch(1800000000000);
    u.lastLoginAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    u.banned = true;
    u.remindExpire = false;
    u.discount = 0.9;
    u.commissionRate = 12.5;
    u.telegramId = QStringLiteral("tg");
    u.metadata = Json{{"k", "v"}};
    return u;
}

TEST(DomainUser, JsonRoundTripAndDefaults)
{
    const DomainUser user = fullUser();
    // Goes through text rather than the JSON object itself, so the printed form of numbers and
    // dates is covered too.
    const auto back = DomainUser::fromJson(Json::parse(json::dump(user.toJson()).toStdString()));
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    EXPECT_EQ(*back, user);
    EXPECT_TRUE(user.toString().startsWith(QStringLiteral("DomainUser(email: user@example.com")));

    Json minimal = user.toJson();
    for (const char *k : {"banned", "remindExpire", "remindTraffic", "metadata", "planId", "expiredAt"})
        minimal.erase(k);
    // A real number is accepted for a whole-number field and cut, not rounded: 10.9 reads as 10.
    minimal["transferLimit"] = 10.9;
    const auto read = DomainUser::fromJson(minimal);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->banned);
    EXPECT_TRUE(read->remindExpire);
    EXPECT_TRUE(read->remindTraffic);
    EXPECT_EQ(read->transferLimit, 10);
    EXPECT_EQ(read->planId, std::nullopt);

    for (const char *required : {"email", "uuid", "avatarUrl", "transferLimit", "balanceInCents"}) {
        Json missing = user.toJson();
        missing.erase(required);
        EXPECT_FALSE(DomainUser::fromJson(missing).has_value()) << required;
    }
    Json wrongKind = user.toJson();
    // Numbers written as text are not converted; the whole record is refused.
    wrongKind["uploadedBytes"] = "12";
    EXPECT_FALSE(DomainUser::fromJson(wrongKind).has_value());
}

DomainSubscription fullSubscription()
{
    DomainSubscription s;
    // The URL contains the token, so hiding the token field alone would still leave it in the
    // written text.
    s.subscribeUrl = QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=TOKEN123");
    s.email = QStringLiteral("user@example.com");
    s.uuid = QStringLiteral("u-1");
    s.planId = 2;
    s.planName = QStringLiteral("月付");
    s.token = QStringLiteral("TOKEN123");
    s.transferLimit = 100;
    s.uploadedBytes = 1;
    s.downloadedBytes = 2;
    s.hasUsageData = false;
    s.speedLimit = 100;
    s.expiredAt = QDateTime::fromMSecsSinceEpoch(1800000000000);
    s.nextResetAt = QDateTime::fromMSecsSinceEpoch(1750000000000);
    return s;
}

TEST(DomainSubscription, JsonRoundTripKeepsUrlAndTokenOutOfTheText)
{
    const DomainSubscription sub = fullSubscription();
    const QString text = json::dumpString(sub.toJson());
    EXPECT_FALSE(text.contains(QStringLiteral("TOKEN123")));
    EXPECT_FALSE(text.contains(QStringLiteral("sub.example.com")));
    EXPECT_FALSE(sub.toString().contains(QStringLiteral("TOKEN123")));
    const auto back = DomainSubscription::fromJson(Json::parse(text.toStdString()));
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    // Full equality means the URL and token, absent from the text in readable form, are still
    // recovered when it is read.
    EXPECT_EQ(*back, sub);

    // Older documents with the URL in the clear, no URL at all, or no token.
    Json legacy = sub.toJson();
    legacy["subscribeUrl"] = sub.subscribeUrl.toStdString();
    legacy.erase("token");
    EXPECT_EQ(DomainSubscription::fromJson(legacy)->subscribeUrl, sub.subscribeUrl);
    EXPECT_EQ(DomainSubscription::fromJson(legacy)->token, std::nullopt);
    legacy.erase("subscribeUrl");
    // A missing flag reads as true, the opposite of the false set by the builder, so the default
    // cannot be confused with a kept value.
    legacy.erase("hasUsageData");
    EXPECT_EQ(DomainSubscription::fromJson(legacy)->subscribeUrl, QString());
    EXPECT_TRUE(DomainSubscription::fromJson(legacy)->hasUsageData);
    legacy.erase("planId");
    EXPECT_FALSE(DomainSubscription::fromJson(legacy).has_value());
}

TEST(DomainSubscription, TrafficAndExpiry)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 limit, up, down, remaining;
        bool exhausted;
    };
    // Use of 60 + 50 against 100 leaves 0, not -10, and 40 + 60 already counts as exhausted. A
    // limit of 0 or below means no limit: it is not exhausted even after 5 + 5, though the
    // remaining figure is 0. In the last row 100 minus two minimum values lies beyond the type, so
    // the result stops at its maximum.
    for (const Case &c :
         {Case{100, 60, 50, 0, true}, Case{0, 0, 0, 0, false}, Case{0, 5, 5, 0, false}, Case{-1, 0, 0, 0, false},
          Case{100, 10, 20, 70, false}, Case{100, 40, 60, 0, true},
          // Figures at the ends of the range, as a lying panel may send them: no overflow.
          Case{kMax, kMax, kMax, 0, true}, Case{kMax, kMax, 1, 0, true}, Case{100, kMin, kMin, kMax, false}}) {
        DomainSubscription s;
        s.transferLimit = c.limit;
        s.uploadedBytes = c.up;
        s.downloadedBytes = c.down;
        EXPECT_EQ(s.remainingBytes(), c.remaining);
        EXPECT_EQ(s.isTrafficExhausted(), c.exhausted);
    }
    test::VirtualClock clock;
    // The server clock is shared by the process, so anything an earlier test left in it is cleared
    // before time is set.
    boardsdk::ServerClock::reset();
    clock.setWallClock(QDateTime::fromMSecsSinceEpoch(1700000000000));
    DomainSubscription s;
    // Without an expiry date a subscription does not run out.
    EXPECT_FALSE(s.isExpired());
    s.expiredAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    // The instant of expiry itself still counts as valid; one millisecond later does not.
    EXPECT_FALSE(s.isExpired());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(s.isExpired());
}

TEST(DomainPlan, PriceRuleAndJson)
{
    DomainPlan plan;
    plan.resetPrice = 10;
    // A reset price alone does not make a plan purchasable by this rule.
    EXPECT_FALSE(plan.hasPrice());
    plan.monthlyPrice = std::nan("");
    // NaN is not greater than zero, so it does not count as a price either.
    EXPECT_FALSE(plan.hasPrice());
    plan.monthlyPrice = 0.01;
    EXPECT_TRUE(plan.hasPrice());
    plan.createdAt = QDateTime::fromMSecsSinceEpoch(0).toUTC();
    const Json out = plan.toJson();
    EXPECT_EQ(out["createdAt"], Json("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(out["updatedAt"], Json(nullptr));
}

TEST(DomainPaymentMethod, FeeTable)
{
    struct Case {
        double percentage;
        std::optional<double> fixedCents;
        double amount;
        double fee;
    };
    // The percentage applies to the amount, and the fixed part is in cents: 2.5 % of 10.00 is
    // 0.25, plus 30 cents gives 0.55. The result is rounded to cents, so 3 % of 9.99, which is
    // 0.2997, becomes 0.30.
    const Case cases[] = {
        {2.5, 30, 10.00, 0.55}, {3, std::nullopt, 9.99, 0.30}, {0, std::nullopt, 50, 0}, {0, 25, 1, 0.25}};
    for (const Case &c : cases) {
        DomainPaymentMethod m;
        m.feePercentage = c.percentage;
        // Without a fixed fee the key is left out altogether, so the missing entry is covered and
        // not just a zero.
        if (c.fixedCents)
            m.metadata[DomainPaymentMethod::fixedFeeKey] = *c.fixedCents;
        EXPECT_DOUBLE_EQ(m.calculateFee(c.amount), c.fee) << c.percentage << " " << c.amount;
        EXPECT_EQ(m.hasFee(), c.fee > 0);
    }
}

TEST(DomainRecords, WrittenFormsOfTheOthers)
{
    DomainOrder order;
    order.tradeNo = QStringLiteral("T1");
    order.status = OrderStatus::discounted;
    order.createdAt = QDateTime::fromMSecsSinceEpoch(0).toUTC();
    const Json o = order.toJson();
    // The status is written by name, so renumbering the enum would not change stored text.
    EXPECT_EQ(o["status"], Json("discounted"));
    EXPECT_EQ(o["createdAt"], Json("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(o["paidAt"], Json(nullptr));

    DomainInvite invite;
    DomainInviteCode code;
    code.code = QStringLiteral("ABC");
    code.createdAt = QDateTime::fromMSecsSinceEpoch(0).toUTC();
    invite.codes = {code};
    invite.stats.invitedCount = 3;
    const Json i = invite.toJson();
    EXPECT_EQ(i["codes"][0]["code"], Json("ABC"));
    // A date that is not set is written as null.
    EXPECT_EQ(i["codes"][0]["usedAt"], Json(nullptr));
    EXPECT_EQ(i["stats"]["invitedCount"], Json(3));

    DomainNotice notice;
    notice.tags = {QStringLiteral("弹窗")};
    EXPECT_EQ(notice.toJson()["tags"], Json::array({"弹窗"}));
    EXPECT_TRUE(notice.toString().startsWith(QStringLiteral("DomainNotice(id: 0")));
}

} // namespace
} // namespace vesk::account
