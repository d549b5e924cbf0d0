#pragma once

#include "models/record.h"

// The client's model of the settings it imposes on the proxy core. JSON keys are the core's own configuration keys.
namespace vesk::models {

// Download addresses of the geodata files the core fetches.
struct GeoXUrl {
    QString mmdb = defaultMmdb();
    QString asn = defaultAsn();
    QString geoip = defaultGeoip();
    QString geosite = defaultGeosite();

    static QString defaultMmdb();
    static QString defaultAsn();
    static QString defaultGeoip();
    static QString defaultGeosite();
    // The default for an absent or unreadable object; never fails.
    static GeoXUrl safeFormJson(const Json *value);
    VESK_JSON_RECORD(GeoXUrl)
};

// The core's TUN virtual network interface.
struct Tun {
    bool enable = false;
    QString device = QStringLiteral("Talmir");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QStringList dnsHijack = {QStringLiteral("any:53")};
    QStringList routeAddress;
    int mtu = 9000;

    // A damaged object gives the whole default, not only the damaged field.
    static Tun safeFormJson(const Json *value);
    VESK_JSON_RECORD(Tun)
};

// What the core is given: routes are always installed by the core and never narrowed. The route mode gives the same
// result on this platform.
Tun getRealTun(const Tun &tun, RouteMode routeMode);

// When the fallback resolvers' answer is taken.
struct FallbackFilter {
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QStringList geosite = {QStringLiteral("gfw")};
    QStringList ipcidr = {QStringLiteral("240.0.0.0/4")};
    QStringList domain = defaultDomain();

    static QStringList defaultDomain();
    VESK_JSON_RECORD(FallbackFilter)
};

// The core's built-in DNS server.
struct Dns {
    bool enable = true;
    // Loopback unless the user lets the local network in; see dnsListenFor.
    QString listen = loopbackListen();
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QStringList defaultNameserver = defaultPlainResolvers();
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QStringList fakeIpFilter = defaultFakeIpFilter();
    TextMap nameserverPolicy;
    QStringList nameserver = defaultNameservers();
    QStringList fallback = defaultFallback();
    QStringList proxyServerNameserver = defaultPlainResolvers();
    FallbackFilter fallbackFilter;

    static QString loopbackListen();
    static QString anyListen();
    static QStringList defaultPlainResolvers();
    static QStringList defaultFakeIpFilter();
    static QStringList defaultNameservers();
    static QStringList defaultFallback();
    // The default for an unreadable object; never fails.
    static Dns safeDnsFromJson(const Json &value);
    VESK_JSON_RECORD(Dns)
};

// The address the DNS listener gets: a listen address still at one of the defaults follows `allowLan` (all
// interfaces only when the local network may connect); an address the user chose is kept.
QString dnsListenFor(const Dns &dns, bool allowLan);

// One proxy group as a profile declares it.
struct ProxyGroup {
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QStringList> proxies;
    std::optional<QStringList> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    // A number or a text, kept as it came.
    std::optional<Json> expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;

    VESK_JSON_RECORD(ProxyGroup)
};

struct ClashConfig {
    int mixedPort = 7890;
    int socksPort = 0;
    int port = 0;
    int redirPort = 0;
    int tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::strict;
    int keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    bool snifferEnable = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QStringList rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    TextMap hosts;

    VESK_JSON_RECORD(ClashConfig)
};

// One rule line with an identity, so lists of rules can be edited entry by entry.
struct Rule {
    QString id;
    QString value;

    // A new rule for `line` with a fresh random identity.
    static Rule fromLine(const QString &line);
    VESK_JSON_RECORD(Rule)
};

struct SubRule {
    QString name;
    Json toJson() const;
    QString toString() const;
    bool operator==(const SubRule &) const = default;
};

struct RuleProvider {
    QString name;
    Json toJson() const;
    QString toString() const;
    bool operator==(const RuleProvider &) const = default;
};

// The routing part of a profile, for the override editor. It reads the profile's own shapes and writes its own.
struct ClashConfigSnippet {
    QList<ProxyGroup> proxyGroups;
    QList<Rule> rule;
    QList<RuleProvider> ruleProvider;
    QList<SubRule> subRules;

    VESK_JSON_RECORD(ClashConfigSnippet)
};

QList<Rule> genRule(const json::Reader &in, std::string_view key);
QList<RuleProvider> genRuleProviders(const json::Reader &in, std::string_view key);
QList<SubRule> genSubRules(const json::Reader &in, std::string_view key);

} // namespace vesk::models
