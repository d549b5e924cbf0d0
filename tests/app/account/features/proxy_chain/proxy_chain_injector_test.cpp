/*
 * Feeds small YAML configurations to CoreProxyChainInjector and checks both the outcome it reports
 * and the JSON it leaves behind. A chain is a copy of the exit node under a fixed name, whose
 * dialer-proxy names the entry; where the entry can come only from a provider, a hidden group
 * stands in for it. The fixture's apply() edits the configuration in place and returns the
 * outcome. That outcome is also held by the process-wide ProxyChainLastBuild, which the fixture
 * sets before and after each test. The last test gives the result to a real core process for its
 * configuration check.
 */
#include "account/features/proxy_chain/proxy_chain_injector.h"

#include "common/core_executable.h"
#include "common/yaml_to_json.h"
#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

namespace vesk::account {
namespace {

// Kept as std::string so that they can be compared with JSON values and joined into expected
// filters such as "^" + chain + "$".
const std::string chain = ProxyChainInjector::chainProxyName;
const std::string entryGroup = ProxyChainInjector::entryGroupName;

Json yaml(const char *text)
{
    return YamlToJson::parseAndConvert(text);
}

// A subscription with two nodes, a select group, an include-all group and a plain group.
Json subscription()
{
    // Tests address these groups by position: 0 is Proxy, 1 is Auto, 2 is Media. A new group
    // belongs at the end, or those indexes shift.
    return yaml(R"(
mixed-port: 7890
proxies:
  - {name: HK, type: socks5, server: 1.1.1.1, port: 1080}
  - {name: JP, type: trojan, server: 2.2.2.2, port: 443, password: pw}
proxy-groups:
  - {name: Proxy, type: select, proxies: [HK, JP, DIRECT]}
  - {name: Auto, type: url-test, include-all: true, url: "https://www.gstatic.com/generate_204", interval: 300}
  - {name: Media, type: select, proxies: [Proxy, HK]}
rules:
  - MATCH,Proxy
)");
}

Json ownNodes(const char *text)
{
    return yaml(text);
}

std::vector<std::string> names(const Json &list)
{
    // An item without a name yields an empty string, so the result has one entry per item and a
    // nameless node shows up in a comparison.
    std::vector<std::string> out;
    for (const Json &item : list) {
        out.push_back(item.value("name", std::string()));
    }
    return out;
}

// Returns a pointer into the list, or null when nothing carries the name. The pointer holds until
// the list is changed, and with duplicates the first one wins. The checks for an object and for
// the key let it walk lists with malformed items.
const Json *named(const Json &list, const std::string &name)
{
    for (const Json &item : list) {
        if (item.is_object() && item.contains("name") && item["name"] == name) {
            return &item;
        }
    }
    return nullptr;
}

class Injector : public testing::Test {
protected:
    // Starting from built means that a result of notActive has to come from the injector.
    // ListenersHearOnlyChanges also depends on it: its first successful build must be no change.
    void SetUp() override { ProxyChainLastBuild::instance().set(ProxyChainBuild::built); }
    // The instance outlives the test, so it is put back for whatever runs next in the process.
    void TearDown() override { ProxyChainLastBuild::instance().set(ProxyChainBuild::notActive); }

    ProxyChainBuild apply(Json &config, const char *entry, const char *exit, const Json &nodes = Json::array())
    {
        // A null pointer becomes a null QString, which stands for an unset slot.
        injector.apply(config, entry ? QString::fromUtf8(entry) : QString(), exit ? QString::fromUtf8(exit) : QString(),
                       nodes);
        return injector.lastBuild();
    }

