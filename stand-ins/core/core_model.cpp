/*
 * Turns YAML configuration text into a checked model of proxies, groups, providers and rules, then
 * answers queries about it and renders it as JSON. Text flows through yamlToJson into
 * parseCoreConfig, which yields a complete CoreConfig or the first error text; CoreModel::apply
 * then installs the result. Entries refer to each other by name, and proxy lookups go through an
 * index that apply rebuilds. Selections are stored apart from the configuration, so apply can put
 * them back after a reload. Delay records feed now, which works out the member that a group
 * currently uses.
 */
#include "core_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>

namespace vesk::stub {

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// YAML 1.2 core schema resolution of plain scalars, as the core's YAML decoder applies it.
Json resolvePlainScalar(const std::string &text)
{
    // The spellings are listed one by one because the schema accepts just these: tRUE stays a
    // string, and so do yes, no, on and off, which YAML 1.1 read as booleans.
    static const std::set<std::string> nulls{"", "~", "null", "Null", "NULL"};
    static const std::set<std::string> trues{"true", "True", "TRUE"};
    static const std::set<std::string> falses{"false", "False", "FALSE"};
    if (nulls.contains(text))
        return nullptr;
    if (trues.contains(text))
        return true;
    if (falses.contains(text))
        return false;
    // Decimal is tried before real, since 12 matches both patterns and must stay an integer. A
    // leading zero does not mean octal: 010 gives 10, while 0o10 gives 8.
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0x[0-9a-fA-F]+$"));
    static const QRegularExpression octal(QStringLiteral("^0o[0-7]+$"));
    static const QRegularExpression real(QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    const QString q = QString::fromStdString(text);
    bool ok = false;
    if (decimal.match(q).hasMatch()) {
        const qlonglong v = q.toLongLong(&ok);
        if (ok)
            return static_cast<std::int64_t>(v);
        // Decimals that overflow the signed range move on to unsigned and then to double:
        // 9223372036854775808 becomes a uint64, and 18446744073709551616 becomes a double.
        const qulonglong u = q.toULongLong(&ok);
        if (ok)
            return static_cast<std::uint64_t>(u);
        return q.toDouble();
    }
    // Hex and octal numbers are not widened as decimals are. One too large for the signed range
    // also fails the real pattern and stays a string, as 0xFFFFFFFFFFFFFFFF does.
    if (hex.match(q).hasMatch()) {
        const qlonglong v = q.mid(2).toLongLong(&ok, 16);
        if (ok)
            return static_cast<std::int64_t>(v);
    }
    if (octal.match(q).hasMatch()) {
        const qlonglong v = q.mid(2).toLongLong(&ok, 8);
        if (ok)
            return static_cast<std::int64_t>(v);
    }
    if (real.match(q).hasMatch())
        return q.toDouble();
    return text;
}

// Works recursively and reports bad keys by throwing a YAML exception, so it has to be called
// where that is caught, as yamlToJson does.
Json convertNode(const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return nullptr;
    case YAML::NodeType::Scalar: {
        const std::string &tag = node.Tag();
        // yaml-cpp gives quoted scalars the tag "!", so "123" in quotes stays a string while a
        // bare 123 goes on to become a number.
        if (tag == "!" || tag == "tag:yaml.org,2002:str")
            return node.Scalar();
        return resolvePlainScalar(node.Scalar());
    }
    case YAML::NodeType::Sequence: {
        Json array = Json::array();
        for (const auto &item : node)
            array.push_back(convertNode(item));
        return array;
    }
    case YAML::NodeType::Map: {
        Json object = Json::object();
        std::vector<Json> merges;
        for (const auto &item : node) {
            if (!item.first.IsScalar())
                throw YAML::ParserException(item.first.Mark(), "invalid map key");
            const std::string key = item.first.Scalar();
            // Merge sources wait until the whole mapping is read, because << may stand before keys
            // that must win over it. A quoted "<<" is an ordinary key.
            if (key == "<<" && item.first.Tag() != "!") {
                merges.push_back(convertNode(item.second));
                continue;
            }
            // yaml-cpp hands over repeated keys as separate items, so without this check the later
            // value would silently replace the earlier one.
            if (object.contains(key))
                throw YAML::ParserException(item.first.Mark(), "mapping key \"" + key + "\" already defined");
            object[key] = convertNode(item.second);
        }
        // Merge keys fill in only what the mapping does not set itself.
        for (const Json &merge : merges) {
            // With several sources the earlier one wins, since keys already filled are skipped: a
            // mapping with a: 1 that merges [{a: 2, b: 3}, {b: 4}] ends with a as 1 and b as 3. A
            // source that is not a mapping is ignored.
            const auto mergeOne = [&object](const Json &source) {
                if (!source.is_object())
                    return;
                for (const auto &[k, v] : source.items())
                    if (!object.contains(k))
                        object[k] = v;
            };
            if (merge.is_array())
                for (const Json &m : merge)
                    mergeOne(m);
            else
                mergeOne(merge);
        }
        return object;
    }
    }
    return nullptr;
}

// The tag and short value that the core's YAML decoder quotes when a value has the wrong kind.
QString yamlKind(const Json &value)
{
    if (value.is_array())
        return QStringLiteral("!!seq");
    if (value.is_object())
        return QStringLiteral("!!map");
    QString text = value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
    // A value of 45 characters shows its first 40 followed by " ...", which keeps long scalars
    // from swamping the error text.
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral(" ...");
    // Integers have to be tested before numbers in general, because is_number holds for them too
    // and would label 5 as !!float.
    const char *tag = value.is_boolean()          ? "!!bool"
                      : value.is_number_integer() ? "!!int"
                      : value.is_number()         ? "!!float"
                      : value.is_null()           ? "!!null"
                                                  : "!!str";
    return QStringLiteral("%1 `%2`").arg(QLatin1String(tag), text);
}

// The argument into is the Go type name that closes the message, so a list given as the whole
// configuration ends in "cannot unmarshal !!seq into config.RawConfig".
QString unmarshalError(const Json &value, const QString &into)
{
    return QStringLiteral("yaml: unmarshal errors:\n  cannot unmarshal %1 into %2").arg(yamlKind(value), into);
}

// Maps the type as spelled in a profile to the name shown in JSON. The lookup is case-sensitive,
// and a type without a row here makes parseProxy fail, so supporting another type starts with a
// new row.
const std::map<std::string, std::string> &proxyTypes()
{
    static const std::map<std::string, std::string> types{{"ss", "Shadowsocks"},
                                                          {"ssr", "ShadowsocksR"},
                                                          {"socks5", "Socks5"},
                                                          {"http", "Http"},
                                                          {"vmess", "Vmess"},
                                                          {"vless", "Vless"},
                                                          {"snell", "Snell"},
                                                          {"trojan", "Trojan"},
                                                          {"hysteria", "Hysteria"},
                                                          {"hysteria2", "Hysteria2"},
                                                          {"wireguard", "WireGuard"},
                                                          {"tuic", "Tuic"},
                                                          {"direct", "Direct"},
                                                          {"dns", "Dns"},
                                                          {"ssh", "Ssh"},
                                                          {"mieru", "Mieru"},
                                                          {"anytls", "AnyTLS"}};
    return types;
}

// The right-hand names are compared as text further down: now, chain, select, unfix and proxyJson
// test for them. Renaming one here means changing those tests as well.
const std::map<std::string, std::string> &groupTypes()
{
    static const std::map<std::string, std::string> types{{"select", "Selector"},
                                                          {"url-test", "URLTest"},
                                                          {"fallback", "Fallback"},
                                                          {"load-balance", "LoadBalance"},
                                                          {"relay", "Relay"}};
    return types;
}

// Keys are upper case because splitRule upper-cases the type before the lookup. IP-CIDR and
// IP-CIDR6 share one name, so the mapping cannot be turned around.
const std::map<std::string, std::string> &ruleTypes()
{
    static const std::map<std::string, std::string> types{{"DOMAIN", "Domain"},
                                                          {"DOMAIN-SUFFIX", "DomainSuffix"},
                                                          {"DOMAIN-KEYWORD", "DomainKeyword"},
                                                          {"DOMAIN-REGEX", "DomainRegex"},
                                                          {"DOMAIN-WILDCARD", "DomainWildcard"},
                                                          {"GEOSITE", "GeoSite"},
                                                          {"GEOIP", "GeoIP"},
                                                          {"SRC-GEOIP", "SrcGeoIP"},
                                                          {"IP-ASN", "IPASN"},
                                                          {"SRC-IP-ASN", "SrcIPASN"},
                                                          {"IP-CIDR", "IPCIDR"},
                                                          {"IP-CIDR6", "IPCIDR"},
                                                          {"SRC-IP-CIDR", "SrcIPCIDR"},
                                                          {"IP-SUFFIX", "IPSuffix"},
                                                          {"SRC-IP-SUFFIX", "SrcIPSuffix"},
                                                          {"SRC-PORT", "SrcPort"},
                                                          {"DST-PORT", "DstPort"},
                                                          {"IN-PORT", "InPort"},
                                                          {"IN-USER", "InUser"},
                                                          {"IN-NAME", "InName"},
                                                          {"IN-TYPE", "InType"},
                                                          {"PROCESS-NAME", "Process"},
                                                          {"PROCESS-PATH", "ProcessPath"},
                                                          {"PROCESS-NAME-REGEX", "ProcessNameRegex"},
                                                          {"PROCESS-PATH-REGEX", "ProcessPathRegex"},
                                                          {"RULE-SET", "RuleSet"},
                                                          {"NETWORK", "Network"},
                                                          {"DSCP", "DSCP"},
                                                          {"UID", "Uid"},
                                                          {"SUB-RULE", "SubRules"},
                                                          {"MATCH", "Match"},
                                                          {"AND", "AND"},
                                                          {"OR", "OR"},
                                                          {"NOT", "NOT"}};
    return types;
}

// A value of the wrong kind counts as absent, so a numeric url yields the fallback and no error.
// Searching something that is not an object finds nothing either, which lets callers pass a value
// without checking it first.
std::string stringOr(const Json &object, const char *key, const std::string &fallback = {})
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool boolOr(const Json &object, const char *key, bool fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Items that are not strings are dropped without an error, so [a, 5, b] gives a and b. A missing
// key and a value that is not a list both give an empty result.
std::vector<std::string> stringList(const Json &object, const char *key)
{
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return out;
    for (const Json &item : *it)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

ProxyEntry builtin(const std::string &name, const std::string &type, bool udp)
{
    ProxyEntry p;
    p.name = name;
    p.type = type;
    // Ids are made anew at each parse, here as for profile proxies and groups, so they do not
    // survive a reload.
    p.id = newId();
    p.udp = udp;
    return p;
}

// The index counts from zero and serves the error text alone. Type is checked before name, so an
// entry lacking both reports the missing type. Optional settings of the wrong kind fall back to
// their defaults and do not fail the entry.
std::expected<ProxyEntry, QString> parseProxy(const Json &mapping, size_t idx)
{
    const QString prefix = QStringLiteral("proxy %1: ").arg(idx);
    const auto type = mapping.find("type");
    if (type == mapping.end() || !type->is_string())
        return std::unexpected(prefix + QStringLiteral("missing type"));
    const auto known = proxyTypes().find(type->get<std::string>());
    if (known == proxyTypes().end())
        return std::unexpected(prefix +
                               QStringLiteral("unsupport proxy type: %1").arg(fromStd(type->get<std::string>())));
    const auto name = mapping.find("name");
    if (name == mapping.end() || name->is_null())
        return std::unexpected(prefix + QStringLiteral("key 'name' missing"));
    ProxyEntry p;
    // An unquoted numeric name such as 123 arrives as a number, so its JSON text becomes the name;
    // later lookups compare names as strings.
    p.name = name->is_string() ? name->get<std::string>() : name->dump();
    p.type = known->second;
    p.id = newId();
    // Direct and Dns outbounds report UDP support whatever the mapping says; the other types need
    // udp: true.
    p.udp = p.type == "Direct" || p.type == "Dns" || boolOr(mapping, "udp", false);
    p.interfaceName = stringOr(mapping, "interface-name");
    p.dialerProxy = stringOr(mapping, "dialer-proxy");
    if (const auto mark = mapping.find("routing-mark"); mark != mapping.end() && mark->is_number_integer())
        p.routingMark = mark->get<int>();
    p.tfo = boolOr(mapping, "tfo", false);
    p.mptcp = boolOr(mapping, "mptcp", false);
    return p;
}

// Doubles as the schema for buildGeneral: a top-level key missing here is not copied from the
// profile, and the kind of the default decides which values are accepted. A new option therefore
// needs a default of the right kind here.
Json defaultGeneral()
{
    const std::string geoBase = "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/";
    Json g = Json::object();
    g["port"] = 0;
    g["socks-port"] = 0;
    g["redir-port"] = 0;
    g["tproxy-port"] = 0;
    g["mixed-port"] = 0;
    g["tun"] = Json{{"enable", false},     {"device", ""},
                    {"stack", "gVisor"},   {"dns-hijack", Json::array()},
                    {"auto-route", false}, {"auto-detect-interface", false}};
    g["tuic-server"] = Json{{"enable", false}, {"listen", ""}, {"certificate", ""}, {"private-key", ""}};
    g["ss-config"] = "";
    g["vmess-config"] = "";
    g["authentication"] = Json::array();
    g["skip-auth-prefixes"] = Json::array();
    g["lan-allowed-ips"] = Json::array({"0.0.0.0/0", "::/0"});
    g["lan-disallowed-ips"] = Json::array();
    g["allow-lan"] = false;
    g["bind-address"] = "*";
    g["inbound-tfo"] = false;
    g["inbound-mptcp"] = false;
    g["mode"] = "rule";
    g["unified-delay"] = false;
    g["log-level"] = "info";
    g["ipv6"] = true;
    g["interface-name"] = "";
    g["routing-mark"] = 0;
    g["geox-url"] = Json{{"geoip", geoBase + "geoip.dat"},
                         {"mmdb", geoBase + "country.mmdb"},
                         {"asn", geoBase + "GeoLite2-ASN.mmdb"},
                         {"geosite", geoBase + "geosite.dat"}};
    g["geo-auto-update"] = false;
    g["geo-update-interval"] = 24;
    g["geodata-mode"] = false;
    g["geodata-loader"] = "memconservative";
    g["geosite-matcher"] = "succinct";
    g["tcp-concurrent"] = false;
    g["find-process-mode"] = "strict";
    g["sniffing"] = false;
    g["global-client-fingerprint"] = "";
    g["global-ua"] = "clash.meta/v1.19.2";
    g["etag-support"] = true;
    g["keep-alive-idle"] = 0;
    g["keep-alive-interval"] = 0;
    g["disable-keep-alive"] = false;
    return g;
}

// nlohmann-json gives signed, unsigned and floating-point numbers different types, so comparing
// type() alone would refuse a double where the default is an integer.
bool sameKind(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return true;
    return a.type() == b.type();
}

// Brings known stack names to one spelling, so GVISOR becomes gVisor; an unknown name passes
// through unchanged.
std::string stackName(const std::string &stack)
{
    QString s = fromStd(stack).toLower();
    if (s == u"gvisor")
        return "gVisor";
    if (s == u"system")
        return "System";
    if (s == u"mixed")
        return "Mixed";
    return stack;
}

// Starts from the defaults and lays the profile over them. A value of another kind is ignored
// without an error, so a mixed-port written as the string "7890" leaves the port at 0.
Json buildGeneral(const Json &raw)
{
    Json g = defaultGeneral();
    for (auto &[key, value] : g.items()) {
        // These two are handled after the loop: tun also needs its stack name normalised, and
        // sniffing comes from the enable flag under sniffer, not from a key of its own name.
        if (key == "tun" || key == "sniffing")
            continue;
        const auto it = raw.find(key);
        if (it == raw.end() || !sameKind(value, *it))
            continue;
        // Objects are merged one level deep, so a profile that sets just mmdb under geox-url keeps
        // the defaults for geoip, asn and geosite.
        if (value.is_object())
            value.update(*it);
        else
            value = *it;
    }
    // The loop has copied mode as written; lowering it here makes Rule and RULE both end as rule.
    if (const auto mode = raw.find("mode"); mode != raw.end() && mode->is_string())
        g["mode"] = fromStd(mode->get<std::string>()).toLower().toStdString();
    if (const auto tun = raw.find("tun"); tun != raw.end() && tun->is_object()) {
        Json &t = g["tun"];
        for (const auto &[key, value] : tun->items())
            t[key] = value;
        // The keys above are copied without a kind check, so stack may hold something other than a
        // string. Calling get on that would throw, hence the test and the gVisor fallback.
        t["stack"] = stackName(t["stack"].is_string() ? t["stack"].get<std::string>() : "gvisor");
    }
    if (const auto sniffer = raw.find("sniffer"); sniffer != raw.end() && sniffer->is_object())
        g["sniffing"] = boolOr(*sniffer, "enable", false);
    return g;
}

// Stops at the first bad entry and returns its error, dropping the entries parsed before it. A
// null list, as from a bare "proxies:", counts as empty. Repeated names are left to the caller,
// because profile and provider proxies treat them differently.
std::expected<std::vector<ProxyEntry>, QString> parseProxyList(const Json &list)
{
    std::vector<ProxyEntry> out;
    if (list.is_null())
        return out;
    if (!list.is_array())
        return std::unexpected(unmarshalError(list, QStringLiteral("[]map[string]interface {}")));
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object())
            return std::unexpected(unmarshalError(list[i], QStringLiteral("map[string]interface {}")));
        auto proxy = parseProxy(list[i], i);
        if (!proxy)
            return std::unexpected(proxy.error());
        out.push_back(std::move(*proxy));
    }
    return out;
}

// Proxies of a provider: inline payload, or the provider's file read from the home folder.
std::vector<ProxyEntry> providerProxies(const Json &schema, ProviderEntry &provider)
{
    Json list;
    // HTTP providers take the second branch like file providers: nothing is downloaded here, and
    // the proxies come from the file found at the path. The provider is written to as well:
    // updatedAt becomes the current time for an inline payload, or the file's modification time
    // once the file has been opened.
    if (provider.vehicleType == "Inline") {
        list = schema.contains("payload") ? schema["payload"] : Json();
        provider.updatedAt = QDateTime::currentDateTime();
    } else if (!provider.path.empty()) {
        QFile file(fromStd(provider.path));
        if (file.open(QIODevice::ReadOnly)) {
            auto doc = yamlToJson(file.readAll());
            if (doc && doc->is_object() && doc->contains("proxies"))
                list = (*doc)["proxies"];
            provider.updatedAt = QFileInfo(file).lastModified();
        }
    }
    // Errors in a provider do not stop the configuration. A file that cannot be opened, broken
    // YAML or a single invalid proxy leaves the provider with an empty list.
    auto proxies = parseProxyList(list);
    return proxies ? *proxies : std::vector<ProxyEntry>{};
}

// The core refuses group graphs with cycles before it builds any group.
std::optional<QString> findGroupLoop(const Json &groups)
{
    // Edges come from the proxies lists and are keyed by group name, so a member without a key
    // here is not a group and ends the path.
    std::map<std::string, std::vector<std::string>> edges;
    for (const Json &g : groups)
        edges[stringOr(g, "name")] = stringList(g, "proxies");
    std::map<std::string, int> state; // 1 visiting, 2 done
    std::vector<std::string> stack;
    std::vector<std::string> loop;
    // Expects a name that is a key of edges; for another name, edges[name] would add one and make
    // an outbound look like a group.
    std::function<bool(const std::string &)> visit = [&](const std::string &name) {
        state[name] = 1;
        stack.push_back(name);
        for (const std::string &member : edges[name]) {
            if (!edges.contains(member))
                continue;
            // Meeting a group that is still being visited closes a loop, made of the stack from
            // that group onwards. With A to B, B to C and C to B the stack is A, B, C, so the
            // message lists [B C] without A. A group that lists itself is reported alone.
            if (state[member] == 1) {
                loop.assign(std::find(stack.begin(), stack.end(), member), stack.end());
                return true;
            }
            if (state[member] == 0 && visit(member))
                return true;
        }
        stack.pop_back();
        // Marking the group done keeps shared members from looking like loops: when A lists B and
        // C and both list D, the second arrival at D finds state 2 and moves on.
        state[name] = 2;
        return false;
    };
    // Starting points follow the sorted order of the map, so the same groups give the same
    // message. Groups reached from an earlier start are not walked again.
    for (const auto &[name, _] : edges) {
        if (state[name] == 0 && visit(name)) {
            QStringList names;
            for (const auto &n : loop)
                names << fromStd(n);
            return QStringLiteral("loop is detected in ProxyGroup, please check following ProxyGroups: [%1]")
                .arg(names.join(u' '));
        }
    }
    return std::nullopt;
}

// Splits "TYPE,payload,target[,params]"; logical rules keep their parenthesised payload whole.
std::optional<RuleEntry> splitRule(const std::string &line, std::string &typeName, std::string &target)
{
    // Fills in the payload and hands the type and target back as text. The caller checks both
    // names before it stores them in the rule.
    const QString text = fromStd(line);
    const qsizetype firstComma = text.indexOf(u',');
    if (firstComma < 0)
        return std::nullopt;
    typeName = text.left(firstComma).trimmed().toUpper().toStdString();
    RuleEntry rule;
    if (typeName == "MATCH") {
        // MATCH carries no payload, so the text after the first comma is the target.
        target = text.mid(firstComma + 1).trimmed().toStdString();
        return rule;
    }
    if (typeName == "AND" || typeName == "OR" || typeName == "NOT" || typeName == "SUB-RULE") {
        const qsizetype lastParen = text.lastIndexOf(u')');
        // Searching from the last closing parenthesis skips the commas inside the payload:
        // AND,((NETWORK,udp),(DST-PORT,443)),REJECT gives the payload
        // ((NETWORK,udp),(DST-PORT,443)) and the target REJECT. Without a parenthesis lastParen is
        // -1, and the search starts just after the first comma.
        const qsizetype comma = text.indexOf(u',', std::max(lastParen, firstComma + 1));
        if (comma < 0)
            return std::nullopt;
        rule.payload = text.mid(firstComma + 1, comma - firstComma - 1).trimmed().toStdString();
        // section keeps the text up to the next comma, which drops parameters that follow the
        // target.
        target = text.mid(comma + 1).section(u',', 0, 0).trimmed().toStdString();
        return rule;
    }
    const QStringList parts = text.split(u',');
    // Type, payload and target are required. GEOIP,CN,DIRECT,no-resolve gives the payload CN and
    // the target DIRECT, and the fourth part is ignored.
    if (parts.size() < 3)
        return std::nullopt;
    rule.payload = parts[1].trimmed().toStdString();
    target = parts[2].trimmed().toStdString();
    return rule;
}

} // namespace

