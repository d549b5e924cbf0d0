/*
 * Checks the allow-list that decides which URLs may be used: how the suffix list is parsed, how a
 * host is taken out of a URL text, and how host and suffix are compared. The suffix list is static
 * state of DomainWhitelist, so a test that sets it depends on the fixture to empty it again.
 */
#include "account/config/domain_whitelist.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

class DomainWhitelistTest : public ::testing::Test {
protected:
    // An empty list switches the filter off, so suffixes set by one test cannot reject URLs in the
    // next.
    void TearDown() override { DomainWhitelist::overrideSuffixes({}); }
};

TEST_F(DomainWhitelistTest, DisabledPassesEverything)
{
    DomainWhitelist::overrideSuffixes({});
    EXPECT_FALSE(DomainWhitelist::enabled());
    EXPECT_EQ(DomainWhitelist::filter({"https://evil.example", "nothing"}),
              (QStringList{"https://evil.example", "nothing"}));
    EXPECT_TRUE(DomainWhitelist::isAllowed(""));
}

TEST_F(DomainWhitelistTest, SuffixesAreNormalised)
{
    // Duplicates are found after trimming and lower-casing: " Panel.Example " and "panel.example"
    // become one entry. The empty item between the two commas is dropped, and the order of first
    // appearance stays.
    EXPECT_EQ(DomainWhitelist::parseSuffixes(" Panel.Example ,,panel.example, other.example"),
              (QStringList{"panel.example", "other.example"}));
}

TEST_F(DomainWhitelistTest, MatchesTheSuffixAndItsSubdomainsOnly)
{
    DomainWhitelist::overrideSuffixes({"panel.example"});
    // A suffix matches only at a dot: a.b.panel.example passes, while evilpanel.example merely
    // ends in the same letters. The address with a backslash is refused although panel.example
    // follows its @.
    struct Case {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://panel.example", true},
        {"https://a.b.panel.example:8443/x?y#z", true},
        {"https://user:pw@API.Panel.Example./", true},
        {"https://evilpanel.example", false},
        {"https://panel.example.evil.net", false},
        {"https://1.2.3.4", false},
        {"https://[::1]:443/", false},
        {"panel.example:8080", true},
        {"https://evil.net\\@panel.example/", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DomainWhitelist::isAllowed(c.url), c.allowed) << c.url;
    EXPECT_EQ(DomainWhitelist::filter({"https://x.panel.example", "https://evil.example"}),
              QStringList{"https://x.panel.example"});
}

TEST_F(DomainWhitelistTest, HostExtraction)
{
    // Credentials, port, trailing dot and IPv6 brackets are stripped. An unclosed bracket gives no
    // host, while bare fe80::1 is kept whole instead of being split at a colon into host and port.
    struct Case {
        const char *text;
        std::optional<QString> host;
    } cases[] = {
        {"https://u:p@Host.Example.:8443/p?q#f", QString("host.example")},
        {"host.example:80", QString("host.example")},
        {"https://[2001:DB8::1]:443/", QString("2001:db8::1")},
        {"[2001:db8::1", std::nullopt},
        {"https://a\\b@host.example", std::nullopt},
        {"  ", std::nullopt},
        {"https:///path", std::nullopt},
        {"fe80::1", QString("fe80::1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DomainWhitelist::hostOf(c.text), c.host) << c.text;
    EXPECT_FALSE(DomainWhitelist::hostMatches("10.0.0.1", {"0.1"}));
}

} // namespace
} // namespace vesk::account
