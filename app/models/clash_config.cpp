/*
 * Defines how the core's settings are read from and written to JSON, and supplies their default
 * values. Each record has a constexpr field table that pairs JSON keys with members; the
 * VESK_DEFINE_JSON macro after it names that table, so the table must come first. A profile's
 * rules and providers are reshaped by custom readers, while getRealTun and dnsListenFor derive
 * what the core gets from the stored settings without changing them.
 */
#include "models/clash_config.h"
#include "runtime/record_fields.h"

#include <QUuid>

namespace vesk::models {

using record::describe;
using record::field;

namespace {
const QString geoBase = QStringLiteral("https://testingcf.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/");

// A nested record whose damage must not fail the surrounding read.
template <typename T> T safeRead(const Json *value)
{
    // An absent value and a failed read both end in T{}, so one bad field discards the good ones
    // beside it: a tun object with enable true and an unreadable mtu comes back with enable false
    // and mtu 9000.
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

namespace {
constexpr auto geoXUrlFields = describe("GeoXUrl", field("mmdb", &GeoXUrl::mmdb), field("asn", &GeoXUrl::asn),
                                        field("geoip", &GeoXUrl::geoip), field("geosite", &GeoXUrl::geosite));
} // namespace

VESK_DEFINE_JSON_RECORD(GeoXUrl, geoXUrlFields)

// ---- Tun

Tun Tun::safeFormJson(const Json *value)
{
    return safeRead<Tun>(value);
}

namespace {
// Where the JSON key differs from the member's name, the third argument gives the member's
// spelling, as autoRoute for auto-route.
constexpr auto tunFields =
    describe("Tun", field("enable", &Tun::enable), field("device", &Tun::device),
             field("auto-route", &Tun::autoRoute, "autoRoute"), field("stack", &Tun::stack),
             field("dns-hijack", &Tun::dnsHijack, "dnsHijack"),
             field("route-address", &Tun::routeAddress, "routeAddress"), field("mtu", &Tun::mtu));
} // namespace

VESK_DEFINE_JSON_RECORD(Tun, tunFields)

Tun getRealTun(const Tun &tun, RouteMode)
{
    // Works on a copy, so the route addresses stay in the caller's record while the result has an
    // empty list.
    Tun real = tun;
    real.autoRoute = true;
    real.routeAddress.clear();
    return real;
}

// ---- FallbackFilter

QStringList FallbackFilter::defaultDomain()
{
    // The +. prefix matches the domain itself and its subdomains at any depth.
    return {QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"), QStringLiteral("+.youtube.com")};
}

namespace {
constexpr auto fallbackFilterFields =
    describe("FallbackFilter", field("geoip", &FallbackFilter::geoip),
             field("geoip-code", &FallbackFilter::geoipCode, "geoipCode"), field("geosite", &FallbackFilter::geosite),
             field("ipcidr", &FallbackFilter::ipcidr), field("domain", &FallbackFilter::domain));
} // namespace

VESK_DEFINE_JSON_RECORD(FallbackFilter, fallbackFilterFields)

// ---- Dns

QString Dns::loopbackListen()
{
    // The two listen defaults must differ in the host alone: dnsListenFor swaps one for the other,
    // and a different port here would make the port change with allowLan.
    return QStringLiteral("127.0.0.1:1053");
}
QString Dns::anyListen()
{
    return QStringLiteral("0.0.0.0:1053");
}
QStringList Dns::defaultPlainResolvers()
{
    // These are bare addresses because the default nameservers are given by host name, such as
    // doh.pub, and something that needs no lookup itself has to resolve those names first.
    return {QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")};
}
QStringList Dns::defaultFakeIpFilter()
{
    // Names matched here get their real address instead of one from fakeIpRange, which local
    // names, connectivity checks, time servers and STUN depend on. A * stands for one label, so
    // stun.*.* covers stun.example.com and the next pattern covers one label more.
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

namespace {
constexpr auto dnsFields = describe(
    "Dns", field("enable", &Dns::enable), field("listen", &Dns::listen), field("prefer-h3", &Dns::preferH3, "preferH3"),
    field("use-hosts", &Dns::useHosts, "useHosts"), field("use-system-hosts", &Dns::useSystemHosts, "useSystemHosts"),
    field("respect-rules", &Dns::respectRules, "respectRules"), field("ipv6", &Dns::ipv6),
    field("default-nameserver", &Dns::defaultNameserver, "defaultNameserver"),
    field("enhanced-mode", &Dns::enhancedMode, "enhancedMode"),
    field("fake-ip-range", &Dns::fakeIpRange, "fakeIpRange"),
    field("fake-ip-filter", &Dns::fakeIpFilter, "fakeIpFilter"),
    field("nameserver-policy", &Dns::nameserverPolicy, "nameserverPolicy"), field("nameserver", &Dns::nameserver),
    field("fallback", &Dns::fallback),
    field("proxy-server-nameserver", &Dns::proxyServerNameserver, "proxyServerNameserver"),
    field("fallback-filter", &Dns::fallbackFilter, "fallbackFilter"));
} // namespace

VESK_DEFINE_JSON_RECORD(Dns, dnsFields)

QString dnsListenFor(const Dns &dns, bool allowLan)
{
    if (dns.listen == Dns::loopbackListen() || dns.listen == Dns::anyListen())
        return allowLan ? Dns::anyListen() : Dns::loopbackListen();
    return dns.listen;
}

// ---- ProxyGroup

namespace {
// Profiles spell group kinds their own way ("url-test"), and the record is written the same way: the reader accepts
// only those texts, so a group written by the enumeration's names ("URLTest") would never read back. The text form
// keeps the enumeration's.
GroupType readProfileType(const json::Reader &in, std::string_view key)
{
    const QString text = in.requiredText(key);
    // The dereference at the end relies on fail not returning: an unknown text must leave through
    // it, with the accepted texts in the message.
    auto type = parseProfileType(text);
    if (!type)
        in.fail(key, json::unknownValueMessage(text, profileTypeTexts()));
    return *type;
}

Json writeProfileType(const GroupType &type)
{
    return profileTypeText(type).toStdString();
}

// The text form has always shown these lists in their JSON form.
QString jsonListText(const std::optional<QStringList> &list)
{
    // An absent list prints as null and so stays distinct from a list that is present but empty.
    return list ? json::dumpString(record::writeValue(*list)) : QStringLiteral("null");
}

using G = ProxyGroup;
constexpr auto proxyGroupFields = describe(
    "ProxyGroup", field("name", &G::name).required(),
    field("type", &G::type).readWith(readProfileType).writeWith(writeProfileType),
    field("proxies", &G::proxies).textWith(jsonListText), field("use", &G::use).textWith(jsonListText),
    field("interval", &G::interval), field("lazy", &G::lazy), field("url", &G::url), field("timeout", &G::timeout),
    field("max-failed-times", &G::maxFailedTimes, "maxFailedTimes"), field("filter", &G::filter),
    field("exclude-filter", &G::excludeFilter, "excludeFilter"), field("exclude-type", &G::excludeType, "excludeType"),
    field("expected-status", &G::expectedStatus, "expectedStatus"), field("hidden", &G::hidden),
    field("icon", &G::icon));
} // namespace

VESK_DEFINE_JSON_RECORD(ProxyGroup, proxyGroupFields)

// ---- ClashConfig

namespace {
// An unknown process-lookup mode is not worth failing the whole configuration for, nor is a damaged tun, dns or
// geodata object (which falls back to its defaults as a whole).
using C = ClashConfig;
// lenient() keeps a bad value within its own field. Fields without it, such as mixed-port or
// proxy-groups, still fail the whole read when their value is unreadable.
constexpr auto clashConfigFields = describe(
    "ClashConfig", field("mixed-port", &C::mixedPort, "mixedPort"), field("socks-port", &C::socksPort, "socksPort"),
    field("port", &C::port), field("redir-port", &C::redirPort, "redirPort"),
    field("tproxy-port", &C::tproxyPort, "tproxyPort"), field("mode", &C::mode),
    field("allow-lan", &C::allowLan, "allowLan"), field("log-level", &C::logLevel, "logLevel"), field("ipv6", &C::ipv6),
    field("find-process-mode", &C::findProcessMode, "findProcessMode").lenient(),
    field("keep-alive-interval", &C::keepAliveInterval, "keepAliveInterval"),
    field("unified-delay", &C::unifiedDelay, "unifiedDelay"),
    field("tcp-concurrent", &C::tcpConcurrent, "tcpConcurrent"),
    field("sniffer-enable", &C::snifferEnable, "snifferEnable"), field("tun", &C::tun).lenient(),
    field("dns", &C::dns).lenient(), field("geox-url", &C::geoXUrl, "geoXUrl").lenient(),
    field("geodata-loader", &C::geodataLoader, "geodataLoader"), field("proxy-groups", &C::proxyGroups, "proxyGroups"),
    field("rule", &C::rule), field("global-ua", &C::globalUa, "globalUa"),
    field("external-controller", &C::externalController, "externalController"), field("hosts", &C::hosts));
} // namespace

VESK_DEFINE_JSON_RECORD(ClashConfig, clashConfigFields)

// ---- Rule and the snippet

Rule Rule::fromLine(const QString &line)
{
    // Each call makes a new id, so two equal lines become two separate entries, and reading a
    // profile again gives its rules other ids than before.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), line};
}

namespace {
constexpr auto ruleFields =
    describe("Rule", field("id", &Rule::id).required(), field("value", &Rule::value).required());
// SubRule and RuleProvider get a writer but no reader, since namedByKeys builds them from the keys
// of an object.
constexpr auto subRuleFields = describe("SubRule", field("name", &SubRule::name));
constexpr auto ruleProviderFields = describe("RuleProvider", field("name", &RuleProvider::name));
} // namespace

VESK_DEFINE_JSON_RECORD(Rule, ruleFields)
VESK_DEFINE_JSON_WRITER(SubRule, subRuleFields)
VESK_DEFINE_JSON_WRITER(RuleProvider, ruleProviderFields)

QList<Rule> genRule(const json::Reader &in, std::string_view key)
{
    // The order of the lines is kept, because the core takes the first rule that matches.
    QList<Rule> out;
    for (const QString &line : in.texts(key))
        out.push_back(Rule::fromLine(line));
    return out;
}

namespace {
// One record per key of the object, named by the key; the definitions are not looked at.
template <typename T> QList<T> namedByKeys(const json::Reader &in, std::string_view key)
{
    // An absent object gives an empty list. An object with the keys ads and cn gives two records
    // named ads and cn, whatever their values hold. The braces at push_back fill the first member,
    // so name has to stay first in T.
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

namespace {
// The three custom readers apply to reading alone: rules come in as text lines but go out as Rule
// records with their ids, so written output is not in the shape of a profile.
constexpr auto snippetFields =
    describe("ClashConfigSnippet", field("proxy-groups", &ClashConfigSnippet::proxyGroups, "proxyGroups"),
             field("rules", &ClashConfigSnippet::rule, "rule").readWith(genRule),
             field("rule-providers", &ClashConfigSnippet::ruleProvider, "ruleProvider").readWith(genRuleProviders),
             field("sub-rules", &ClashConfigSnippet::subRules, "subRules").readWith(genSubRules));
} // namespace

VESK_DEFINE_JSON_RECORD(ClashConfigSnippet, snippetFields)

} // namespace vesk::models
