/*
 * Checks the helper that normalises subscription URLs and tells encrypted payloads, share-link
 * lists and plain profiles apart. The flag cases depend on process-wide state: the source mode,
 * the build-switch override and the installed board configuration, which their fixture sets up and
 * clears around each test. The payload case likewise switches the active decryption key, and must
 * do so before it builds a payload, because the encrypting helper reads that key too. The
 * remaining cases are plain input-to-output checks.
 */
#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "subscription_test_support.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The text operations every subscription download shares.
namespace vesk::account {
namespace {

using H = SubscriptionUrlHelper;

TEST(SubscriptionUrlHelper, EnsureScheme)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://a.example/s/x", "https://a.example/s/x"},
        {"http://a.example:8080/s", "http://a.example:8080/s"},
        {"  https://a.example/s  ", "https://a.example/s"},
        {"a.example/api/v1/client/subscribe?token=t", "https://a.example/api/v1/client/subscribe?token=t"},
        {"//a.example/s", "https://a.example/s"},
        {"a.example:8443/s", "https://a.example:8443/s"},
        {"ftp://a.example/s", "https://ftp://a.example/s"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(H::ensureScheme(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Gives each flag test a known configuration, with encryption off and no flag, which a test can
// replace by calling installConfig again.
class FlagTest : public ::testing::Test {
protected:
    void SetUp() override { installConfig(false, QString()); }
    void TearDown() override
    {
        // All three settings are static and outlive the fixture object; left in place, they would
        // decide the flag in whichever test runs next.
        OssModeManager::setCurrentMode(0);
        H::setEncryptionSettingForTesting(std::nullopt);
        BoardConfig::install(nullptr);
    }
    void installConfig(bool encrypted, const QString &flag)
    {
        // Every call installs a new accessor, so nothing from an earlier configuration carries
        // over. Its second argument has to match the key under "panels" below.
        BoardConfig::install(std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                   ConfigurationParser{}, nullptr));
        Json list = Json::array();
        list.push_back({{"url", "https://panel.example"}, {"description", "panel"}});
        // Loading is a coroutine; awaiting it here means the features are in place before a test
        // asks for a flag.
        vesk::test::await(BoardConfig::loadParsedConfig(
            Json{{"panels", {{"vuzuzi", list}}},
                 {"features", {{"subscription_encrypted", encrypted}, {"subscription_flag", flag.toStdString()}}}}));
    }
};

// The flag by source mode: the build switch in mode 0, the remote configuration in mode 1.
TEST_F(FlagTest, FlagBySourceMode)
{
    struct Case {
        int mode;
        const char *buildSwitch;
        bool encrypted;
        const char *configFlag;
        const char *flag;
    };
    // Mode 0 ignores the remote columns: "0" gives "meta" although encryption is on and a custom
    // flag is set. " No " shows the switch is trimmed and case-insensitive, and "anything" that it
    // counts as on unless it says no. Mode 1 ignores the switch: encryption off gives "meta"
    // despite the custom flag, encryption on gives the trimmed flag, or "smallrocket" when that is
    // empty.
    const Case cases[] = {
        {0, "yes", false, "", "vesk"},       {0, " No ", false, "", "meta"},
        {0, "0", true, "custom", "meta"},    {0, "anything", false, "", "vesk"},
        {1, "yes", false, "custom", "meta"}, {1, "no", true, "  custom  ", "custom"},
        {1, "yes", true, "", "smallrocket"},
    };
    for (const Case &c : cases) {
        OssModeManager::setCurrentMode(c.mode);
        H::setEncryptionSettingForTesting(QString::fromUtf8(c.buildSwitch));
        installConfig(c.encrypted, QString::fromUtf8(c.configFlag));
        const QString url = H::ensureVeskFlag(QStringLiteral("https://a.example/s?token=abc"));
        EXPECT_EQ(subtest::flagOf(url), QString::fromUtf8(c.flag)) << c.mode << c.buildSwitch << c.configFlag;
        EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("token")), QStringLiteral("abc"));
        // The flag must come last, after the parameters the URL already had.
        EXPECT_TRUE(url.endsWith(QStringLiteral("flag=") + QString::fromUtf8(c.flag))) << url.toStdString();
    }
}

TEST_F(FlagTest, ExistingFlagWinsAndMalformedInputComesBack)
{
    // With the switch on, "vesk" is the flag that would be added, so a surviving "clash" proves
    // that the URL's own flag wins.
    H::setEncryptionSettingForTesting(QStringLiteral("yes"));
    EXPECT_EQ(H::ensureVeskFlag(QStringLiteral("https://a.example/s?flag=clash&token=t")),
              QStringLiteral("https://a.example/s?flag=clash&token=t"));
    // The scheme is completed before the flag is added, so a bare host comes out as a full URL.
    EXPECT_EQ(H::ensureVeskFlag(QStringLiteral("a.example/s")), QStringLiteral("https://a.example/s?flag=vesk"));
    // One value per name, in their order.
    EXPECT_EQ(H::ensureVeskFlag(QStringLiteral("https://a.example/s?a=1&b=2&a=3")),
              QStringLiteral("https://a.example/s?a=1&b=2&flag=vesk"));
    EXPECT_EQ(H::ensureVeskFlagAndWrap(QStringLiteral("https://a.example/s")),
              H::ensureVeskFlag(QStringLiteral("https://a.example/s")));
}

TEST(SubscriptionUrlHelper, MirrorsKeepPathAndQueryOnOtherOrigins)
{
    // The first origin is the URL's own and yields no copy, an origin's own path is dropped, one
    // without a scheme gets https, and one that cannot be parsed is skipped. The copies keep the
    // order of the origins.
    const QString url = QStringLiteral("https://sub.example/api/v1/client/subscribe?token=abc");
    EXPECT_EQ(H::mirrorOnOrigins(url, {QStringLiteral("https://sub.example"), QStringLiteral("http://b.example:8080"),
                                       QStringLiteral("c.example/ignored/path"), QStringLiteral("not a host://")}),
              (QStringList{QStringLiteral("http://b.example:8080/api/v1/client/subscribe?token=abc"),
                           QStringLiteral("https://c.example/api/v1/client/subscribe?token=abc")}));

    QStringList many;
    for (int i = 0; i < 10; ++i)
        many << QStringLiteral("https://m%1.example").arg(i);
    // Eleven origins go in and four copies come out, m0 to m3. The URL's own origin stands first
    // but does not use up one of the four places.
    const QStringList copies = H::mirrorOnOrigins(url, QStringList{QStringLiteral("https://sub.example")} + many);
    // Stops the test on a wrong count, since first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(copies.size(), 4);
    EXPECT_EQ(copies.first(), QStringLiteral("https://m0.example/api/v1/client/subscribe?token=abc"));
    EXPECT_EQ(copies.last(), QStringLiteral("https://m3.example/api/v1/client/subscribe?token=abc"));
    EXPECT_TRUE(H::mirrorOnOrigins(QString(), many).isEmpty());

    // A URL that writes out its scheme's default port is on the same origin as one that leaves it out.
    EXPECT_EQ(H::mirrorOnOrigins(QStringLiteral("https://sub.example:443/s?token=abc"),
                                 {QStringLiteral("https://sub.example"), QStringLiteral("http://b.example:80")}),
              QStringList{QStringLiteral("http://b.example/s?token=abc")});
}

TEST(SubscriptionUrlHelper, TokenFromUrl)
{
    // The token parameter wins over the path, as "q" does over a 20-character segment. Without it
    // the last path segment serves, provided it is long enough and in lowercase: 16 characters
    // pass, 15 do not, and neither do 16 with capitals.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"https://a.example/s?token=abc", QStringLiteral("abc")},
        {"https://a.example/s/0123456789abcdef0123?token=q", QStringLiteral("q")},
        {"https://a.example/s/0123456789abcdef", QStringLiteral("0123456789abcdef")},
        {"https://a.example/s/0123456789abcde", std::nullopt},
        {"https://a.example/s/0123456789ABCDEF", std::nullopt},
        // The last segment of a path that ends in a slash is empty.
        {"https://a.example/s/0123456789abcdef/", std::nullopt},
        {"https://a.example/s/0123456789abcdef?x=1", QStringLiteral("0123456789abcdef")},
        {"https://a.example/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[url, token] : cases)
        EXPECT_EQ(H::extractTokenFromUrl(QString::fromUtf8(url)), token) << url;
}

TEST(SubscriptionUrlHelper, EncryptedUrlByPathOnly)
{
    // The match ignores case but looks at the path alone, so "encrypt" as a query value does not
    // count.
    EXPECT_TRUE(H::isEncryptedSubscriptionUrl(QStringLiteral("https://a.example/api/EnCrYpT/sub")));
    EXPECT_FALSE(H::isEncryptedSubscriptionUrl(QStringLiteral("https://a.example/sub?mode=encrypt")));
    EXPECT_FALSE(H::isEncryptedSubscriptionUrl(QString()));
}

TEST(SubscriptionUrlHelper, TellsPayloadsFromConfigurations)
{
    // Set before the payload is built: encryptForClient uses the active key, and decryption
    // succeeds only with the same one.
    BoardDecryptHelper::setActiveKey(QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12"));
    const QString profile = subtest::sampleProfile();
    const QString payload = subtest::encryptForClient(profile);
    EXPECT_TRUE(H::looksVeskEncrypted(payload));
    // Blanks and line breaks around a payload, as a download may carry, do not hide it.
    EXPECT_TRUE(H::looksVeskEncrypted(QStringLiteral("  ") + payload + QStringLiteral("\r\n")));
    EXPECT_FALSE(H::looksVeskEncrypted(profile));
    EXPECT_FALSE(H::looksVeskEncrypted(QStringLiteral("abc def")));
    EXPECT_FALSE(H::looksVeskEncrypted(QStringLiteral("   ")));

    EXPECT_EQ(H::tryDecryptIfVesk(payload), profile);
    // Plain text passes through unchanged, so a caller can hand over either form without testing
    // it first.
    EXPECT_EQ(H::tryDecryptIfVesk(profile), profile);
    // Base64 that is no payload of ours comes back unchanged, for the download step to diagnose.
    const QString other = QString::fromLatin1(QByteArray("just some words, not a profile").toBase64());
    EXPECT_EQ(H::tryDecryptIfVesk(other), other);
    // The key is static and would leak into later tests. The checks above are EXPECTs, so a failed
    // one still reaches this line.
    BoardDecryptHelper::setActiveKey(BoardDecryptHelper::defaultKey());
}

TEST(SubscriptionUrlHelper, ShareLinkLists)
{
    const auto b64 = [](const char *text) { return QString::fromLatin1(QByteArray(text).toBase64()); };
    EXPECT_TRUE(H::looksLikeShareLinkList(b64("vmess://abc\ntrojan://pw@host:443#x\n")));
    // One recognised link is enough; the other lines may be anything.
    EXPECT_TRUE(H::looksLikeShareLinkList(b64("garbage\nhy2://x@y:1")));
    // Padding dropped and line breaks inside are fine.
    QString unpadded = b64("ss://YWVzLTEyOC1nY206cHc@1.2.3.4:8388#n").remove(u'=');
    unpadded.insert(8, QStringLiteral("\n"));
    EXPECT_TRUE(H::looksLikeShareLinkList(unpadded));
    // Valid base64 alone does not qualify: the decoded text has to contain a share link.
    EXPECT_FALSE(H::looksLikeShareLinkList(b64("proxies: none at all here")));
    EXPECT_FALSE(H::looksLikeShareLinkList(QStringLiteral("dm1lc3M6Ly94eHg=").left(15)));
    EXPECT_FALSE(H::looksLikeShareLinkList(QStringLiteral("not base64 at all!!")));
}

} // namespace
} // namespace vesk::account
