#include "models/clash_config.h"

#include <QUuid>

namespace vesk::models {

namespace {
const QString geoBase = QStringLiteral("https://testingcf.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/");

// A nested record whose damage must not fail the surrounding read.
template <typename T> T safeRead(const Json *value)
{
    if (!value)
        return T{};
    auto r = json::read<T>(*value);
    return r ? *r : T{};
}
} // namespace

// ---- GeoXUrl

QString GeoXUrl::defaultMmdb()
{
    return geoBase + QStringLiteral("geoip.metadb");
}
QString GeoXUrl::defaultAsn()
{
    return geoBase + QStringLiteral("GeoLite2-ASN.mmdb");
}
QString GeoXUrl::defaultGeoip()
{
    return geoBase + QStringLiteral("geoip.dat");
}
QString GeoXUrl::defaultGeosite()
{
    return geoBase + QStringLiteral("geosite.dat");
}

GeoXUrl GeoXUrl::safeFormJson(const Json *value)
{
    return safeRead<GeoXUrl>(value);
}

GeoXUrl GeoXUrl::read(const json::Reader &in)
{
    GeoXUrl r;
    r.mmdb = in.text("mmdb", r.mmdb);
    r.asn = in.text("asn", r.asn);
    r.geoip = in.text("geoip", r.geoip);
    r.geosite = in.text("geosite", r.geosite);
    return r;
}

Json GeoXUrl::toJson() const
{
    Json j = Json::object();
    j["mmdb"] = mmdb;
    j["asn"] = asn;
    j["geoip"] = geoip;
    j["geosite"] = geosite;
    return j;
}

QString GeoXUrl::toString() const
{
    return TextForm("GeoXUrl")("mmdb", mmdb)("asn", asn)("geoip", geoip)("geosite", geosite);
}

// ---- Tun

Tun Tun::safeFormJson(const Json *value)
{
    return safeRead<Tun>(value);
}

Tun Tun::read(const json::Reader &in)
{
    Tun r;
    r.enable = in.boolean("enable", r.enable);
    r.device = in.text("device", r.device);
    r.autoRoute = in.boolean("auto-route", r.autoRoute);
    r.stack = in.enumeration("stack", r.stack);
    r.dnsHijack = in.texts("dns-hijack", r.dnsHijack);
    r.routeAddress = in.texts("route-address", r.routeAddress);
    r.mtu = readInt(in, "mtu", r.mtu);
    return r;
}

Json Tun::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["device"] = device;
    j["auto-route"] = autoRoute;
    j["stack"] = enumJson(stack);
    j["dns-hijack"] = models::toJson(dnsHijack);
    j["route-address"] = models::toJson(routeAddress);
    j["mtu"] = mtu;
    return j;
}

QString Tun::toString() const
{
    return TextForm("Tun")("enable", enable)("device", device)("autoRoute", autoRoute)("stack", stack)(
        "dnsHijack", dnsHijack)("routeAddress", routeAddress)("mtu", mtu);
}

Tun getRealTun(const Tun &tun, RouteMode)
{
    Tun real = tun;
    real.autoRoute = true;
    real.routeAddress.clear();
    return real;
}

// ---- FallbackFilter

