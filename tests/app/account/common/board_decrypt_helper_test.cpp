/*
 * Checks how an encrypted subscription profile is turned back into text, how failures are
 * reported, and how the subscription usage header is picked from a reply. Payloads are made here
 * by running the helper's own XOR step over base64 text, then decrypted and compared with the
 * profile they came from. The active key is state shared by the whole process, so the test that
 * changes it puts the old one back.
 */
#include "account/common/board_decrypt_helper.h"
#include "account/config/remote_config_manager.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

const QString helperKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12");
// Carries the port, proxies and rules keys, so it passes the plausibility check that follows
// decryption.
const QString plainProfile =
    QStringLiteral("port: 7890\nproxies:\n  - name: hk\n    type: ss\nrules:\n  - MATCH,DIRECT\n");

// What the panel's script produces: base64(XOR(base64(utf8(text)), key)).
QString encrypt(const QString &text, const QString &k)
{
    const QByteArray inner = text.toUtf8().toBase64();
    // XOR with the same key undoes itself, so the decrypting function serves to encrypt as well.
    // The outer base64 turns the resulting bytes into plain ASCII, which a QString holds without
    // loss.
    return QString::fromLatin1(BoardDecryptHelper::xorDecrypt(inner, k).toBase64());
}

TEST(BoardDecryptHelper, RoundTripAndSurroundingWhitespace)
{
    const QString payload = encrypt(plainProfile, helperKey);
    // The second form has leading spaces and a trailing newline, which must not reach the base64
    // decoder as payload.
    for (const QString &p : {payload, QStringLiteral("  ") + payload + QStringLiteral("\n")}) {
        const DecryptResult r = BoardDecryptHelper::smartDecrypt(p, helperKey);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.content, plainProfile);
        EXPECT_EQ(r.keyUsed, helperKey);
        EXPECT_EQ(r.message, QStringLiteral("解密成功"));
    }
    // A profile that was itself base64-encoded once more is unwrapped.
    const QString doubled = encrypt(QString::fromLatin1(plainProfile.toUtf8().toBase64()), helperKey);
    EXPECT_EQ(BoardDecryptHelper::decryptVUzuzi(doubled, helperKey), plainProfile);
}

TEST(BoardDecryptHelper, FailuresGiveMismatchMessage)
{
    const QString payload = encrypt(plainProfile, helperKey);
    // Same length, with only the first four of 24 characters replaced. Most bytes therefore still
    // decrypt correctly, and the result must be refused all the same.
    const DecryptResult wrong = BoardDecryptHelper::smartDecrypt(payload, QStringLiteral("ZZZZ") + helperKey.mid(4));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.message, BoardDecryptHelper::mismatchMessage);
    EXPECT_TRUE(wrong.content.isEmpty());
    EXPECT_EQ(wrong.keyUsed, std::nullopt);

    // Decrypts fine but is not a configuration.
    const DecryptResult prose =
        BoardDecryptHelper::smartDecrypt(encrypt(QStringLiteral("hello world"), helperKey), helperKey);
    EXPECT_FALSE(prose.success);
    EXPECT_EQ(prose.message, BoardDecryptHelper::mismatchMessage);

    // decryptVUzuzi returns a bare string, so its failures show as a text prefix; smartDecrypt
    // reports them in a result with a flag.
    EXPECT_TRUE(
        BoardDecryptHelper::decryptVUzuzi(QStringLiteral("%%%"), helperKey).startsWith(QStringLiteral("解密失败: ")));
    EXPECT_TRUE(BoardDecryptHelper::decryptVUzuzi(payload, QString()).startsWith(QStringLiteral("解密失败: ")));
    // An empty key has a message of its own, apart from the one for a key that does not match.
    EXPECT_EQ(BoardDecryptHelper::smartDecrypt(payload, QString()).message, QStringLiteral("解密密钥为空"));
}