// The fraction has at most three digits: 120 ms gives .12, 5 ms gives .005, and a full second has
// no fraction. The zone is Z at offset zero; 19800 seconds are written as +05:30.
QString rfc3339Nano(const QDateTime &time)
{
    // Go trims trailing zeros of the fraction in RFC3339Nano.
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = time.time().msec();
    if (ms != 0) {
        QString frac = QStringLiteral("%1").arg(ms, 3, 10, QChar(u'0'));
        // The loop stops before the text is empty, because ms is not zero here and so leaves a
        // digit other than 0.
        while (frac.endsWith(u'0'))
            frac.chop(1);
        text += u'.' + frac;
    }
    const int offset = time.offsetFromUtc();
    if (offset == 0)
        return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    return text + QStringLiteral("%1%2:%3")
                      .arg(offset < 0 ? u'-' : u'+')
                      .arg(minutes / 60, 2, 10, QChar(u'0'))
                      .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// The parser and convertNode both report trouble through YAML exceptions, so one handler covers
// syntax errors, keys that are not scalars and repeated keys. Empty text is not an error and gives
// null.
std::expected<Json, QString> yamlToJson(const QByteArray &text)
{
    try {
        const YAML::Node node = YAML::Load(text.toStdString());
        return convertNode(node);
    } catch (const YAML::Exception &e) {
        // yaml-cpp counts lines from zero, hence the added one.
        return std::unexpected(QStringLiteral("yaml: line %1: %2").arg(e.mark.line + 1).arg(fromStd(e.msg)));
    }
}

// The order of the stages matters. The set of known names grows from built-ins to profile proxies,
// provider proxies and groups, and later stages check their references against it; rules come
// after these because a target may come from each of them. The first error ends the parse, so the
// caller gets a complete configuration or none, and a running model stays as it was.
std::expected<CoreConfig, QString> parseCoreConfig(const QByteArray &text, const QString &homeDir)
{
    auto parsed = yamlToJson(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    // An empty document is a valid configuration made of defaults, while a list or a plain scalar
    // is refused.
    Json raw = parsed->is_null() ? Json::object() : *parsed;
    if (!raw.is_object())
        return std::unexpected(unmarshalError(raw, QStringLiteral("config.RawConfig")));

    CoreConfig config;
    config.general = buildGeneral(raw);
    config.externalController = stringOr(raw, "external-controller");
    // An unquoted numeric secret arrives as a number. Its JSON text is used, so 123456 still works
    // as a secret, where stringOr would have treated it as missing.
    if (const auto secret = raw.find("secret"); secret != raw.end() && !secret->is_null())
        config.secret = secret->is_string() ? secret->get<std::string>() : secret->dump();

    // Built-in outbounds come first, as in the core; DIRECT and REJECT open the GLOBAL list.
    std::vector<ProxyEntry> &proxies = config.proxies;
    proxies.push_back(builtin("DIRECT", "Direct", true));
    proxies.push_back(builtin("REJECT", "Reject", true));
    proxies.push_back(builtin("REJECT-DROP", "RejectDrop", true));
    proxies.push_back(builtin("COMPATIBLE", "Compatible", true));
    proxies.push_back(builtin("PASS", "Pass", true));
    // Collects the members of the default provider and of the GLOBAL group built below: these two,
    // then profile proxies, then groups. The other three built-ins and the provider proxies stay
    // out of it.
    std::vector<std::string> globalList{"DIRECT", "REJECT"};
    // One set covers built-ins, proxies and groups, since they share a single namespace: a profile
    // proxy called DIRECT is refused as a duplicate.
    std::set<std::string> names{"DIRECT", "REJECT", "REJECT-DROP", "COMPATIBLE", "PASS"};

    auto profileProxies = parseProxyList(raw.contains("proxies") ? raw["proxies"] : Json());
    if (!profileProxies)
        return std::unexpected(profileProxies.error());
    for (ProxyEntry &p : *profileProxies) {
        if (names.contains(p.name))
            return std::unexpected(QStringLiteral("proxy %1 is the duplicate name").arg(fromStd(p.name)));
        names.insert(p.name);
        globalList.push_back(p.name);
        proxies.push_back(std::move(p));
    }

    // Proxy providers.
    std::map<std::string, std::vector<std::string>> providerMembers;
    if (const auto pp = raw.find("proxy-providers"); pp != raw.end() && pp->is_object()) {
        for (const auto &[name, schema] : pp->items()) {
            // The name is reserved for the provider added after the groups, which holds
            // globalList.
            if (name == "default")
                return std::unexpected(QStringLiteral("can not defined a provider called `default`"));
            if (!schema.is_object())
                return std::unexpected(unmarshalError(schema, QStringLiteral("map[string]interface {}")));
            const std::string vehicle = stringOr(schema, "type");
            ProviderEntry provider;
            provider.name = name;
            if (vehicle == "http")
                provider.vehicleType = "HTTP";
            else if (vehicle == "file")
                provider.vehicleType = "File";
            else if (vehicle == "inline")
                provider.vehicleType = "Inline";
            else
                return std::unexpected(QStringLiteral("parse proxy provider %1 error: unsupport vehicle type: %2")
                                           .arg(fromStd(name), fromStd(vehicle)));
            // A relative path is resolved against the home folder; an absolute one is kept as it
            // is.
            if (const std::string path = stringOr(schema, "path"); !path.empty())
                provider.path = QDir(homeDir).absoluteFilePath(fromStd(path)).toStdString();
            const Json hc = schema.contains("health-check") ? schema["health-check"] : Json::object();
            provider.testUrl = stringOr(hc, "url", "https://www.gstatic.com/generate_204");
            provider.expectedStatus = stringOr(hc, "expected-status", "*");
            // Unlike in the profile, a name that is already taken is no error here. The provider
            // still lists the name, but it then refers to the entry that was added first.
            for (ProxyEntry &p : providerProxies(schema, provider)) {
                provider.proxies.push_back(p.name);
                if (!names.contains(p.name)) {
                    names.insert(p.name);
                    proxies.push_back(std::move(p));
                }
            }
            // The names are stored before the provider is moved into the configuration, because
            // groups look them up later through use.
            providerMembers[name] = provider.proxies;
            config.providers.push_back(std::move(provider));
        }
    }

    // Groups.
    Json groups = raw.contains("proxy-groups") ? raw["proxy-groups"] : Json::array();
    if (groups.is_null())
        groups = Json::array();
    if (!groups.is_array())
        return std::unexpected(unmarshalError(groups, QStringLiteral("[]map[string]interface {}")));
    std::set<std::string> groupNames;
    // A first pass gathers the group names, so that a group may list another one declared further
    // down.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].is_object())
            return std::unexpected(unmarshalError(groups[i], QStringLiteral("map[string]interface {}")));
        const auto name = groups[i].find("name");
        if (name == groups[i].end() || !name->is_string())
            return std::unexpected(QStringLiteral("proxy group %1: missing name").arg(i));
        groupNames.insert(name->get<std::string>());
    }
    // Runs once the pass above has made sure that the groups are objects with string names.
    // CoreModel::chain follows groups from member to member and depends on loops being refused
    // here.
    if (auto loop = findGroupLoop(groups))
        return std::unexpected(*loop);
    std::vector<ProxyEntry> groupEntries;
    for (size_t i = 0; i < groups.size(); ++i) {
        const Json &g = groups[i];
        const QString prefix = QStringLiteral("proxy group[%1]: ").arg(i);
        const std::string name = stringOr(g, "name");
        const std::string type = stringOr(g, "type");
        if (name.empty() || type.empty())
            return std::unexpected(prefix + QStringLiteral("format error"));
        const auto known = groupTypes().find(type);
        if (known == groupTypes().end())
            return std::unexpected(prefix + QStringLiteral("unsupported type: %1").arg(fromStd(type)));
        ProxyEntry group;
        group.name = name;
        group.type = known->second;
        group.group = true;
        group.id = newId();
        group.udp = true;
        group.hidden = boolOr(g, "hidden", false);
        group.icon = stringOr(g, "icon");
        // Without a url the group reports this default, whereas its compatible provider below
        // leaves testUrl empty.
        group.testUrl = stringOr(g, "url", "https://www.gstatic.com/generate_204");
        group.expectedStatus = stringOr(g, "expected-status", "*");
        const std::vector<std::string> members = stringList(g, "proxies");
        const std::vector<std::string> uses = stringList(g, "use");
        const bool includeAll = boolOr(g, "include-all", false) || boolOr(g, "include-all-proxies", false);
        if (members.empty() && uses.empty() && !includeAll)
            return std::unexpected(prefix + QStringLiteral("`use` or `proxies` missing"));
        for (const std::string &m : members) {
            // A member may be an outbound known so far or a group declared earlier or later. One
            // unknown name refuses the whole configuration.
            if (!names.contains(m) && !groupNames.contains(m))
                return std::unexpected(prefix + QStringLiteral("'%1' not found").arg(fromStd(m)));
            group.all.push_back(m);
        }
        if (includeAll)
            for (const ProxyEntry &p : *profileProxies)
                group.all.push_back(p.name);
        // Provider proxies are appended after the listed members in the provider's own order.
        // Nothing removes repeats, so a name present in both places appears twice.
        for (const std::string &u : uses) {
            const auto provider = providerMembers.find(u);
            if (provider == providerMembers.end())
                return std::unexpected(prefix + QStringLiteral("'%1' not found").arg(fromStd(u)));
            group.all.insert(group.all.end(), provider->second.begin(), provider->second.end());
        }
        // Catches a clash with a built-in, a proxy or an earlier group. The first pass cannot do
        // this, because a set swallows repeated names.
        if (names.contains(name))
            return std::unexpected(QStringLiteral("proxy group %1: the duplicate name").arg(fromStd(name)));
        names.insert(name);
        if (!members.empty()) {
            // The core wraps the listed members in a compatible provider named after the group.
            ProviderEntry compat;
            compat.name = name;
            compat.vehicleType = "Compatible";
            compat.proxies = members;
            compat.testUrl = stringOr(g, "url");
            compat.expectedStatus = group.expectedStatus;
            config.providers.push_back(std::move(compat));
        }
        globalList.push_back(name);
        groupEntries.push_back(std::move(group));
    }

    ProviderEntry defaults;
    defaults.name = "default";
    defaults.vehicleType = "Compatible";
    // The list is copied after the last group has been added. The GLOBAL group built below takes
    // the same list, which does not contain that group itself.
    defaults.proxies = globalList;
    config.providers.push_back(std::move(defaults));

    for (ProxyEntry &g : groupEntries)
        proxies.push_back(std::move(g));
    // A profile may define its own GLOBAL, which then takes the place of this one. Adding the name
    // to the set lets rules use GLOBAL as a target in both cases.
    if (!names.contains("GLOBAL")) {
        ProxyEntry global;
        global.name = "GLOBAL";
        global.type = "Selector";
        global.group = true;
        global.id = newId();
        global.udp = true;
        global.all = globalList;
        proxies.push_back(std::move(global));
        names.insert("GLOBAL");
    }

    // Rules.
    if (const auto rules = raw.find("rules"); rules != raw.end() && rules->is_array()) {
        for (size_t i = 0; i < rules->size(); ++i) {
            // A rule that is not a string is turned into its JSON text, so that the checks below
            // can quote it in their error.
            const std::string line = (*rules)[i].is_string() ? (*rules)[i].get<std::string>() : (*rules)[i].dump();
            const QString prefix = QStringLiteral("rules[%1] [%2] error: ").arg(i).arg(fromStd(line));
            std::string typeName, target;
            auto rule = splitRule(line, typeName, target);
            if (!rule)
                return std::unexpected(prefix + QStringLiteral("format invalid"));
            const auto known = ruleTypes().find(typeName);
            if (known == ruleTypes().end())
                return std::unexpected(prefix + QStringLiteral("unsupported rule type %1").arg(fromStd(typeName)));
            // The comparison is exact, so a target written as direct does not match DIRECT,
            // although the rule type may be written in either case.
            if (!names.contains(target))
                return std::unexpected(prefix + QStringLiteral("proxy [%1] not found").arg(fromStd(target)));
            rule->type = known->second;
            rule->proxy = target;
            if (rule->type == "GeoIP" || rule->type == "GeoSite")
                rule->size = 0; // no geodata is loaded
            config.rules.push_back(*rule);
        }
    }

    if (const auto rp = raw.find("rule-providers"); rp != raw.end() && rp->is_object()) {
        for (const auto &[name, schema] : rp->items()) {
            RuleProviderEntry entry;
            entry.name = name;
            entry.behavior = stringOr(schema, "behavior", "domain");
            entry.format = stringOr(schema, "format", "yaml");
            const std::string vehicle = stringOr(schema, "type");
            // A type other than http or inline counts as File, a missing one included; unlike
            // proxy providers, these raise no error for it.
            entry.vehicleType = vehicle == "http" ? "HTTP" : vehicle == "inline" ? "Inline" : "File";
            config.ruleProviders.push_back(std::move(entry));
        }
    }

    if (const auto dns = raw.find("dns"); dns != raw.end() && dns->is_object())
        config.dnsEnabled = boolOr(*dns, "enable", false);
    if (const auto hosts = raw.find("hosts"); hosts != raw.end() && hosts->is_object()) {
        for (const auto &[host, value] : hosts->items()) {
            // One value is kept for a host: a list contributes its first entry when that is a
            // string, and values of other kinds are skipped.
            if (value.is_string())
                config.hosts[host] = value.get<std::string>();
            else if (value.is_array() && !value.empty() && value[0].is_string())
                config.hosts[host] = value[0].get<std::string>();
        }
    }
    return config;
}

// Replaces the whole configuration, after which pointers obtained from find or findProvider must
// not be used. Delay histories and alive flags go with the old entries; what carries over is
// selections, which the loop below puts back.
void CoreModel::apply(CoreConfig config)
{
    current = std::move(config);
    index.clear();
    // The index stores positions in current.proxies, so reordering that vector or removing entries
    // requires the index to be rebuilt.
    for (size_t i = 0; i < current.proxies.size(); ++i)
        index[current.proxies[i].name] = i;
    for (ProxyEntry &p : current.proxies) {
        const auto kept = selections.find(p.name);
        if (!p.group || kept == selections.end())
            continue;
        // A remembered member that the new group lacks is skipped but stays in selections, so it
        // takes effect again if a later configuration lists it.
        if (std::find(p.all.begin(), p.all.end(), kept->second) == p.all.end())
            continue;
        // The group's present type picks the field, so a choice made while the group was a
        // Selector becomes a pin once it is a URLTest or Fallback group.
        if (p.type == "Selector")
            p.selected = kept->second;
        else if (p.type == "URLTest" || p.type == "Fallback")
            p.fixed = kept->second;
    }
}

// Gives nullptr for an unknown name, which callers have to check; the pointer holds until the next
// apply.
const ProxyEntry *CoreModel::find(const std::string &name) const
{
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &current.proxies[it->second];
}

ProxyEntry *CoreModel::find(const std::string &name)
{
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &current.proxies[it->second];
}

const ProviderEntry *CoreModel::findProvider(const std::string &name) const
{
    for (const ProviderEntry &p : current.providers)
        if (p.name == name)
            return &p;
    return nullptr;
}

const RuleProviderEntry *CoreModel::findRuleProvider(const std::string &name) const
{
    for (const RuleProviderEntry &p : current.ruleProviders)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Works out the current member on demand from the selection and the delay records. Nothing is
// cached, so a new record counts from the next call. The result is empty for plain outbounds, for
// groups without members, and for LoadBalance and Relay groups.
std::string CoreModel::now(const ProxyEntry &proxy) const
{
    if (!proxy.group || proxy.all.empty())
        return {};
    const auto contains = [&proxy](const std::string &name) {
        // An unset choice is an empty string and counts as none; a choice that is not among the
        // members is ignored too.
        return !name.empty() && std::find(proxy.all.begin(), proxy.all.end(), name) != proxy.all.end();
    };
    if (proxy.type == "Selector")
        return contains(proxy.selected) ? proxy.selected : proxy.all.front();
    if (proxy.type == "URLTest") {
        if (contains(proxy.fixed))
            return proxy.fixed;
        std::string best = proxy.all.front();
        int bestDelay = 0;
        for (const std::string &m : proxy.all) {
            const ProxyEntry *member = find(m);
            // Members whose last test failed or that have not been tested are passed over, so a
            // group without results uses its first member. With last delays of 120, 80 and 0 the
            // second member is chosen.
            if (!member || !member->alive || member->history.empty() || member->history.back().delay <= 0)
                continue;
            // A bestDelay of 0 means that none was found yet, which is unambiguous because
            // accepted delays are above zero. The strict comparison keeps the earlier of two
            // equally fast members.
            if (bestDelay == 0 || member->history.back().delay < bestDelay) {
                best = m;
                bestDelay = member->history.back().delay;
            }
        }
        return best;
    }
    if (proxy.type == "Fallback") {
        if (contains(proxy.fixed))
            return proxy.fixed;
        // The order of the members is their priority: the first one alive is used, however slow it
        // is. If none is alive, the first member is returned.
        for (const std::string &m : proxy.all)
            if (const ProxyEntry *member = find(m); member && member->alive)
                return m;
        return proxy.all.front();
    }
    return {};
}

// Follows now from the given name down to a plain outbound and then reverses the path, so the
// outbound comes first: when Proxy uses Auto and Auto uses node1, the result is node1, Auto,
// Proxy. An unknown name gives a chain of just itself.
std::vector<std::string> CoreModel::chain(const std::string &name) const
{
    std::vector<std::string> outer;
    std::string at = name;
    // Group graphs are acyclic after parsing; the bound only guards against surprises.
    for (int depth = 0; depth < 64; ++depth) {
        const ProxyEntry *p = find(at);
        if (!p || !p->group || p->all.empty()) {
            outer.push_back(at);
            break;
        }
        outer.push_back(at);
        const std::string next = now(*p);
        // For LoadBalance and Relay groups now gives nothing, so a relay continues at its last
        // member and a load balancer at its first.
        at = next.empty() ? (p->type == "Relay" ? p->all.back() : p->all.front()) : next;
    }
    std::reverse(outer.begin(), outer.end());
    return outer;
}

std::string CoreModel::leaf(const std::string &name) const
{
    // front is valid even for an unknown name, because chain adds at least the name it was given.
    return chain(name).front();
}

// Returns nullopt on success and the error text otherwise; a refused call changes nothing. For
// URLTest and Fallback groups the choice is a pin that now prefers over its own pick.
std::optional<std::string> CoreModel::select(const std::string &group, const std::string &member)
{
    ProxyEntry *p = find(group);
    if (!p || !(p->type == "Selector" || p->type == "URLTest" || p->type == "Fallback"))
        return std::string("Must be a Selector");
    if (std::find(p->all.begin(), p->all.end(), member) == p->all.end())
        return std::string("Selector update error: proxy not exist");
    if (p->type == "Selector")
        p->selected = member;
    else
        p->fixed = member;
    // Recorded outside the configuration so that apply can restore the choice after a reload.
    selections[group] = member;
    return std::nullopt;
}

bool CoreModel::unfix(const std::string &group)
{
    ProxyEntry *p = find(group);
    if (!p || !(p->type == "URLTest" || p->type == "Fallback"))
        return false;
    p->fixed.clear();
    // The remembered choice has to go as well, or the next apply would pin the group again.
    selections.erase(group);
    return true;
}

// A delay of zero or less stands for a failed test and marks the proxy as not alive. The result
// goes into the overall history and into that of the tested url, so now sees the latest test
// whichever url it used. An unknown name is ignored.
void CoreModel::recordDelay(const std::string &name, const std::string &url, int delay)
{
    ProxyEntry *p = find(name);
    if (!p)
        return;
    const DelayRecord record{QDateTime::currentDateTime(), delay};
    const auto push = [&record](std::deque<DelayRecord> &history) {
        history.push_back(record);
        // Ten records are kept, and an eleventh pushes out the oldest. The newest has to stay at
        // the back, where now reads it.
        while (history.size() > 10)
            history.pop_front();
    };
    push(p->history);
    p->alive = delay > 0;
    // The first test against a url creates its entry, so extra lists just the urls that were
    // tested.
    auto &extra = p->extra[url];
    extra.first = delay > 0;
    push(extra.second);
}

namespace {

// Records come out oldest first, in the order in which recordDelay added them.
SortedJson historyJson(const std::deque<DelayRecord> &history)
{
    SortedJson out = SortedJson::array();
    for (const DelayRecord &r : history)
        out.push_back(SortedJson{{"time", rfc3339Nano(r.time).toStdString()}, {"delay", r.delay}});
    return out;
}

} // namespace

SortedJson CoreModel::proxyJson(const ProxyEntry &p) const
{
    SortedJson j = SortedJson::object();
    j["type"] = p.type;
    j["id"] = p.id;
    j["history"] = historyJson(p.history);
    SortedJson extra = SortedJson::object();
    for (const auto &[url, entry] : p.extra)
        extra[url] = SortedJson{{"alive", entry.first}, {"history", historyJson(entry.second)}};
    j["extra"] = extra;
    j["alive"] = p.alive;
    j["name"] = p.name;
    j["udp"] = p.udp;
    // This flag, xudp and smux are fixed values and are not read from the entry.
    j["uot"] = false;
    j["xudp"] = false;
    j["tfo"] = p.tfo;
    j["mptcp"] = p.mptcp;
    j["smux"] = false;
    j["interface"] = p.interfaceName;
    j["dialer-proxy"] = p.dialerProxy;
    j["routing-mark"] = p.routingMark;
    // Plain outbounds lack the fields below, and the group type narrows them further: a Selector
    // has now but no fixed, and a LoadBalance group shows its test settings without now.
    if (p.group) {
        j["all"] = p.all;
        j["hidden"] = p.hidden;
        j["icon"] = p.icon;
        if (p.type == "Selector" || p.type == "URLTest" || p.type == "Fallback")
            j["now"] = now(p);
        if (p.type == "URLTest" || p.type == "Fallback") {
            // A pin that is not among the members is shown as empty, in line with now, which
            // ignores it.
            const bool fixedValid = std::find(p.all.begin(), p.all.end(), p.fixed) != p.all.end();
            j["fixed"] = fixedValid ? p.fixed : std::string();
        }
        if (p.type == "URLTest" || p.type == "Fallback" || p.type == "LoadBalance") {
            j["testUrl"] = p.testUrl;
            j["expectedStatus"] = p.expectedStatus;
        }
    }
    return j;
}

SortedJson CoreModel::proxiesJson() const
{
    SortedJson map = SortedJson::object();
    for (const ProxyEntry &p : current.proxies)
        map[p.name] = proxyJson(p);
    return SortedJson{{"proxies", map}};
}

SortedJson CoreModel::groupsJson() const
{
    SortedJson list = SortedJson::array();
    // The map puts the groups in name order and holds pointers, so entries are not copied. The
    // reply is an array, whereas proxiesJson gives an object keyed by name.
    std::map<std::string, const ProxyEntry *> sorted;
    for (const ProxyEntry &p : current.proxies)
        if (p.group)
            sorted[p.name] = &p;
    for (const auto &[_, p] : sorted)
        list.push_back(proxyJson(*p));
    return SortedJson{{"proxies", list}};
}

SortedJson CoreModel::providerJson(const ProviderEntry &provider) const
{
    SortedJson j = SortedJson::object();
    j["name"] = provider.name;
    j["type"] = "Proxy";
    j["vehicleType"] = provider.vehicleType;
    SortedJson list = SortedJson::array();
    // A provider stores names alone, so details are looked up at the time of the call and include
    // the latest delay records. For a name that was already taken during parsing, the entry added
    // first is shown.
    for (const std::string &name : provider.proxies)
        if (const ProxyEntry *p = find(name))
            list.push_back(proxyJson(*p));
    j["proxies"] = list;
    j["testUrl"] = provider.testUrl;
    j["expectedStatus"] = provider.expectedStatus;
    // The field is left out for compatible providers and for those whose file could not be opened.
    if (provider.updatedAt)
        j["updatedAt"] = rfc3339Nano(*provider.updatedAt).toStdString();
    return j;
}

SortedJson CoreModel::providersJson() const
{
    SortedJson map = SortedJson::object();
    for (const ProviderEntry &p : current.providers)
        map[p.name] = providerJson(p);
    return SortedJson{{"providers", map}};
}

SortedJson CoreModel::ruleProvidersJson() const
{
    SortedJson map = SortedJson::object();
    // The rule count is a constant 0, and updatedAt is the time of this call, not of a past
    // update.
    for (const RuleProviderEntry &p : current.ruleProviders)
        map[p.name] = SortedJson{{"behavior", p.behavior},
                                 {"format", p.format},
                                 {"name", p.name},
                                 {"ruleCount", 0},
                                 {"type", "Rule"},
                                 {"updatedAt", rfc3339Nano(QDateTime::currentDateTime()).toStdString()},
                                 {"vehicleType", p.vehicleType}};
    return SortedJson{{"providers", map}};
}

Json CoreModel::rulesJson() const
{
    // The rules keep the order they have in the profile.
    Json list = Json::array();
    for (const RuleEntry &r : current.rules)
        list.push_back(Json{{"type", r.type}, {"payload", r.payload}, {"proxy", r.proxy}, {"size", r.size}});
    return Json{{"rules", list}};
}

} // namespace vesk::stub