QStringList FallbackFilter::defaultDomain()
{
    return {QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"), QStringLiteral("+.youtube.com")};
}

FallbackFilter FallbackFilter::read(const json::Reader &in)
{
    FallbackFilter r;
    r.geoip = in.boolean("geoip", r.geoip);
    r.geoipCode = in.text("geoip-code", r.geoipCode);
    r.geosite = in.texts("geosite", r.geosite);
    r.ipcidr = in.texts("ipcidr", r.ipcidr);
    r.domain = in.texts("domain", r.domain);
    return r;
}

Json FallbackFilter::toJson() const
{
    Json j = Json::object();
    j["geoip"] = geoip;
    j["geoip-code"] = geoipCode;
    j["geosite"] = models::toJson(geosite);
    j["ipcidr"] = models::toJson(ipcidr);
    j["domain"] = models::toJson(domain);
    return j;
}

QString FallbackFilter::toString() const
{
    return TextForm("FallbackFilter")("geoip", geoip)("geoipCode", geoipCode)("geosite", geosite)("ipcidr", ipcidr)(
        "domain", domain);
}

// ---- Dns

QString Dns::loopbackListen()
{
    return QStringLiteral("127.0.0.1:1053");
}
QString Dns::anyListen()
{
    return QStringLiteral("0.0.0.0:1053");
}
QStringList Dns::defaultPlainResolvers()
{
    return {QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")};
}
QStringList Dns::defaultFakeIpFilter()
{
    return {
        QStringLiteral("+.lan"),
        QStringLiteral("+.local"),
        QStringLiteral("localhost.ptlogin2.qq.com"),
        QStringLiteral("+.msftconnecttest.com"),
        QStringLiteral("+.msftncsi.com"),
        QStringLiteral("captive.apple.com"),
        QStringLiteral("connectivitycheck.gstatic.com"),
        QStringLiteral("+.push.apple.com"),
        QStringLiteral("time.*.com"),
        QStringLiteral("ntp.*.com"),
        QStringLiteral("stun.*.*"),
        QStringLiteral("stun.*.*.*"),
        QStringLiteral("+.stun.*.*"),
    };
}
QStringList Dns::defaultNameservers()
{
    return {QStringLiteral("https://doh.pub/dns-query"), QStringLiteral("https://dns.alidns.com/dns-query"),
            QStringLiteral("tls://dot.pub:853"), QStringLiteral("tls://dns.alidns.com:853")};
}
QStringList Dns::defaultFallback()
{
    return {QStringLiteral("https://cloudflare-dns.com/dns-query"), QStringLiteral("https://dns.google/dns-query"),
            QStringLiteral("tls://1.1.1.1:853"), QStringLiteral("tls://8.8.8.8:853")};
}

Dns Dns::safeDnsFromJson(const Json &value)
{
    return safeRead<Dns>(&value);
}

Dns Dns::read(const json::Reader &in)
{
    Dns r;
    r.enable = in.boolean("enable", r.enable);
    r.listen = in.text("listen", r.listen);
    r.preferH3 = in.boolean("prefer-h3", r.preferH3);
    r.useHosts = in.boolean("use-hosts", r.useHosts);
    r.useSystemHosts = in.boolean("use-system-hosts", r.useSystemHosts);
    r.respectRules = in.boolean("respect-rules", r.respectRules);
    r.ipv6 = in.boolean("ipv6", r.ipv6);
    r.defaultNameserver = in.texts("default-nameserver", r.defaultNameserver);
    r.enhancedMode = in.enumeration("enhanced-mode", r.enhancedMode);
    r.fakeIpRange = in.text("fake-ip-range", r.fakeIpRange);
    r.fakeIpFilter = in.texts("fake-ip-filter", r.fakeIpFilter);
    r.nameserverPolicy = readTextMap(in, "nameserver-policy");
    r.nameserver = in.texts("nameserver", r.nameserver);
    r.fallback = in.texts("fallback", r.fallback);
    r.proxyServerNameserver = in.texts("proxy-server-nameserver", r.proxyServerNameserver);
    r.fallbackFilter = in.record("fallback-filter", r.fallbackFilter);
    return r;
}

Json Dns::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["listen"] = listen;
    j["prefer-h3"] = preferH3;
    j["use-hosts"] = useHosts;
    j["use-system-hosts"] = useSystemHosts;
    j["respect-rules"] = respectRules;
    j["ipv6"] = ipv6;
    j["default-nameserver"] = models::toJson(defaultNameserver);
    j["enhanced-mode"] = enumJson(enhancedMode);
    j["fake-ip-range"] = fakeIpRange;
    j["fake-ip-filter"] = models::toJson(fakeIpFilter);
    j["nameserver-policy"] = models::toJson(nameserverPolicy);
    j["nameserver"] = models::toJson(nameserver);
    j["fallback"] = models::toJson(fallback);
    j["proxy-server-nameserver"] = models::toJson(proxyServerNameserver);
    j["fallback-filter"] = fallbackFilter.toJson();
    return j;
}

QString Dns::toString() const
{
    return TextForm("Dns")("enable", enable)("listen", listen)("preferH3", preferH3)("useHosts", useHosts)(
        "useSystemHosts", useSystemHosts)("respectRules", respectRules)("ipv6", ipv6)(
        "defaultNameserver", defaultNameserver)("enhancedMode", enhancedMode)("fakeIpRange", fakeIpRange)(
        "fakeIpFilter", fakeIpFilter)("nameserverPolicy", nameserverPolicy)("nameserver", nameserver)(
        "fallback", fallback)("proxyServerNameserver", proxyServerNameserver)("fallbackFilter", fallbackFilter);
}

QString dnsListenFor(const Dns &dns, bool allowLan)
{
    if (dns.listen == Dns::loopbackListen() || dns.listen == Dns::anyListen())
        return allowLan ? Dns::anyListen() : Dns::loopbackListen();
    return dns.listen;
}

// ---- ProxyGroup

ProxyGroup ProxyGroup::read(const json::Reader &in)
{
    ProxyGroup r;
    r.name = in.requiredText("name");
    const QString typeText = in.requiredText("type");
    auto type = parseProfileType(typeText);
    if (!type)
        in.fail("type", QStringLiteral("`%1` is not one of the supported values: %2")
                            .arg(typeText, profileTypeTexts().join(QStringLiteral(", "))));
    r.type = *type;
    r.proxies = in.optTexts("proxies");
    r.use = in.optTexts("use");
    r.interval = in.optInteger("interval");
    r.lazy = in.optBoolean("lazy");
    r.url = in.optText("url");
    r.timeout = in.optInteger("timeout");
    r.maxFailedTimes = in.optInteger("max-failed-times");
    r.filter = in.optText("filter");
    r.excludeFilter = in.optText("exclude-filter");
    r.excludeType = in.optText("exclude-type");
    if (const Json *v = in.find("expected-status"))
        r.expectedStatus = *v;
    r.hidden = in.optBoolean("hidden");
    r.icon = in.optText("icon");
    return r;
}

Json ProxyGroup::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    // The profile's type text, so that the written group reads back.
    j["type"] = profileTypeText(type);
    j["proxies"] = models::toJson(proxies);
    j["use"] = models::toJson(use);
    j["interval"] = models::toJson(interval);
    j["lazy"] = models::toJson(lazy);
    j["url"] = models::toJson(url);
    j["timeout"] = models::toJson(timeout);
    j["max-failed-times"] = models::toJson(maxFailedTimes);
    j["filter"] = models::toJson(filter);
    j["exclude-filter"] = models::toJson(excludeFilter);
    j["exclude-type"] = models::toJson(excludeType);
    j["expected-status"] = expectedStatus ? *expectedStatus : Json(nullptr);
    j["hidden"] = models::toJson(hidden);
    j["icon"] = models::toJson(icon);
    return j;
}

