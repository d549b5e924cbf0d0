/*
 * Checks which parts of a SetupParams change its configuration fingerprint, and the exact text
 * that is hashed. The tests build their input through one helper, then compare the fingerprint of
 * a base configuration with that of a variant differing in one respect. The last two go below that
 * level: one checks the key order of the canonical JSON, the other rebuilds the hash by hand from
 * that canonical form.
 */
#include "core/config_fingerprint.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using vesk::configFingerprint;
using vesk::Json;
using vesk::models::SetupParams;

namespace {

// Fields other than the configuration and the IPv6 flag stay as SetupParams constructs them, so
// two results differ only by these arguments.
SetupParams params(Json config, bool ipv6 = false)
{
    SetupParams p;
    p.config = std::move(config);
    p.ipv6Intent = ipv6;
    return p;
}

} // namespace

TEST(ConfigFingerprint, KeyOrderNeverMattersListOrderDoes)
{
    const Json a = Json::parse(
        R"({"mode":"rule","dns":{"enable":true,"nameserver":["a","b"]},"proxies":[{"name":"x","port":1}]})");
    const Json reordered = Json::parse(
        R"({"proxies":[{"port":1,"name":"x"}],"dns":{"nameserver":["a","b"],"enable":true},"mode":"rule"})");
    const Json swappedList = Json::parse(
        R"({"mode":"rule","dns":{"enable":true,"nameserver":["b","a"]},"proxies":[{"name":"x","port":1}]})");
    const QString base = configFingerprint(params(a));
    // A SHA-256 digest is 32 bytes, hence 64 lower-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(base).hasMatch());
    EXPECT_EQ(configFingerprint(params(reordered)), base);
    EXPECT_NE(configFingerprint(params(swappedList)), base);
}

TEST(ConfigFingerprint, TunRequestAndIpv6IntentCountTheSelectionDoesNot)
{
    const Json off = Json::parse(R"({"tun":{"enable":false},"proxies":[]})");
    const Json on = Json::parse(R"({"tun":{"enable":true},"proxies":[]})");
    const QString base = configFingerprint(params(off));
    EXPECT_NE(configFingerprint(params(on)), base);
    // The configuration is the same as for the base, so only the flag can cause the difference.
    EXPECT_NE(configFingerprint(params(off, true)), base);
    SetupParams withSelection = params(off);
    withSelection.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
    withSelection.testUrl = QStringLiteral("http://example.com");
    EXPECT_EQ(configFingerprint(withSelection), base);
}

TEST(ConfigFingerprint, KeysSortByUtf16CodeUnits)
{
    // U+1F600 sorts after U+FF21 in UTF-8 bytes but before it in UTF-16 code units (a surrogate pair).
    const Json value = Json::parse("{\"\xEF\xBC\xA1\":2,\"\xF0\x9F\x98\x80\":1}");
    // The emoji's first code unit is 0xD83D, below 0xFF21. It was also written second, so neither
    // insertion order nor byte order would put it first.
    EXPECT_EQ(vesk::canonicalJson(value).begin().key(), "\xF0\x9F\x98\x80");
}

// The fingerprint is the SHA-256 of the canonical form of {"config", "tun", "ipv6"}, whichever way it is built: the
// same text for the same configuration as in earlier versions.
TEST(ConfigFingerprint, IsTheHashOfTheCanonicalTriple)
{
    const Json config = Json::parse(
        R"({"tun":{"stack":"mixed","enable":true},"mode":"rule","proxies":[{"port":1,"name":"x"}],"ipv6":false})");
    for (const bool ipv6 : {false, true}) {
        // The outer "tun" repeats the configuration's tun.enable, so the two must be changed
        // together. The outer "ipv6" follows the flag, while the configuration's own "ipv6" stays
        // false in both rounds.
        const Json triple{{"config", config}, {"tun", true}, {"ipv6", ipv6}};
        const QByteArray text = vesk::json::dump(vesk::canonicalJson(triple));
        EXPECT_EQ(configFingerprint(params(config, ipv6)),
                  QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
    }
}