    CoreProxyChainInjector injector;
};

TEST_F(Injector, NoNodesAndNoChainLeaveTheConfigurationAsItCame)
{
    Json config = subscription();
    // A deep copy, because apply() edits the configuration it is given.
    const Json before = config;
    EXPECT_EQ(apply(config, nullptr, nullptr), ProxyChainBuild::notActive);
    EXPECT_EQ(config, before);
    // The same name in both slots is no chain either.
    EXPECT_EQ(apply(config, "HK", "HK"), ProxyChainBuild::notActive);
    EXPECT_EQ(config, before);
}

TEST_F(Injector, OwnNodesWithoutAChainAreAppendedAndGroupsStay)
{
    Json config = subscription();
    const Json groups = config["proxy-groups"];
    // One node of the four is usable: port 0, an empty name and a missing name each keep a node
    // out of the configuration.
    const Json nodes = ownNodes(R"([
      {name: Mine, type: socks5, server: 9.9.9.9, port: 1080},
      {name: Broken, type: socks5, server: 9.9.9.9, port: 0},
      {name: "", type: socks5, server: 9.9.9.9, port: 1},
      {type: socks5, server: 9.9.9.9, port: 1}
    ])");
    // The entry alone is set, which makes no chain, but the user's node still has to be merged.
    EXPECT_EQ(apply(config, "Mine", nullptr, nodes), ProxyChainBuild::notActive);
    EXPECT_EQ(names(config["proxies"]), (std::vector<std::string>{"HK", "JP", "Mine"}));
    EXPECT_EQ(config["proxy-groups"], groups);
}

TEST_F(Injector, TakenNamesGetTheOwnSuffixAndTheSlotsFollow)
{
    Json config = subscription();
    // Each name is taken for a different reason: HK by a subscription node and then by the first
    // own node, GLOBAL and DIRECT because they are reserved, Proxy by a group. The second HK
    // therefore needs a number in its suffix.
    const Json nodes = ownNodes(R"([
      {name: HK, type: socks5, server: 9.9.9.1, port: 1080},
      {name: HK, type: socks5, server: 9.9.9.2, port: 1080},
      {name: GLOBAL, type: socks5, server: 9.9.9.3, port: 1080},
      {name: DIRECT, type: socks5, server: 9.9.9.4, port: 1080},
      {name: Proxy, type: socks5, server: 9.9.9.5, port: 1080}
    ])");
    EXPECT_EQ(apply(config, "DIRECT", "HK", nodes), ProxyChainBuild::built);
    EXPECT_EQ(names(config["proxies"]),
              (std::vector<std::string>{"HK", "JP", "HK (自建)", "HK (自建 2)", "GLOBAL (自建)", "DIRECT (自建)",
                                        "Proxy (自建)", chain}));
    // The exit followed its own node to the new name; the entry followed it too and dials the renamed own node.
    const Json *copy = named(config["proxies"], chain);
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["server"], "9.9.9.1");
    EXPECT_EQ((*copy)["dialer-proxy"], "DIRECT (自建)");
}

TEST_F(Injector, EntryThatIsAGroupOrReservedIsUsedDirectly)
{
    // No own node is called DIRECT here, so the name keeps its reserved meaning, unlike in the
    // renaming test above.
    for (const char *entry : {"Media", "DIRECT"}) {
        Json config = subscription();
        EXPECT_EQ(apply(config, entry, "JP"), ProxyChainBuild::built) << entry;
        EXPECT_EQ((*named(config["proxies"], chain))["dialer-proxy"], entry);
        EXPECT_FALSE(named(config["proxy-groups"], entryGroup)) << entry;
    }
}

TEST_F(Injector, EntryOnlyInProvidersGetsTheHiddenGroup)
{
    Json config = subscription();
    config["proxy-providers"] = yaml("{one: {type: file, path: ./a.yaml}, two: {type: file, path: ./b.yaml}}");
    EXPECT_EQ(apply(config, "US.1 (x)", "JP"), ProxyChainBuild::built);
    const Json *hidden = named(config["proxy-groups"], entryGroup);
    ASSERT_TRUE(hidden);
    // The filter has to match exactly one name, so it is anchored and the dot and parentheses are
    // escaped. Unescaped, US.1 (x) would match "US-1 x" and miss the literal name. Both provider
    // keys go into "use", since the entry may be in either.
    EXPECT_EQ(hidden->dump(), Json({{"name", entryGroup},
                                    {"type", "select"},
                                    {"use", {"one", "two"}},
                                    {"filter", "^US\\.1 \\(x\\)$"},
                                    {"hidden", true},
                                    {"empty-fallback", "REJECT"}})
                                  .dump());
    EXPECT_EQ((*named(config["proxies"], chain))["dialer-proxy"], entryGroup);
}