QString ProxyGroup::toString() const
{
    return TextForm("ProxyGroup")("name", name)("type", type)("proxies", proxies)("use", use)("interval", interval)(
        "lazy", lazy)("url", url)("timeout", timeout)("maxFailedTimes", maxFailedTimes)("filter", filter)(
        "excludeFilter", excludeFilter)("excludeType", excludeType)("expectedStatus",
                                                                    expectedStatus)("hidden", hidden)("icon", icon);
}

// ---- ClashConfig

ClashConfig ClashConfig::read(const json::Reader &in)
{
    ClashConfig r;
    r.mixedPort = readInt(in, "mixed-port", r.mixedPort);
    r.socksPort = readInt(in, "socks-port", r.socksPort);
    r.port = readInt(in, "port", r.port);
    r.redirPort = readInt(in, "redir-port", r.redirPort);
    r.tproxyPort = readInt(in, "tproxy-port", r.tproxyPort);
    r.mode = in.enumeration("mode", r.mode);
    r.allowLan = in.boolean("allow-lan", r.allowLan);
    r.logLevel = in.enumeration("log-level", r.logLevel);
    r.ipv6 = in.boolean("ipv6", r.ipv6);
    // An unknown process-lookup mode is not worth failing the whole configuration for.
    if (const Json *v = in.find("find-process-mode"))
        r.findProcessMode = fromJsonName<FindProcessMode>(json::readText(*v, json::Where(in, "find-process-mode")))
                                .value_or(FindProcessMode::strict);
    r.keepAliveInterval = readInt(in, "keep-alive-interval", r.keepAliveInterval);
    r.unifiedDelay = in.boolean("unified-delay", r.unifiedDelay);
    r.tcpConcurrent = in.boolean("tcp-concurrent", r.tcpConcurrent);
    r.snifferEnable = in.boolean("sniffer-enable", r.snifferEnable);
    if (auto tun = in.optObject("tun"))
        r.tun = Tun::safeFormJson(&tun->json());
    if (auto dns = in.optObject("dns"))
        r.dns = Dns::safeDnsFromJson(dns->json());
    if (auto geo = in.optObject("geox-url"))
        r.geoXUrl = GeoXUrl::safeFormJson(&geo->json());
    r.geodataLoader = in.enumeration("geodata-loader", r.geodataLoader);
    r.proxyGroups = in.records<ProxyGroup>("proxy-groups");
    r.rule = in.texts("rule");
    r.globalUa = in.optText("global-ua");
    r.externalController = in.enumeration("external-controller", r.externalController);
    r.hosts = readTextMap(in, "hosts");
    return r;
}

