/*
 * Checks how a profile's JSON map becomes the configuration a core is launched with: unique node
 * names, a locked-down controller, and the TUN, DNS and sniffer blocks. The build function takes
 * the map, the controller port, the secret, a flag for TUN and a flag for running through the
 * helper, and returns a new map. The renaming step can also be called alone, and then it edits the
 * map it is given. The tests share no state and need neither a core nor an event loop.
 */
#include "core/mihomo_config_builder.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using vesk::Json;
using vesk::MihomoConfigBuilder;

namespace {

Json namedNode(const std::string &name)
{
    return Json{{"name", name}, {"type", "ss"}};
}

// Reads both shapes found in a configuration: node maps, which give their "name", and the plain
// strings a group lists. A map must have a string "name", since nothing here handles one without
// it.
std::vector<std::string> names(const Json &list)
{
    std::vector<std::string> out;
    for (const Json &item : list) {
        out.push_back(item.is_object() ? item["name"].get<std::string>() : item.get<std::string>());
    }
    return out;
}

} // namespace

TEST(MihomoConfigBuilder, RepeatedNodeNamesGetFreeSuffixesAndGroupsListEveryBearer)
{
    // The fourth node already bears "HK (2)", so the second "HK" must skip that suffix although
    // its owner comes later in the list. It becomes "HK (3)" and the third becomes "HK (4)".
    Json config{{"proxies", Json::array({namedNode("HK"), namedNode("HK"), namedNode("HK"), namedNode("HK (2)")})},
                {"proxy-groups", Json::array({Json{{"name", "A"}, {"proxies", Json::array({"HK", "DIRECT"})}},
                                              Json{{"name", "B"}, {"proxies", Json::array({"HK", "HK (3)"})}},
                                              Json{{"name", "C"}, {"use", Json::array({"p"})}}})}};
    const Json built = MihomoConfigBuilder::build(config, 9090, "s", false, false);
    EXPECT_EQ(names(built["proxies"]), (std::vector<std::string>{"HK", "HK (3)", "HK (4)", "HK (2)"}));
    // One "HK" in a group stands for every node that bore the name, so it grows into three entries
    // at its own place, ahead of "DIRECT".
    EXPECT_EQ(names(built["proxy-groups"][0]["proxies"]),
              (std::vector<std::string>{"HK", "HK (3)", "HK (4)", "DIRECT"}));
    // Group B named "HK (3)" itself, and the expansion of "HK" yields that name too; it must be
    // listed once, not twice.
    EXPECT_EQ(names(built["proxy-groups"][1]["proxies"]), (std::vector<std::string>{"HK", "HK (3)", "HK (4)"}));
    // A group that only has "use" must not gain a "proxies" list.
    EXPECT_FALSE(built["proxy-groups"][2].contains("proxies"));
    // The caller's map is left alone.
    EXPECT_EQ(names(config["proxies"]), (std::vector<std::string>{"HK", "HK", "HK", "HK (2)"}));
}

TEST(MihomoConfigBuilder, GroupNamesCountAsTakenButTheFirstBearerKeepsItsName)
{
    // The group holds "X (2)", so the second node moves on to "X (3)". The string and the node
    // with a numeric name check that malformed entries do not stop the renaming of the others.
    Json config{{"proxies", Json::array({namedNode("X"), namedNode("X"), "not a map", Json{{"name", 3}}})},
                {"proxy-groups", Json::array({Json{{"name", "X (2)"}, {"proxies", Json::array({"X"})}}})}};
    // Works in place, so the checks below read the same map that was passed in.
    MihomoConfigBuilder::uniqueProxyNames(config);
    EXPECT_EQ(config["proxies"][0]["name"], "X");
    EXPECT_EQ(config["proxies"][1]["name"], "X (3)");
    EXPECT_EQ(config["proxies"][2], "not a map");
    EXPECT_EQ(config["proxy-groups"][0]["proxies"], Json::array({"X", "X (3)"}));
}

TEST(MihomoConfigBuilder, ControllerIsLoopbackWithTheGivenSecretWhateverTheProfileSays)
{
    // The profile asks for a controller on all interfaces with an empty secret, and both must be
    // overridden. "allow-lan" concerns the proxy ports, not the controller, and is kept.
    const Json config{{"external-controller", "0.0.0.0:9090"}, {"secret", ""}, {"allow-lan", true}};
    const Json built = MihomoConfigBuilder::build(config, 40123, "abc", false, false);
    EXPECT_EQ(built["external-controller"], "127.0.0.1:40123");
    EXPECT_EQ(built["secret"], "abc");
    EXPECT_EQ(built["allow-lan"], true);
}