TEST_F(Injector, BrokenChainsSayWhyAndLeaveNoHiddenGroup)
{
    struct Case {
        const char *label;
        bool providers;
        const char *entry;
        const char *exit;
        ProxyChainBuild expected;
    };
    // In the third row neither name is in the configuration itself; the exit decides the outcome,
    // although the entry alone could have been served by the hidden group.
    const Case cases[] = {
        {"entry nowhere, no providers", false, "Gone", "JP", ProxyChainBuild::entryMissing},
        {"exit not a node, providers", true, "HK", "InProvider", ProxyChainBuild::exitInProvider},
        {"exit not a node, entry only in providers", true, "Elsewhere", "InProvider", ProxyChainBuild::exitInProvider},
        {"exit not a node, no providers", false, "HK", "Gone", ProxyChainBuild::exitMissing},
    };
    for (const Case &c : cases) {
        Json config = subscription();
        if (c.providers) {
            config["proxy-providers"] = yaml("{one: {type: file, path: ./a.yaml}}");
        }
        // Taken after the providers are added and before the merge, so a failed chain must leave
        // both lists exactly as they were.
        const Json groups = config["proxy-groups"];
        const Json proxies = config["proxies"];
        EXPECT_EQ(apply(config, c.entry, c.exit), c.expected) << c.label;
        EXPECT_EQ(config["proxy-groups"], groups) << c.label;
        EXPECT_EQ(config["proxies"], proxies) << c.label;
    }
}

TEST_F(Injector, BuiltChainLeadsTheFirstSelectGroupOnceAndStaysOutOfIncludeAll)
{
    Json config = subscription();
    // Becomes group 3: it already has an exclude-filter, which the merge must extend and not
    // replace.
    config["proxy-groups"].push_back(yaml("{name: All, type: select, include-all-proxies: true, exclude-filter: a}"));
    apply(config, "HK", "JP");
    // A second merge over the result changes nothing more.
    EXPECT_EQ(apply(config, "HK", "JP"), ProxyChainBuild::built);
    const Json &groups = config["proxy-groups"];
    // The chain stands first and once, although two merges have run.
    EXPECT_EQ(groups[0]["proxies"], Json({chain, "HK", "JP", "DIRECT"}));
    EXPECT_EQ(groups[1]["exclude-filter"], "^" + chain + "$");
    // Media is a select group too, but not the first, and it includes nothing automatically, so it
    // stays untouched.
    EXPECT_FALSE(groups[2].contains("exclude-filter"));
    EXPECT_EQ(groups[2]["proxies"], Json({"Proxy", "HK"}));
    // The existing pattern "a" is kept and the chain's pattern is added after a backtick, once
    // even after two merges.
    EXPECT_EQ(groups[3]["exclude-filter"], "a`^" + chain + "$");
    EXPECT_EQ(names(config["proxies"]), (std::vector<std::string>{"HK", "JP", chain}));
    // The copy is JP with its name replaced and dialer-proxy added; type, server, port and
    // password carry over.
    const Json expectedCopy = {{"name", chain}, {"type", "trojan"}, {"server", "2.2.2.2"},
                               {"port", 443},   {"password", "pw"}, {"dialer-proxy", "HK"}};
    EXPECT_EQ(*named(config["proxies"], chain), expectedCopy);
}

TEST_F(Injector, MergingTwiceWithAHiddenEntryKeepsOneOfEach)
{
    Json config = subscription();
    config["proxy-providers"] = yaml("{one: {type: file, path: ./a.yaml}}");
    // Far is no node or group of the configuration, so with a provider present it is reached
    // through the hidden group.
    apply(config, "Far", "JP");
    apply(config, "Far", "JP");
    int hidden = 0;
    for (const Json &group : config["proxy-groups"]) {
        hidden += group["name"] == entryGroup;
    }
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(names(config["proxies"]), (std::vector<std::string>{"HK", "JP", chain}));
}

TEST_F(Injector, ListenersHearOnlyChanges)
{
    // Created after SetUp has set the state, so that change is not counted.
    QSignalSpy spy(&ProxyChainLastBuild::instance(), &ProxyChainLastBuild::changed);
    Json config = subscription();
    apply(config, "HK", "JP");
    apply(config, "HK", "JP");
    ASSERT_EQ(spy.count(), 0) << "it was already built";
    apply(config, "HK", "Gone");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ProxyChainBuild>(), ProxyChainBuild::exitMissing);
    EXPECT_EQ(toString(ProxyChainBuild::exitInProvider), QStringLiteral("ProxyChainBuild.exitInProvider"));
}

