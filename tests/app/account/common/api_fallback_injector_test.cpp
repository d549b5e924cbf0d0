/*
 * Tests how a fallback node is put into a core configuration together with a local SOCKS listener
 * that leads to it, and which nodes count as usable. The injection tests start from sampleProfile
 * and look at the same Json afterwards, since apply edits it in place and its bool tells whether
 * the node went in. Tables cover the refusals, the decision to regenerate and the node checks. One
 * test hands the result to a core program for its own check.
 */
#include "account/common/api_fallback_injector.h"
#include "account/features/proxy_chain/proxy_chain_checks.h"

#include "common/core_executable.h"
#include "common/yaml_to_json.h"
#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace vesk::account {
namespace {

const InboundCredentials credentials{QStringLiteral("0123456789ab"),
                                     QStringLiteral("0123456789abcdef0123456789abcdef")};
const QString nodeYaml = QStringLiteral("{name: api-node, type: trojan, server: api.example.com, port: 443, "
                                        "password: secret, sni: api.example.com}");

// The three groups differ in how they get their members: all proxies without a filter, all proxies
// with a filter of its own, and a list of names. There is no listeners key, so the injector has to
// create that list, and mixed-port leaves 28910 free.
Json sampleProfile()
{
    return YamlToJson::parseAndConvert(R"(
mixed-port: 7890
proxies:
  - {name: HK, type: ss, server: hk.example.com, port: 8388, cipher: aes-128-gcm, password: p}
  - {name: JP, type: ss, server: jp.example.com, port: 8388, cipher: aes-128-gcm, password: p}
proxy-groups:
  - {name: Auto, type: url-test, include-all: true, url: "https://www.gstatic.com/generate_204", interval: 300}
  - {name: Filtered, type: select, include-all-proxies: true, exclude-filter: "^HK$"}
  - {name: Proxy, type: select, proxies: [Auto, HK, JP]}
rules:
  - MATCH,Proxy
)");
}

// Entries that are not maps are skipped, and one without a name compares as null. A missing list
// counts 0, because operator[] on the config makes a null, which has no elements.
int count(const Json &list, const char *name)
{
    int n = 0;
    for (const Json &e : list)
        n += e.is_object() && e.value("name", Json()) == name;
    return n;
}

TEST(ApiFallbackInjector, InjectsNodeListenerAndExclusions)
{
    CoreApiFallbackInjector injector;
    Json config = sampleProfile();
    ASSERT_TRUE(injector.apply(config, nodeYaml, credentials));
    const Json &node = config["proxies"].back();
    // The node's own name, "api-node", gives way to the fixed one that the listener's proxy field
    // and the filters refer to.
    EXPECT_EQ(node["name"], "__vesk_api_fallback__");
    EXPECT_EQ(node["server"], "api.example.com");
    EXPECT_EQ(config["listeners"].back(),
              Json::parse(R"({"name":"__vesk_api_inbound__","type":"socks","port":28910,"listen":"127.0.0.1",
                "proxy":"__vesk_api_fallback__","users":[{"username":"0123456789ab",
                "password":"0123456789abcdef0123456789abcdef"}]})"));
    // A group that takes in every proxy would pick up the injected node as well, so the pattern
    // keeps it out. An existing filter is kept and the new pattern joined on with a backtick; the
    // group with listed names needs none.
    EXPECT_EQ(config["proxy-groups"][0]["exclude-filter"], "^__vesk_api_fallback__$");
    EXPECT_EQ(config["proxy-groups"][1]["exclude-filter"], "^HK$`^__vesk_api_fallback__$");
    EXPECT_FALSE(config["proxy-groups"][2].contains("exclude-filter"));
    EXPECT_EQ(injector.lastApplied(), nodeYaml);

    // Applied again: one node, one listener, the pattern once.
    ASSERT_TRUE(injector.apply(config, nodeYaml, credentials));
    EXPECT_EQ(count(config["proxies"], "__vesk_api_fallback__"), 1);
    EXPECT_EQ(count(config["listeners"], "__vesk_api_inbound__"), 1);
    EXPECT_EQ(config["proxy-groups"][1]["exclude-filter"], "^HK$`^__vesk_api_fallback__$");
}

TEST(ApiFallbackInjector, RefusalsTable)
{
    // The overlay replaces top-level keys after a first, successful injection.
    // earlierInjectionRemoved says whether the test then checks that the old node and listener are
    // gone.
    struct Case {
        const char *name;
        std::optional<QString> node;
        Json overlay;
        bool earlierInjectionRemoved;
    };
    // A port counts as taken whether it is written as a number, as text or as an address with
    // blanks around it. 65536 is one above the highest port. Blank text clears the earlier
    // injection, while a missing text leaves the configuration as it was.
    const Case cases[] = {
        {"mixed-port 28910", nodeYaml, Json{{"mixed-port", 28910}}, true},
        {"own listener on address:28910", nodeYaml,
         Json{{"listeners", Json::array({Json{{"name", "mine"}, {"type", "http"}, {"port", " 127.0.0.1:28910 "}}})}},
         true},
        {"socks-port as text", nodeYaml, Json{{"socks-port", "28910"}}, true},
        {"no type", QStringLiteral("{name: n, server: s.example, port: 443, password: p}"), Json::object(), true},
        {"unknown type", QStringLiteral("{name: n, type: warp, server: s.example, port: 443}"), Json::object(), true},
        {"port out of range", QStringLiteral("{name: n, type: http, server: s.example, port: 65536}"), Json::object(),
         true},
        {"a YAML list", QStringLiteral("- {name: n, type: http, server: s, port: 1}"), Json::object(), true},
        {"invalid YAML", QStringLiteral("{name: [unclosed"), Json::object(), true},
        {"blank text", QStringLiteral("  \n"), Json::object(), true},
        {"proxies not a list", nodeYaml, Json{{"proxies", "oops"}}, false},
        {"no text at all", std::nullopt, Json::object(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CoreApiFallbackInjector injector;
        Json config = sampleProfile();
        // This run must succeed so that there is an injection to remove. The overlay comes after
        // it, because a taken port would refuse this run too.
        ASSERT_TRUE(injector.apply(config, nodeYaml, credentials));
        for (const auto &[k, v] : c.overlay.items())
            config[k] = v;
        const Json before = config;
        EXPECT_FALSE(injector.apply(config, c.node, credentials));
        if (c.earlierInjectionRemoved) {
            EXPECT_EQ(count(config["proxies"], "__vesk_api_fallback__"), 0);
            EXPECT_EQ(count(config["listeners"], "__vesk_api_inbound__"), 0);
        }
        if (!c.node) {
            EXPECT_EQ(config, before);
        }
        // The text is remembered even when it was refused. By the table in NeedsRegenerateTable,
        // the same bad text then counts as unchanged and does not ask for another regeneration.
        EXPECT_EQ(injector.lastApplied(), c.node);
    }
}

TEST(ApiFallbackInjector, OurOwnEarlierListenerDoesNotBlockThePort)
{
    CoreApiFallbackInjector injector;
    Json config = sampleProfile();
    config["listeners"] = Json::array({Json{{"name", "__vesk_api_inbound__"}, {"port", 28910}}, "not a map"});
    // portsInUse leaves out the listener with the injector's own name and passes over the entry
    // that is not a map, so only mixed-port's 7890 is found. Otherwise a configuration that was
    // already injected would find its own port taken.
    EXPECT_EQ(CoreApiFallbackInjector::portsInUse(config), QList<int>{7890});
    ASSERT_TRUE(injector.apply(config, nodeYaml, credentials));
    // The old entry is removed and the new one appended, so the string moves from index 1 to 0 and
    // the size stays 2.
    EXPECT_EQ(config["listeners"][0], "not a map");
    EXPECT_EQ(config["listeners"].size(), 2u);
}

TEST(ApiFallbackInjector, NeedsRegenerateTable)
{
    struct Case {
        std::optional<QString> last;
        std::optional<QString> current;
        bool expected;
    };
    // A blank current text equals none only while nothing was applied before. With an earlier
    // text, even an empty one, the two are compared as written, so "" to " " is a change.
    const Case cases[] = {
        {std::nullopt, QString(), false},
        {std::nullopt, QStringLiteral("  "), false},
        {std::nullopt, std::nullopt, false},
        {QString(), QStringLiteral(" "), true},
        {QStringLiteral("a"), QStringLiteral("a"), false},
        {QStringLiteral("a"), QStringLiteral("b"), true},
        {std::nullopt, QStringLiteral("a"), true},
        {QStringLiteral("a"), std::nullopt, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(apiFallbackNeedsRegenerate(c.last, c.current), c.expected)
            << c.last.value_or("<none>").toStdString() << " -> " << c.current.value_or("<none>").toStdString();
    }
}

TEST(ApiFallbackInjector, TheCoreCheckRunAcceptsTheInjectedConfiguration)
{
    CoreApiFallbackInjector injector;
    Json config = sampleProfile();
    ASSERT_TRUE(injector.apply(config, nodeYaml, credentials));
    const QString home = test::testHome();
    const QString path = QDir(home).filePath(QStringLiteral("running_config.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON goes into the .yaml file, which works because YAML's flow style takes in JSON. The file
    // is closed before the process starts so that no bytes are left in the buffer.
    file.write(json::dump(config));
    file.close();
    QProcess check;
    check.start(qEnvironmentVariable("VESK_STAND_IN_CORE"), coreCheckArguments(home, path));
    // Also false when the program could not be started, so the exit code below belongs to a run
    // that ended.
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST(ProxyChainChecks, UsableNodeTable)
{
    struct Case {
        const char *yaml;
        bool requireKnownType;
        bool usable;
    };
    // requireKnownType makes the difference for warp, which passes without it and fails with it. A
    // present but wrong value, such as an unknown flow or cipher, refuses the node just as a
    // missing uuid or plugin mode does. A port may be text, as in '443', if it reads as a number
    // in range. The second blake3 key shows that base64 without its padding is accepted.
    const Case cases[] = {
        {"{name: a, type: snell, server: s, port: 1}", false, true},
        {"{name: a, type: http, server: s, port: '443'}", true, true},
        {"{name: a, type: http, server: s, port: 0}", false, false},
        {"{name: a, type: http, server: s, port: 65536}", false, false},
        {"{name: a, type: http, server: s, port: abc}", false, false},
        {"{name: a, type: http, server: s}", false, false},
        {"{name: a, type: warp, server: s, port: 1}", false, true},
        {"{name: a, type: warp, server: s, port: 1}", true, false},
        {"{name: a, type: vless, server: s, port: 1, uuid: u, flow: xtls-rprx-direct}", false, false},
        {"{name: a, type: vless, server: s, port: 1, uuid: u, flow: xtls-rprx-vision}", false, true},
        {"{name: a, type: vless, server: s, port: 1, uuid: ''}", false, false},
        {"{name: a, type: vmess, server: s, port: 1, uuid: u, cipher: rc4}", false, false},
        {"{name: a, type: hysteria2, server: s, port: 1, password: p, obfs: salamander}", false, false},
        {"{name: a, type: ss, server: s, port: 1, cipher: aes-128-gcm, password: p, plugin: obfs}", false, false},
        {"{name: a, type: ss, server: s, port: 1, cipher: aes-128-gcm, password: p, plugin: obfs, "
         "plugin-opts: {mode: tls}}",
         false, true},
        {"{name: a, type: ss, server: s, port: 1, cipher: made-up, password: p}", false, false},
        // 32 bytes of key for a 128-bit cipher, then 16 bytes.
        {"{name: a, type: ss, server: s, port: 1, cipher: 2022-blake3-aes-128-gcm, "
         "password: AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=}",
         false, false},
        {"{name: a, type: ss, server: s, port: 1, cipher: 2022-blake3-aes-128-gcm, password: AAAAAAAAAAAAAAAAAAAAAA}",
         false, true},
        {"{name: a, type: wireguard, server: s, port: 1, private-key: k, public-key: k}", false, false},
        // Servers cut from a link at the wrong at sign, or with its path still on.
        {"{name: a, type: vless, server: 'b@v.example.com', port: 443, uuid: a}", false, false},
        {"{name: a, type: hysteria2, server: 'h.example.com/x', port: 443, password: p}", false, false},
        {"{name: a, type: tuic, server: ' ', port: 443, uuid: u}", false, false},
        {"{name: a, type: socks5, server: '2001:db8::1', port: 1080}", false, true},
        {"{name: a, type: ssr, server: s, port: 1, cipher: aes-256-cfb, password: p, obfs: plain, protocol: origin}",
         true, true},
        {"{name: a, type: ssr, server: s, port: 1, cipher: aes-256-cfb, password: p, obfs: plain}", false, false},
        {"{name: a, type: ssr, server: s, port: 1, cipher: aes-256-gcm, password: p, obfs: plain, protocol: origin}",
         false, false},
        {"{name: a, type: ssr, server: s, port: 1, cipher: none, password: p, obfs: made-up, protocol: origin}", false,
         false},
        {"{name: a, type: ssr, server: s, port: 1, cipher: none, password: p, obfs: plain, protocol: made-up}", false,
         false},
        {"{name: a, type: hysteria2, server: s, port: 1, password: p, "
         "fingerprint: '2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881'}",
         false, true},
        {"{name: a, type: hysteria2, server: s, port: 1, password: p, fingerprint: 'AB:CD'}", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isUsableNode(YamlToJson::parseAndConvert(c.yaml), c.requireKnownType), c.usable) << c.yaml;
    }
    // The slash is escaped along with the usual regex characters: a.b*c/[d] becomes
    // a\.b\*c\/\[d\].
    EXPECT_EQ(regexEscape(QStringLiteral("a.b*c/[d]")), QStringLiteral("a\\.b\\*c\\/\\[d\\]"));
}

} // namespace
} // namespace vesk::account