TEST(MihomoConfigBuilder, NoOtherWayIntoTheControllerSurvives)
{
    const Json config = Json::parse(R"({
        "external-controller-tls": "0.0.0.0:9443",
        "external-controller-unix": "/tmp/core.sock",
        "external-controller-pipe": "\\\\.\\pipe\\core",
        "external-controller-cors": {"allow-origins": ["*"]},
        "external-doh-server": "/dns-query",
        "mixed-port": 7890})");
    // Both flags flip together, so the keys must be gone for a direct launch without TUN as well
    // as for a helper launch with it.
    for (const bool tun : {false, true}) {
        const Json built = MihomoConfigBuilder::build(config, 40123, "abc", tun, tun);
        for (const char *key : {"external-controller-tls", "external-controller-unix", "external-controller-pipe",
                                "external-controller-cors", "external-doh-server"}) {
            EXPECT_FALSE(built.contains(key)) << key << " tun=" << tun;
        }
        EXPECT_EQ(built["external-controller"], "127.0.0.1:40123");
        // An ordinary port setting survives, which shows that the removal is limited to the
        // controller's keys.
        EXPECT_EQ(built["mixed-port"], 7890);
    }
}

TEST(MihomoConfigBuilder, TunBlockPerLaunchFlags)
{
    // The stack differs from the default "gvisor" and the hijack list is empty but present, so a
    // default that overwrites a given value would show up below.
    const Json tunOn{{"enable", true}, {"stack", "system"}, {"dns-hijack", Json::array()}};
    // TUN off, run directly: only "enable" changes, no defaults.
    Json built = MihomoConfigBuilder::build(Json{{"tun", tunOn}}, 1, "s", false, false);
    EXPECT_EQ(built["tun"], (Json{{"enable", false}, {"stack", "system"}, {"dns-hijack", Json::array()}}));
    // With TUN off, missing "dns" and "sniffer" blocks are not created.
    EXPECT_FALSE(built.contains("dns"));
    EXPECT_FALSE(built.contains("sniffer"));
    // TUN off through the helper: a complete block, still off; an empty dns-hijack counts as present.
    built = MihomoConfigBuilder::build(Json{{"tun", tunOn}}, 1, "s", false, true);
    EXPECT_EQ(built["tun"], (Json{{"enable", false},
                                  {"stack", "system"},
                                  {"dns-hijack", Json::array()},
                                  {"auto-route", true},
                                  {"auto-detect-interface", true}}));
    // TUN on with an empty configuration: every default.
    built = MihomoConfigBuilder::build(Json::object(), 1, "s", true, false);
    EXPECT_EQ(built["tun"], (Json{{"enable", true},
                                  {"stack", "gvisor"},
                                  {"auto-route", true},
                                  {"auto-detect-interface", true},
                                  {"dns-hijack", Json::array({"any:53"})}}));
    EXPECT_EQ(built["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(built["dns"]["default-nameserver"], built["dns"]["proxy-server-nameserver"]);
    EXPECT_EQ(built["dns"]["default-nameserver"].size(), 2u);
    EXPECT_EQ(built["sniffer"]["sniff"]["TLS"]["ports"], Json::array({443, 8443}));
}

TEST(MihomoConfigBuilder, EmptyNameServerListsAreFilledAndGivenOnesKept)
{
    // The "dns" block exists, so its empty list is filled even though TUN is off; the list with
    // one address must not gain the defaults.
    const Json config{{"dns", Json{{"default-nameserver", Json::array()}, {"proxy-server-nameserver", {"1.2.3.4"}}}}};
    const Json built = MihomoConfigBuilder::build(config, 1, "s", false, false);
    EXPECT_EQ(built["dns"]["default-nameserver"].size(), 2u);
    EXPECT_EQ(built["dns"]["proxy-server-nameserver"], Json::array({"1.2.3.4"}));
}

TEST(MihomoConfigBuilder, SecretsAreFreshTwentyFourAlphanumerics)
{
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{24}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString secret = MihomoConfigBuilder::randomSecret();
        ASSERT_TRUE(shape.match(secret).hasMatch()) << secret.toStdString();
        seen.insert(secret);
    }
    // With 62 possible characters at 24 places a chance repeat among 200 draws is practically
    // impossible, so a smaller set means the generator repeats itself.
    EXPECT_EQ(seen.size(), 200);
}