Json ClashConfig::toJson() const
{
    Json j = Json::object();
    j["mixed-port"] = mixedPort;
    j["socks-port"] = socksPort;
    j["port"] = port;
    j["redir-port"] = redirPort;
    j["tproxy-port"] = tproxyPort;
    j["mode"] = enumJson(mode);
    j["allow-lan"] = allowLan;
    j["log-level"] = enumJson(logLevel);
    j["ipv6"] = ipv6;
    j["find-process-mode"] = enumJson(findProcessMode);
    j["keep-alive-interval"] = keepAliveInterval;
    j["unified-delay"] = unifiedDelay;
    j["tcp-concurrent"] = tcpConcurrent;
    j["sniffer-enable"] = snifferEnable;
    j["tun"] = tun.toJson();
    j["dns"] = dns.toJson();
    j["geox-url"] = geoXUrl.toJson();
    j["geodata-loader"] = enumJson(geodataLoader);
    j["proxy-groups"] = recordsJson(proxyGroups);
    j["rule"] = models::toJson(rule);
    j["global-ua"] = models::toJson(globalUa);
    j["external-controller"] = enumJson(externalController);
    j["hosts"] = models::toJson(hosts);
    return j;
}

QString ClashConfig::toString() const
{
    return TextForm("ClashConfig")("mixedPort", mixedPort)("socksPort", socksPort)("port", port)(
        "redirPort", redirPort)("tproxyPort", tproxyPort)("mode", mode)("allowLan", allowLan)("logLevel", logLevel)(
        "ipv6", ipv6)("findProcessMode", findProcessMode)("keepAliveInterval", keepAliveInterval)(
        "unifiedDelay", unifiedDelay)("tcpConcurrent", tcpConcurrent)("snifferEnable", snifferEnable)("tun", tun)(
        "dns", dns)("geoXUrl", geoXUrl)("geodataLoader", geodataLoader)("proxyGroups", proxyGroups)("rule", rule)(
        "globalUa", globalUa)("externalController", externalController)("hosts", hosts);
}

// ---- Rule and the snippet

Rule Rule::fromLine(const QString &line)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), line};
}

Rule Rule::read(const json::Reader &in)
{
    return {in.requiredText("id"), in.requiredText("value")};
}

Json Rule::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["value"] = value;
    return j;
}

QString Rule::toString() const
{
    return TextForm("Rule")("id", id)("value", value);
}

Json SubRule::toJson() const
{
    return Json{{"name", name.toStdString()}};
}

QString SubRule::toString() const
{
    return TextForm("SubRule")("name", name);
}

Json RuleProvider::toJson() const
{
    return Json{{"name", name.toStdString()}};
}

QString RuleProvider::toString() const
{
    return TextForm("RuleProvider")("name", name);
}

QList<Rule> genRule(const json::Reader &in, std::string_view key)
{
    QList<Rule> out;
    for (const QString &line : in.texts(key))
        out.push_back(Rule::fromLine(line));
    return out;
}

namespace {
// One record per key of the object, named by the key; the definitions are not looked at.
template <typename T> QList<T> namedByKeys(const json::Reader &in, std::string_view key)
{
    QList<T> out;
    if (auto obj = in.optObject(key))
        for (auto it = obj->json().begin(); it != obj->json().end(); ++it)
            out.push_back({QString::fromStdString(it.key())});
    return out;
}
} // namespace

QList<RuleProvider> genRuleProviders(const json::Reader &in, std::string_view key)
{
    return namedByKeys<RuleProvider>(in, key);
}

QList<SubRule> genSubRules(const json::Reader &in, std::string_view key)
{
    return namedByKeys<SubRule>(in, key);
}

ClashConfigSnippet ClashConfigSnippet::read(const json::Reader &in)
{
    ClashConfigSnippet r;
    r.proxyGroups = in.records<ProxyGroup>("proxy-groups");
    r.rule = genRule(in, "rules");
    r.ruleProvider = genRuleProviders(in, "rule-providers");
    r.subRules = genSubRules(in, "sub-rules");
    return r;
}

Json ClashConfigSnippet::toJson() const
{
    Json j = Json::object();
    j["proxy-groups"] = recordsJson(proxyGroups);
    j["rules"] = recordsJson(rule);
    j["rule-providers"] = recordsJson(ruleProvider);
    j["sub-rules"] = recordsJson(subRules);
    return j;
}

QString ClashConfigSnippet::toString() const
{
    return TextForm("ClashConfigSnippet")("proxyGroups", proxyGroups)("rule", rule)("ruleProvider",
                                                                                    ruleProvider)("subRules", subRules);
}

} // namespace vesk::models
