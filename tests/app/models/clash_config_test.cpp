/*
 * Checks how the core's configuration records are read from JSON, written back and compared. Full
 * sample records go through a round trip, short JSON texts exercise the lenient and the strict
 * reading rules, and tables of bad input pin the error texts with the path of the offending value.
 * The helpers that turn stored settings into effective ones, getRealTun and dnsListenFor, are
 * checked next to the records they take. A changed default, key name or message in the models
 * shows up here.
 */
#include "models/clash_config.h"
#include "record_test_support.h"

namespace vesk::models {
namespace {
using test::expectFailures;
using test::expectFullRoundTrip;
using test::expectRoundTrip;
using test::js;

TEST(ClashConfigTest, EmptyObjectIsTheDefaultAndRoundTrips)
{
    auto r = ClashConfig::fromJson(Json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, ClashConfig{});
    expectRoundTrip(ClashConfig{});
    const Json written = ClashConfig{}.toJson();
    // Fields are written in a fixed order, not sorted by key: sorted, allow-lan would come before
    // mixed-port.
    EXPECT_EQ(written.begin().key(), "mixed-port");
    EXPECT_TRUE(written["global-ua"].is_null());
    // The default controller state is written as an empty string, not left out, and has to read
    // back as the same state for the round trip above.
    EXPECT_EQ(written["external-controller"], "");
}

// The values differ from the defaults checked further down (Talmir, autoRoute off, mixed, any:53),
// so a field lost in writing or reading would come back changed and break the round trip.
Tun fullTun()
{
    return Tun{true,
               QStringLiteral("utun9"),
               true,
               TunStack::gvisor,
               {QStringLiteral("198.18.0.2:53")},
               {QStringLiteral("10.0.0.0/8")},
               1400};
}

// Like fullTun, this moves fields off their defaults, for instance listen from port 1053 to 5353,
// so that a dropped field cannot go unnoticed. A new Dns field needs a value here to get the same
// cover.
Dns fullDns()
{
    Dns d;
    d.enable = false;
    d.listen = QStringLiteral("127.0.0.1:5353");
    d.preferH3 = true;
    d.useHosts = false;
    d.useSystemHosts = false;
    d.respectRules = true;
    d.ipv6 = true;
    d.defaultNameserver = {QStringLiteral("9.9.9.9")};
    d.enhancedMode = DnsMode::redirHost;
    d.fakeIpRange = QStringLiteral("198.19.0.1/16");
    d.fakeIpFilter = {QStringLiteral("*.lan")};
    d.nameserverPolicy.insert(QStringLiteral("+.cn"), QStringLiteral("223.5.5.5"));
    d.nameserver = {QStringLiteral("1.1.1.1")};
    d.fallback = {QStringLiteral("8.8.8.8")};
    d.proxyServerNameserver = {QStringLiteral("1.0.0.1")};
    d.fallbackFilter = {false,
                        QStringLiteral("US"),
                        {QStringLiteral("google")},
                        {QStringLiteral("10.0.0.0/8")},
                        {QStringLiteral("+.example.org")}};
    return d;
}

ProxyGroup fullGroup()
{
    ProxyGroup g;
    g.name = QStringLiteral("Auto");
    g.type = GroupType::URLTest;
    g.proxies = QStringList{QStringLiteral("a")};
    g.use = QStringList{QStringLiteral("provider")};
    g.interval = 300;
    g.lazy = true;
    g.url = QStringLiteral("https://test.example/generate_204");
    g.timeout = 5000;
    g.maxFailedTimes = 3;
    g.filter = QStringLiteral("HK");
    g.excludeFilter = QStringLiteral("expired");
    g.excludeType = QStringLiteral("direct");
    // Kept as raw JSON because both a number and a string are accepted; ReadWriteAndFailures reads
    // one of each.
    g.expectedStatus = Json("200/204");
    g.hidden = true;
    g.icon = QStringLiteral("auto.svg");
    return g;
}

TEST(ClashConfigTest, FullRecordRoundTrips)
{
    ClashConfig c;
    c.mixedPort = 7899;
    c.socksPort = 7891;
    c.port = 7892;
    c.redirPort = 7893;
    c.tproxyPort = 7894;
    c.mode = Mode::global;
    c.allowLan = true;
    c.logLevel = LogLevel::app;
    c.ipv6 = true;
    c.findProcessMode = FindProcessMode::off;
    c.keepAliveInterval = 15;
    c.unifiedDelay = false;
    c.tcpConcurrent = false;
    c.snifferEnable = false;
    c.tun = fullTun();
    c.dns = fullDns();
    c.geoXUrl = {QStringLiteral("https://example.org/a"), QStringLiteral("https://example.org/b"),
                 QStringLiteral("https://example.org/c"), QStringLiteral("https://example.org/d")};
    c.geodataLoader = GeodataLoader::standard;
    c.proxyGroups = {fullGroup()};
    c.rule = {QStringLiteral("MATCH,Auto")};
    c.globalUa = QStringLiteral("ua");
    c.externalController = ExternalControllerStatus::open;
    c.hosts.insert(QStringLiteral("h"), QStringLiteral("1.2.3.4"));
    expectFullRoundTrip(c);
    // The nested records go through the check on their own as well, so a failure points to the
    // record that causes it.
    expectFullRoundTrip(c.tun);
    expectFullRoundTrip(c.dns);
    expectFullRoundTrip(c.dns.fallbackFilter);
    expectFullRoundTrip(c.geoXUrl);
    expectFullRoundTrip(fullGroup());
}

TEST(ClashConfigTest, ReadingRules)
{
    // Three kinds of leniency in one text. A fractional port is cut, so 7890.9 becomes 7890. An
    // unknown find-process-mode falls back to strict. An unknown stack inside tun discards the
    // whole tun object, so its enable:true is lost too and the result equals Tun{}.
    auto r = ClashConfig::fromJson(js(R"({"mixed-port":7890.9,"find-process-mode":"sometimes",
        "external-controller":"127.0.0.1:9090","tun":{"enable":true,"stack":"nope"},"dns":{},
        "geox-url":{"mmdb":"m"},"hosts":{}})"));
    ASSERT_TRUE(r) << r.error().toStdString();
    EXPECT_EQ(r->mixedPort, 7890);
    EXPECT_EQ(r->findProcessMode, FindProcessMode::strict);
    EXPECT_EQ(r->externalController, ExternalControllerStatus::open);
    EXPECT_EQ(r->tun, Tun{});
    EXPECT_EQ(r->dns, Dns{});
    EXPECT_EQ(r->geoXUrl.mmdb, QStringLiteral("m"));
    // A partly filled geox-url keeps the given mmdb and takes the default for the missing asn.
    EXPECT_EQ(r->geoXUrl.asn, GeoXUrl::defaultAsn());
    EXPECT_TRUE(r->hosts.isEmpty());
}

TEST(ClashConfigTest, ReadingFailures)
{
    // Leniency has limits: an unknown mode fails, although an unknown find-process-mode does not,
    // and a tun that is no object fails, although one with a bad field falls back to defaults.
    // Paths use dots for keys and brackets for zero-based indexes, so the second bad group is
    // proxy-groups[1].type. The last port is 2^32, one more than even an unsigned 32-bit integer
    // can hold.
    expectFailures<ClashConfig>({
        {R"({"mixed-port":"7890"})", "mixed-port: expected number"},
        {R"({"mode":"auto"})", "mode: `auto` is not one of the supported values: rule, global, direct"},
        {R"({"external-controller":"0.0.0.0:9090"})", "external-controller: `0.0.0.0:9090` is not one of"},
        {R"({"tun":true})", "tun: expected object"},
        {R"({"dns":[]})", "dns: expected object"},
        {R"({"hosts":{"a":1}})", "hosts.a: expected string"},
        {R"({"rule":["a",2]})", "rule[1]: expected string"},
        {R"({"proxy-groups":[{"name":"a","type":"select"},{"name":"b"}]})", "proxy-groups[1].type: missing"},
        {R"({"allow-lan":"yes"})", "allow-lan: expected boolean"},
        {R"({"mixed-port":4294967296})", "mixed-port: number out of range"},
    });
}

TEST(ClashConfigTest, EqualityIgnoresHostOrderButNotRuleOrder)
{
    ClashConfig a, b;
    // The same two hosts go in by opposite orders. Comparison ignores that order, though writing
    // keeps it, so two equal configs can still give different JSON text.
    a.hosts = {{QStringLiteral("x"), QStringLiteral("1")}, {QStringLiteral("y"), QStringLiteral("2")}};
    b.hosts = {{QStringLiteral("y"), QStringLiteral("2")}, {QStringLiteral("x"), QStringLiteral("1")}};
    EXPECT_EQ(a, b);
    a.rule = {QStringLiteral("r1"), QStringLiteral("r2")};
    b.rule = {QStringLiteral("r2"), QStringLiteral("r1")};
    EXPECT_NE(a, b);
    // Written in insertion order.
    EXPECT_EQ(a.toJson()["hosts"].begin().key(), "x");
}

TEST(TunTest, ReadingAndRealTun)
{
    EXPECT_EQ(Tun::safeFormJson(nullptr), Tun{});
    const Json bad = js(R"({"enable":true,"stack":"nope"})");
    // fromJson reports the unknown stack as a failure, while safeFormJson turns the same input
    // into defaults. That is why enable is false here although the text says true. A null pointer
    // gives the defaults as well.
    EXPECT_FALSE(Tun::fromJson(bad));
    EXPECT_FALSE(Tun::safeFormJson(&bad).enable);
    auto r = Tun::fromJson(js(R"({"mtu":1400.7,"dns-hijack":[]})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mtu, 1400);
    EXPECT_TRUE(r->dnsHijack.isEmpty());

    Tun withRoutes;
    withRoutes.routeAddress = {QStringLiteral("10.0.0.0/8")};
    for (RouteMode mode : enumValues<RouteMode>()) {
        const Tun real = getRealTun(withRoutes, mode);
        EXPECT_TRUE(real.autoRoute);
        EXPECT_TRUE(real.routeAddress.isEmpty());
        EXPECT_EQ(real.device, QStringLiteral("Talmir"));
        EXPECT_EQ(real.stack, TunStack::mixed);
        EXPECT_EQ(real.dnsHijack, QStringList{QStringLiteral("any:53")});
        EXPECT_EQ(real.mtu, 9000);
        EXPECT_FALSE(real.enable);
    }
}

TEST(DnsTest, ReadingAndDefaults)
{
    EXPECT_EQ(Dns::fromJson(Json::object()).value(), Dns{});
    EXPECT_EQ(FallbackFilter::fromJson(Json::object()).value(), FallbackFilter{});
    EXPECT_EQ(Dns{}.fakeIpFilter.size(), 13);
    EXPECT_EQ(Dns::fromJson(js(R"({"enhanced-mode":"fake-ip"})"))->enhancedMode, DnsMode::fakeIp);
    // Only the hyphenated "fake-ip" is a known name. With "fakeip" the strict reader fails, and
    // the safe one gives back Dns{} as a whole without keeping the enable value that was readable.
    const Json bad = js(R"({"enhanced-mode":"fakeip","enable":false})");
    EXPECT_FALSE(Dns::fromJson(bad));
    EXPECT_EQ(Dns::safeDnsFromJson(bad), Dns{});
    EXPECT_TRUE(Dns::fromJson(js(R"({"nameserver":[]})"))->nameserver.isEmpty());
    // Map keys go into the path unquoted, so the policy key "+.cn" adds a dot of its own to the
    // message.
    expectFailures<Dns>({
        {R"({"nameserver-policy":{"+.cn":["a"]}})", "nameserver-policy.+.cn: expected string"},
        {R"({"fallback-filter":1})", "fallback-filter: expected object"},
        {R"({"fallback-filter":{"geosite":"gfw"}})", "fallback-filter.geosite: expected array"},
    });
    Dns d;
    d.ipv6 = true;
    d.nameserver = {QStringLiteral("1.1.1.1")};
    d.fallbackFilter.geoipCode = QStringLiteral("US");
    expectRoundTrip(d);
}

TEST(DnsTest, ListenerStaysOnLoopbackUnlessTheLanIsAllowed)
{
    Dns d;
    EXPECT_EQ(d.listen, QStringLiteral("127.0.0.1:1053"));
    EXPECT_EQ(dnsListenFor(d, false), QStringLiteral("127.0.0.1:1053"));
    EXPECT_EQ(dnsListenFor(d, true), QStringLiteral("0.0.0.0:1053"));
    d.listen = QStringLiteral("0.0.0.0:1053"); // as older builds stored it
    EXPECT_EQ(dnsListenFor(d, false), QStringLiteral("127.0.0.1:1053"));
    d.listen = QStringLiteral("127.0.0.1:5353");
    EXPECT_EQ(dnsListenFor(d, true), QStringLiteral("127.0.0.1:5353"));
}

TEST(ProxyGroupTest, ReadWriteAndFailures)
{
    auto g = ProxyGroup::fromJson(js(R"({"name":"A","type":"url-test","url":"u","interval":300,"lazy":true})"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->type, GroupType::URLTest);
    EXPECT_EQ(g->interval, 300);
    EXPECT_EQ(g->lazy, true);
    // Absent fields stay empty optionals and are written as null, not as an empty list or zero.
    EXPECT_FALSE(g->proxies);
    EXPECT_FALSE(g->timeout);
    const Json written = g->toJson();
    EXPECT_EQ(written["type"], "url-test");
    EXPECT_TRUE(written["proxies"].is_null());

    // The status keeps its JSON type: the number 204 must not come back as the string "204", nor
    // the reverse.
    for (const char *status : {R"(204)", R"("200/204")"}) {
        Json doc = js(R"({"name":"A","type":"select"})");
        doc["expected-status"] = Json::parse(status);
        auto r = ProxyGroup::fromJson(doc);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r->expectedStatus, Json::parse(status));
        expectRoundTrip(*r);
    }
    // Covers each group type, so a type whose written name the reader does not accept fails here.
    for (GroupType t : enumValues<GroupType>()) {
        ProxyGroup p;
        p.name = QStringLiteral("x");
        p.type = t;
        p.proxies = QStringList{};
        expectRoundTrip(p);
    }
    // A group without a proxies key and one with an empty list are different records; merging the
    // two would lose what the profile said.
    ProxyGroup none, empty;
    empty.proxies = QStringList{};
    EXPECT_NE(none, empty);
    // Profiles use the written names such as select and url-test. The core's name Selector is
    // refused here, whereas Group::fromJson accepts that form and refuses url-test.
    expectFailures<ProxyGroup>({
        {R"({"name":"A","type":"Selector"})", "type: `Selector` is not one of the supported values: select, url-test"},
        {R"({"name":"A"})", "type: missing required value"},
        {R"({"type":"select"})", "name: missing required value"},
        {R"({"name":"A","type":"select","proxies":"a"})", "proxies: expected array"},
        {R"({"name":"A","type":"select","interval":"300"})", "interval: expected number"},
    });
}

TEST(SnippetTest, ReadsProfileShapes)
{
    auto empty = ClashConfigSnippet::fromJson(js(R"({"proxies":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ClashConfigSnippet{});

    const Json profile = js(R"({"rules":["MATCH,DIRECT","MATCH,DIRECT"],
        "rule-providers":{"c":{"x":1},"a":null,"b":{}},"sub-rules":{"s1":[]}})");
    // Reading gives each rule line an id of its own. The two identical lines therefore stay apart,
    // and reading the same profile twice gives snippets that are not equal.
    auto a = ClashConfigSnippet::fromJson(profile);
    auto b = ClashConfigSnippet::fromJson(profile);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->rule.size(), 2);
    EXPECT_NE(a->rule[0].id, a->rule[1].id);
    EXPECT_EQ(a->rule[0].value, a->rule[1].value);
    EXPECT_NE(*a, *b);
    // Providers become a list in the order of the text: c, a, b. Just the name is checked, and an
    // entry counts even when its value is null, hence three.
    ASSERT_EQ(a->ruleProvider.size(), 3);
    EXPECT_EQ(a->ruleProvider[0].name, QStringLiteral("c"));
    EXPECT_EQ(a->ruleProvider[2].name, QStringLiteral("b"));
    EXPECT_EQ(a->subRules.size(), 1);
    // The written form is not the form that is read: providers turn from an object into a list of
    // names, and rules from strings into objects with a value. fromJson refuses both, as the
    // failures below show, so a snippet gets no round-trip check.
    const Json written = a->toJson();
    EXPECT_EQ(written["rule-providers"][0], js(R"({"name":"c"})"));
    EXPECT_EQ(written["rules"][0]["value"], "MATCH,DIRECT");

    expectFailures<ClashConfigSnippet>({
        {R"({"rule-providers":[]})", "rule-providers: expected object"},
        {R"({"rules":[1]})", "rules[0]: expected string"},
        {R"({"sub-rules":"x"})", "sub-rules: expected object"},
    });
    expectFailures<Rule>({{R"({"value":"x"})", "id: missing"}, {R"({"id":"1"})", "value: missing"}});
    // A single rule does round-trip, because its id is written along with its value and both are
    // required when reading.
    expectRoundTrip(Rule::fromLine(QStringLiteral("DOMAIN,a,DIRECT")));
}

TEST(RecordTextFormTest, NameAndFieldsInOrder)
{
    EXPECT_EQ(Rule({QStringLiteral("1"), QStringLiteral("v")}).toString(), QStringLiteral("Rule(id: 1, value: v)"));
    EXPECT_TRUE(Tun{}.toString().startsWith(QStringLiteral(
        "Tun(enable: false, device: Talmir, autoRoute: false, stack: TunStack.mixed, dnsHijack: [any:53]")));
}

} // namespace
} // namespace vesk::models
