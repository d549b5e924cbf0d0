/*
 * Covers the reversible encoding that keeps subscription URLs from being readable in stored
 * profiles. Text is XORed with a repeating key and written as base64; decoding runs the same steps
 * backwards and returns its input when they do not work out. That fallback lets values stored in
 * plain form go through the same read path. The last test joins both directions to the profile
 * model through a codec installed for the whole process.
 */
#include "account/security/url_obfuscator.h"

#include "models/profile.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

const QByteArray obfuscationKey = QByteArrayLiteral("AbCdEfGhIjKlMnOpQrStUvWx");

TEST(UrlObfuscator, RoundTripsAnyText)
{
    for (const QString &text : {QStringLiteral("https://panel.example/api/v1/client/subscribe?token=abc123"),
                                QStringLiteral("订阅链接 https://例子.测试/路径?名=值 🚀"), QStringLiteral("x"),
                                QStringLiteral("a text longer than the key, so the key is repeated from its start")}) {
        const QString stored = obfuscateUrl(text, obfuscationKey);
        EXPECT_NE(stored, text);
        // The base64 alphabet has no colon, so a stored value cannot be mistaken for a URL with a
        // scheme, and such a URL does not decode as base64.
        EXPECT_FALSE(stored.contains(u':')) << stored.toStdString();
        EXPECT_EQ(deobfuscateUrl(stored, obfuscationKey), text);
    }
}

TEST(UrlObfuscator, StoredFormIsBase64OfTheXoredBytes)
{
    // "ab" XOR "AB" = 0x20 0x20, base64 "ICA=".
    EXPECT_EQ(obfuscateUrl(QStringLiteral("ab"), "AB"), QStringLiteral("ICA="));
    EXPECT_EQ(deobfuscateUrl(QStringLiteral("ICA="), "AB"), QStringLiteral("ab"));
}

// Failure at either stage, base64 or UTF-8, gives back the stored text itself and not an error or
// an empty string.
TEST(UrlObfuscator, WhatDoesNotDecodeIsReturnedUnchanged)
{
    struct Case {
        const char *name;
        QString stored;
    };
    const Case cases[] = {
        {"plain URL", QStringLiteral("https://sub.example.com/link?token=1")},
        {"not base64", QStringLiteral("%%%")},
        // Decodes as base64, but XORed with the key the bytes are not UTF-8.
        {"invalid UTF-8 after XOR", QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64())},
        {"non-Latin text", QStringLiteral("订阅")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deobfuscateUrl(c.stored, QByteArray(3, '\0')), c.stored);
    }
}

TEST(UrlObfuscator, EmptyAndNonTextValues)
{
    EXPECT_EQ(obfuscateUrl(QString(), obfuscationKey), QString());
    EXPECT_EQ(deobfuscateUrl(QString(), obfuscationKey), QString());
    // JSON values that are not strings decode to an empty string; a JSON string is decoded like a
    // QString.
    EXPECT_EQ(deobfuscateUrl(Json(42), obfuscationKey), QString());
    EXPECT_EQ(deobfuscateUrl(Json(nullptr), obfuscationKey), QString());
    EXPECT_EQ(
        deobfuscateUrl(Json(obfuscateUrl(QStringLiteral("https://a/b"), obfuscationKey).toStdString()), obfuscationKey),
        QStringLiteral("https://a/b"));
    // The OrNull forms keep a missing value missing, so it stays distinct from an empty one.
    EXPECT_EQ(obfuscateUrlOrNull(std::nullopt, obfuscationKey), std::nullopt);
    EXPECT_EQ(deobfuscateUrlOrNull(std::nullopt, obfuscationKey), std::nullopt);
    EXPECT_EQ(deobfuscateUrlOrNull(obfuscateUrlOrNull(QStringLiteral("tok"), obfuscationKey), obfuscationKey),
              QStringLiteral("tok"));
}

// A wrong key raises no error: the caller gets garbled text, or the stored form if the bytes are
// not UTF-8.
TEST(UrlObfuscator, AnotherKeyDoesNotGiveTheText)
{
    const QString stored = obfuscateUrl(QStringLiteral("https://sub.example.com/s?token=secret"), obfuscationKey);
    EXPECT_NE(deobfuscateUrl(stored, QByteArrayLiteral("ZZZZZZZZZZZZZZZZZZZZZZZZ")),
              QStringLiteral("https://sub.example.com/s?token=secret"));
}

TEST(UrlObfuscator, InstalledCodecKeepsProfileUrlsOutOfStoredJson)
{
    // Must come before toJson, which encodes the URL through the installed codec; fromJson decodes
    // it the same way.
    installProfileUrlCodec();
    const QString url = QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=secret");
    const models::Profile profile = models::Profile::normal(url, 1000);
    const Json stored = profile.toJson();
    EXPECT_EQ(json::dumpString(stored).indexOf(QStringLiteral("secret")), -1);
    const auto back = models::Profile::fromJson(stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->url, url);
    // A profile stored before the codec existed still reads.
    Json legacy = stored;
    legacy["url"] = url.toStdString();
    EXPECT_EQ(models::Profile::fromJson(legacy)->url, url);
    // The codec is global, so it is cleared here to keep later tests in the same process from
    // seeing it.
    models::setProfileUrlCodec({});
}

} // namespace
} // namespace vesk::account
