/*
 * Pins down small shared helpers: which outbound names count as pseudo outbounds, which delay
 * limit a proxy type gets, and how text is XORed with a key and carried as Base64. The single
 * decoder throws on bad input, whereas the list decoder built for URLs drops bad entries and
 * carries on. The tests share no state and need no order.
 */
#include "common/constant.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Constant, PseudoOutboundsAndDelayTimeouts)
{
    EXPECT_TRUE(isPseudoOutbound(QStringLiteral("direct")));
    EXPECT_TRUE(isPseudoOutbound(QStringLiteral("Reject-Drop")));
    EXPECT_TRUE(isPseudoOutbound(QStringLiteral("PASS")));
    // Case is ignored but the whole name must match, so a name that merely starts with DIRECT is
    // not a pseudo outbound.
    EXPECT_FALSE(isPseudoOutbound(QStringLiteral("DIRECT-HK")));
    EXPECT_FALSE(isPseudoOutbound(QString()));

    EXPECT_EQ(delayTimeoutForType(QStringLiteral("hysteria2")), 12000);
    EXPECT_EQ(delayTimeoutForType(QStringLiteral("Tuic")), 12000);
    EXPECT_EQ(delayTimeoutForType(QStringLiteral("vmess")), 5000);

    EXPECT_EQ(schemeFromAppNameEn(), QStringLiteral("vesk"));
    EXPECT_EQ(appHelperService(), QStringLiteral("veskHelperService"));
}

TEST(Constant, DeobfuscateRoundTripAndErrors)
{
    // The URL is longer than this 18-byte key, and its ä takes two bytes in UTF-8, so the round
    // trip covers more than one key length and more than ASCII.
    const QByteArray key("0123456789abcdefgh");
    const QString url = QStringLiteral("https://cfg.example.org/ä/config.json");
    EXPECT_EQ(xorBase64Deobfuscate(xorBase64Obfuscate(url, key), key), url);

    EXPECT_THROW(xorBase64Deobfuscate(QStringLiteral("@@not base64@@"), key), FormatException);
    // Bytes that XOR into invalid UTF-8.
    const QString badUtf8 = QString::fromLatin1(QByteArray("\xff\xfe").toBase64());
    // Key 0x01 turns ff fe into fe ff, and neither byte can occur in UTF-8.
    EXPECT_THROW(xorBase64Deobfuscate(badUtf8, QByteArray("\x01")), FormatException);
    EXPECT_THROW(xorBase64Deobfuscate(xorBase64Obfuscate(url, key), QByteArray()), FormatException);
    // Encoding without a key is refused too, the empty text included.
    EXPECT_THROW(xorBase64Obfuscate(url, QByteArray()), FormatException);
    EXPECT_THROW(xorBase64Obfuscate(QString(), QByteArray()), FormatException);
}

TEST(Constant, OssListSkipsPlaceholderJunkAndRepeats)
{
    const QByteArray key("0123456789abcdefgh");
    const QString a = xorBase64Obfuscate(QStringLiteral("https://a.example/c.json"), key);
    const QString b = xorBase64Obfuscate(QStringLiteral("https://b.example/c.json"), key);
    const QString notUrl = xorBase64Obfuscate(QStringLiteral("just words"), key);
    const QStringList entries{
        QStringLiteral("REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL"), QString(), a, notUrl, QStringLiteral("!!"), b, a};
    // Seven entries give two URLs: the placeholder, the empty text, the decoded non-URL and the
    // malformed "!!" are skipped, and the second a is a repeat. First appearance sets the order.
    EXPECT_EQ(deobfuscateOssUrls(entries, key),
              (QStringList{QStringLiteral("https://a.example/c.json"), QStringLiteral("https://b.example/c.json")}));
    EXPECT_TRUE(deobfuscateOssUrls({QStringLiteral("REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL")}, key).isEmpty());
    // The default build holds only the placeholder.
    EXPECT_TRUE(deobfuscateOssUrls().isEmpty());
}

} // namespace
} // namespace vesk