TEST(BoardDecryptHelper, XorRepeatsKeyAndActiveKeySwitches)
{
    // The length is given because the first byte is zero; without it the literal would be read as
    // an empty string.
    const QByteArray data("\x00\x01\x02\x03\x04", 5);
    // 'A' is 0x41, so XOR with 0 to 4 gives 0x41, 0x40, 0x43, 0x42 and 0x45, which spell A@CBE.
    EXPECT_EQ(BoardDecryptHelper::xorDecrypt(data, QStringLiteral("A")), QByteArray("A@CBE"));
    EXPECT_EQ(BoardDecryptHelper::xorDecrypt(data, QStringLiteral("AB")).size(), 5);
    // With a key of two characters, index 2 is back at the first one.
    EXPECT_EQ(BoardDecryptHelper::xorDecrypt(data, QStringLiteral("AB"))[2], 'A' ^ 2);

    const QString before = BoardDecryptHelper::activeKey();
    BoardDecryptHelper::setActiveKey(helperKey);
    // An EXPECT, not an ASSERT, so that a failure still reaches the line that restores the key.
    EXPECT_TRUE(BoardDecryptHelper::smartDecryptWithXorKey(encrypt(plainProfile, helperKey)).success);
    BoardDecryptHelper::setActiveKey(before);
}

// Subscriptions and the remote configuration share one key; without one in the build, both use the placeholder.
TEST(BoardDecryptHelper, SubscriptionsUseTheRemoteConfigurationsKey)
{
    EXPECT_EQ(BoardDecryptHelper::defaultKey(), defaultXorKey());
    EXPECT_FALSE(BoardDecryptHelper::defaultKey().isEmpty());
    EXPECT_TRUE(
        BoardDecryptHelper::smartDecrypt(encrypt(plainProfile, defaultXorKey()), BoardDecryptHelper::defaultKey())
            .success);
}

TEST(BoardDecryptHelper, PlausibilityCheck)
{
    EXPECT_TRUE(BoardDecryptHelper::isValidClashConfig(QStringLiteral("  proxies:\n")));
    EXPECT_TRUE(BoardDecryptHelper::isValidClashConfig(QStringLiteral("x\n - DOMAIN-SUFFIX,a.com,DIRECT")));
    EXPECT_TRUE(BoardDecryptHelper::isValidClashConfig(QStringLiteral("mixed-port: 1")));
    // Looks like key and value, but has none of the marks accepted above: a proxies key, a port
    // key or a rule line.
    EXPECT_FALSE(BoardDecryptHelper::isValidClashConfig(QStringLiteral("just: text\nmore")));
}

TEST(BoardDecryptHelper, TextFormMasksKey)
{
    const DecryptResult r = BoardDecryptHelper::smartDecrypt(encrypt(plainProfile, helperKey), helperKey);
    EXPECT_FALSE(r.toString().contains(helperKey));
    EXPECT_FALSE(r.toString().contains(QStringLiteral("proxies")));
    EXPECT_EQ(r.toString(), QStringLiteral("DecryptResult(success: true, keyUsed: ****, message: 解密成功)"));
    // A result without a key prints null, which keeps it apart from the masked form of a key that
    // was used.
    EXPECT_EQ(DecryptResult{}.toString(), QStringLiteral("DecryptResult(success: false, keyUsed: null, message: )"));
}

TEST(SubscriptionUserinfo, ExactThenPrefixedVariant)
{
    using H = QList<QPair<QByteArray, QByteArray>>;
    const QByteArray usage("upload=1; download=2; total=3; expire=4");
    EXPECT_EQ(readSubscriptionUserinfoIo(H{{"Subscription-Userinfo", usage}}), QString::fromLatin1(usage));
    EXPECT_EQ(readSubscriptionUserinfoIo(H{{"x-subscription-userinfo", usage}}), QString::fromLatin1(usage));
    // A blank value under the exact name does not count as found, so the prefixed header is used
    // instead. Names are matched whatever their case.
    EXPECT_EQ(readSubscriptionUserinfoIo(H{{"subscription-userinfo", "  "}, {"X-Subscription-Userinfo", usage}}),
              QString::fromLatin1(usage));
    EXPECT_EQ(readSubscriptionUserinfoIo(H{{"content-type", "text/plain"}}), std::nullopt);
    EXPECT_EQ(readSubscriptionUserinfoIo(H{{"subscription-userinfo", ""}}), std::nullopt);
}

} // namespace
} // namespace vesk::account