// A hand-edited profile or chain file: entries of the wrong kind are passed over, never fatal.
TEST_F(Injector, MalformedEntriesArePassedOver)
{
    struct Case {
        const char *label;
        const char *config;
        const char *entry;
        const char *nodes;
        ProxyChainBuild expected;
    };
    // Mine is the exit in each row. In the third, the entry "5" is found although the file gives
    // that name as a number. In the last, a provider list that is not a map cannot supply Far, so
    // the entry is missing.
    const Case cases[] = {
        {"no lists at all", "{mixed-port: 7890}", "DIRECT", "[{name: Mine, type: socks5, server: s, port: 1}]",
         ProxyChainBuild::built},
        {"lists holding texts and numbers",
         "{proxies: [x, 1, {name: HK, type: socks5, server: s, port: 1}], proxy-groups: [y, {name: P, type: select, "
         "proxies: not-a-list}], proxy-providers: [a, b]}",
         "HK", "[7, text, {name: Mine, type: socks5, server: s, port: 1}]", ProxyChainBuild::built},
        {"names that are not texts",
         "{proxies: [{name: 5, type: socks5, server: s, port: 1}], proxy-groups: [{name: [1], type: select, "
         "include-all: true, exclude-filter: 3}]}",
         "5", "[{name: {a: 1}, type: socks5, server: s, port: 1}, {name: Mine, type: socks5, server: s, port: 1}]",
         ProxyChainBuild::built},
        {"providers that are not a map", "{proxies: [], proxy-providers: [a]}", "Far",
         "[{name: Mine, type: socks5, server: s, port: 1}]", ProxyChainBuild::entryMissing},
    };
    for (const Case &c : cases) {
        Json config = yaml(c.config);
        ProxyChainBuild build = ProxyChainBuild::notActive;
        ASSERT_NO_THROW(build = apply(config, c.entry, "Mine", yaml(c.nodes))) << c.label;
        EXPECT_EQ(build, c.expected) << c.label;
        ASSERT_TRUE(config["proxies"].is_array()) << c.label;
        // Stray texts and numbers must be gone from the merged list, whether they came from the
        // profile or from the own nodes.
        for (const Json &node : config["proxies"]) {
            EXPECT_TRUE(node.is_object()) << c.label;
        }
        if (c.expected == ProxyChainBuild::built) {
            EXPECT_EQ((*named(config["proxies"], chain))["dialer-proxy"], c.entry) << c.label;
        }
    }
}

TEST_F(Injector, TheCoreCheckRunAcceptsTheChainedConfiguration)
{
    Json config = subscription();
    config["proxy-providers"] = yaml("{one: {type: file, path: ./one.yaml}}");
    const Json nodes = ownNodes(R"([
      {name: HK, type: vless, server: 9.9.9.1, port: 443, uuid: 0f7a1c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b},
      {name: Home, type: ss, server: 9.9.9.2, port: 8388, cipher: aes-128-gcm, password: pw}
    ])");
    // HK follows the own node to its new name; FromProvider goes through the hidden group. The
    // core has to accept both shapes.
    for (const char *entry : {"HK", "FromProvider"}) {
        Json built = config;
        ASSERT_EQ(apply(built, entry, "Home", nodes), ProxyChainBuild::built) << entry;
        const QString home = test::testHome();
        // The temporary opens and closes at once, leaving an empty file where the provider's path
        // ./one.yaml points.
        QFile(QDir(home).filePath(QStringLiteral("one.yaml"))).open(QIODevice::WriteOnly);
        const QString path = QDir(home).filePath(QStringLiteral("running_config.yaml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::dump(built));
        // Closing flushes the buffered bytes before the other process reads the file.
        file.close();
        QProcess check;
        // The core's path comes from the environment; without it the process cannot start and the
        // wait below fails the test.
        check.start(qEnvironmentVariable("VESK_STAND_IN_CORE"), coreCheckArguments(home, path));
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << entry << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

} // namespace
} // namespace vesk::account
