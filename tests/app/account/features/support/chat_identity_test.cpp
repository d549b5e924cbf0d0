/*
 * Checks how the support chat's identity is put together and handed to the chat services.
 * chatIdentityFrom picks an e-mail and derives plan, expiry, balance and remaining traffic from
 * the user and subscription records; attributes() and description() then present whichever of
 * these are known. The Crisp and Chatwoot builders turn the identity into script text and the
 * Salesmartly one into a JSON object. Without an identity they return an empty string or no value.
 */
#include "account/features/support/chat_identity.h"

#include <gtest/gtest.h>

// The support chat's identity of the account: which values it carries, in which order, and how the three chat
// services receive them.
namespace vesk::account {
namespace {

// Uploaded bytes are 0, so `used` is the whole consumption and the remaining traffic is simply
// total minus used.
DomainSubscription subscription(qint64 used, qint64 total, std::optional<QString> plan = QStringLiteral("Pro"))
{
    DomainSubscription s;
    s.email = QStringLiteral("sub@example.com");
    s.planName = plan;
    s.transferLimit = total;
    s.uploadedBytes = 0;
    s.downloadedBytes = used;
    s.hasUsageData = true;
    s.expiredAt = QDateTime(QDate(2025, 3, 7), QTime(12, 0));
    return s;
}

DomainUser user(qint64 cents)
{
    DomainUser u;
    u.email = QStringLiteral("user@example.com");
    u.balanceInCents = cents;
    return u;
}

TEST(ChatIdentity, TakesTheFirstKnownEmailAndNothingElseWithoutRecords)
{
    // The e-mail is taken from the user record first, then the subscription, then the sign-in; the
    // checks below add these sources one by one.
    EXPECT_FALSE(chatIdentityFrom({}).has_value()) << "no e-mail, no identity";
    const auto onlySignIn = chatIdentityFrom({.signInEmail = QStringLiteral("me@example.com")});
    ASSERT_TRUE(onlySignIn);
    EXPECT_EQ(*onlySignIn, ChatIdentity{QStringLiteral("me@example.com")});
    EXPECT_TRUE(onlySignIn->attributes().isEmpty());
    EXPECT_EQ(onlySignIn->description(), QString());
    EXPECT_EQ(chatIdentityFrom({.subscription = subscription(0, 100), .signInEmail = QStringLiteral("me@x")})->email,
              QStringLiteral("sub@example.com"));
    // An e-mail that is present but empty must not win, or the identity would carry no address
    // although the subscription has one.
    DomainUser blank = user(0);
    blank.email.clear();
    EXPECT_EQ(chatIdentityFrom({.user = blank, .subscription = subscription(0, 100)})->email,
              QStringLiteral("sub@example.com"))
        << "an empty user e-mail is skipped";
    EXPECT_EQ(chatIdentityFrom({.user = user(0), .subscription = subscription(0, 100)})->email,
              QStringLiteral("user@example.com"));
}

TEST(ChatIdentity, AttributesComeInTheirFixedOrder)
{
    const qint64 gib = 1024LL * 1024 * 1024;
    // 1050 cents become ¥10.5. With 25 of 40 GiB used, 15 remain, and 15 / 40 is 37.5%. The expiry
    // is written without leading zeros.
    const auto identity = chatIdentityFrom({.user = user(1050), .subscription = subscription(25 * gib, 40 * gib)});
    ASSERT_TRUE(identity);
    const QList<std::pair<QString, QString>> expected{{QStringLiteral("plan"), QStringLiteral("Pro")},
                                                      {QStringLiteral("expiry"), QStringLiteral("2025/3/7")},
                                                      {QStringLiteral("balance"), QStringLiteral("¥10.5")},
                                                      {QStringLiteral("remaining"), QStringLiteral("15GB (37.5%)")}};
    EXPECT_EQ(identity->attributes(), expected);
    EXPECT_EQ(identity->description(), QStringLiteral("套餐:Pro | 到期:2025/3/7 | 余额:¥10.5 | 剩余流量:15GB (37.5%)"));
}

TEST(ChatIdentity, LeavesOutAnEmptyPlanAndAnUnknownQuota)
{
    // Without a user record there is no balance, and the empty plan name is treated as unknown,
    // which leaves the expiry as the only attribute.
    const auto identity = chatIdentityFrom({.subscription = subscription(500, 0, QString())});
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->remaining.has_value()) << "a total of 0 has no remaining traffic";
    EXPECT_EQ(identity->attributes(),
              (QList<std::pair<QString, QString>>{{QStringLiteral("expiry"), QStringLiteral("2025/3/7")}}));
    EXPECT_EQ(identity->description(), QStringLiteral("到期:2025/3/7"));
    // Used beyond the quota: nothing remains, never a negative share.
    EXPECT_EQ(chatIdentityFrom({.subscription = subscription(300, 200)})->remaining, QStringLiteral("0B (0.0%)"));
}

TEST(ChatIdentity, FormatsYuanWithoutNeedlessDecimals)
{
    // Trailing zeros go only after the decimal point: 10 stays "10", while 12.05 keeps both
    // decimals. 1e20 lies beyond the 64-bit integer range and must still be written out in full,
    // without an exponent.
    const std::pair<double, const char *> cases[] = {
        {10, "10"}, {10.5, "10.5"}, {12.05, "12.05"}, {3.0, "3"},
        {0, "0"},   {0.1, "0.1"},   {-2.5, "-2.5"},   {1e20, "100000000000000000000"}};
    for (const auto &[amount, text] : cases) {
        EXPECT_EQ(formatYuan(amount), QString::fromUtf8(text)) << amount;
    }
}

TEST(ChatIdentity, ScriptsCarryEscapedValuesAndNothingWithoutAnIdentity)
{
    EXPECT_EQ(crispIdentityJs(std::nullopt), QString());
    EXPECT_EQ(chatwootIdentityJs(std::nullopt), QString());
    EXPECT_FALSE(buildSalesmartlyLoginInfo(std::nullopt).has_value());

    // The quote in the address would end the string literal early if it reached the script
    // unescaped.
    ChatIdentity bare{QStringLiteral("a\"b'</script>@x.com")};
    const QString crisp = crispIdentityJs(bare);
    EXPECT_TRUE(crisp.contains(QStringLiteral(R"(["set","user:email",["a\"b'</script>@x.com"]])")));
    EXPECT_TRUE(crisp.contains(QStringLiteral(R"(["set","user:nickname",["a\"b'</script>@x.com"]])")));
    EXPECT_FALSE(crisp.contains(QStringLiteral("session:data"))) << "no attributes, no session data";
    // The script retries a limited number of times: 40 tries at 300 ms apart come to about 12
    // seconds.
    EXPECT_TRUE(crisp.contains(QStringLiteral("tries<40")));
    EXPECT_TRUE(crisp.contains(QStringLiteral("setTimeout(apply,300)")));

    // The fields are positional: e-mail, plan, expiry, balance, remaining. The last is unset and
    // so must be missing from each output below.
    ChatIdentity full{QStringLiteral("u@x.com"), QStringLiteral("P\"1"), QStringLiteral("2025/3/7"),
                      QStringLiteral("¥3"), std::nullopt};
    // Crisp takes the attributes as a list of name and value pairs, whereas the Chatwoot call
    // below takes one object keyed by name.
    EXPECT_TRUE(crispIdentityJs(full).contains(
        QStringLiteral(R"(["set","session:data",[[["plan","P\"1"],["expiry","2025/3/7"],["balance","¥3"]]]])")));
    const QString chatwoot = chatwootIdentityJs(full);
    EXPECT_TRUE(chatwoot.contains(QStringLiteral(R"(setUser("u@x.com",{email:"u@x.com",name:"u@x.com"}))")));
    EXPECT_TRUE(chatwoot.contains(
        QStringLiteral(R"(setCustomAttributes({"plan":"P\"1","expiry":"2025/3/7","balance":"¥3"}))")));
    EXPECT_TRUE(chatwoot.startsWith(QStringLiteral("try{")));

    const Json info = *buildSalesmartlyLoginInfo(full);
    // Compares the serialised text, so the order of the keys is checked along with their values.
    EXPECT_EQ(json::dump(info), QByteArray(R"({"user_id":"u@x.com","user_name":"u@x.com","email":"u@x.com",)"
                                           R"("description":"套餐:P\"1 | 到期:2025/3/7 | 余额:¥3"})"));
    // With no attributes the key is left out altogether instead of being sent empty.
    EXPECT_FALSE(buildSalesmartlyLoginInfo(ChatIdentity{QStringLiteral("u@x.com")})->contains("description"));
    // JSON allows a slash to be written as "\/", so the value stays the same while an HTML parser
    // sees no closing script tag.
    EXPECT_EQ(jsonForScript(Json("</script>")), QStringLiteral(R"("<\/script>")"));
}

} // namespace
} // namespace vesk::account
