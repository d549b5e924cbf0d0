/*
 * Checks the parsing of SOCKS5 proxy addresses by tables of input and expected result. Text that
 * is not such an address gives nullopt. The variant that insists on a port has to agree with the
 * plain parser on what it accepts, and the port text is turned into a number in a separate step
 * with its own range check.
 */
#include "common/socks5_url.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

TEST(Socks5UrlTest, ReadsEveryAcceptedForm)
{
    struct Case {
        QString url;
        std::optional<Socks5Url> expected;
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // Spaces around the address are dropped and the scheme ignores case; only socks5h sets the
    // last field. User information without a colon is ignored, but ":@" gives an empty user and
    // password, which is not the same as none.
    const std::vector<Case> cases = {
        {s("socks5://127.0.0.1:1080"), Socks5Url{s("127.0.0.1"), s("1080"), {}, {}, false}},
        {s(" SOCKS5H://[2001:db8::1]:9050 "), Socks5Url{s("2001:db8::1"), s("9050"), {}, {}, true}},
        {s("socks5://h"), Socks5Url{s("h"), s("1080"), {}, {}, false}},
        // The password may itself hold "@" and ":"; only the last "@" ends the user information.
        {s("socks5://us%40er:p@ss:w@proxy.example:7"),
         Socks5Url{s("proxy.example"), s("7"), s("us@er"), s("p@ss:w"), false}},
        {s("socks5h://%E7%94%A8%E6%88%B7:%20x%25@[::1]:1"), Socks5Url{s("::1"), s("1"), s("用户"), s(" x%"), true}},
        {s("socks5://nocolon@h:2"), Socks5Url{s("h"), s("2"), {}, {}, false}},
        {s("socks5://:@h:2"), Socks5Url{s("h"), s("2"), s(""), s(""), false}},
        {s("http://127.0.0.1:8080"), std::nullopt},
        {s("socks4://127.0.0.1:1080"), std::nullopt},
        {s("socks5:/127.0.0.1:1080"), std::nullopt},
        {s(""), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseSocks5Url(c.url), c.expected) << c.url.toStdString();
    }
}

// The same reading, but an address without its port gives nothing instead of 1080.
TEST(Socks5UrlTest, WithPortRefusesAnAddressWithoutOne)
{
    // The colons in u:p:x@h belong to the user information and must not be taken for the start of
    // a port.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("socks5://u:p@h:9"), true},  {QStringLiteral("socks5h://[::1]:9"), true},
        {QStringLiteral("socks5://u:p@h"), false},   {QStringLiteral("socks5://[::1]"), false},
        {QStringLiteral("socks5://u:p:x@h"), false}, {QStringLiteral("http://h:9"), false},
    };
    for (const auto &[url, accepted] : cases) {
        const auto parsed = parseSocks5UrlWithPort(url);
        EXPECT_EQ(parsed.has_value(), accepted) << url.toStdString();
        if (parsed) {
            EXPECT_EQ(parsed, parseSocks5Url(url)) << url.toStdString();
        }
    }
}

TEST(Socks5UrlTest, PortNumberOnlyForWholeNumbersInRange)
{
    // The whole text must be a number from 1 to 65535: 65536 must not wrap to 0 in 16 bits, and
    // 1080/x must not pass for its leading digits.
    const std::vector<std::pair<QString, std::optional<quint16>>> cases = {
        {QStringLiteral("1"), quint16{1}},        {QStringLiteral("65535"), quint16{65535}},
        {QStringLiteral("0"), std::nullopt},      {QStringLiteral("65536"), std::nullopt},
        {QStringLiteral("1080/x"), std::nullopt}, {QStringLiteral(""), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
    };
    for (const auto &[port, expected] : cases) {
        Socks5Url url;
        url.port = port;
        EXPECT_EQ(url.portNumber(), expected) << port.toStdString();
    }
}

} // namespace
} // namespace vesk
