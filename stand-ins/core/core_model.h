#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::stub {

// Documents whose key order is kept (configuration, Go structs) and those the core renders from Go maps,
// which come out with their keys sorted.
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

struct DelayRecord {
    QDateTime time;
    int delay = 0; // 0 records a failed test
};

struct ProxyEntry {
    std::string name;
    std::string type; // the adapter type as the core names it: "Shadowsocks", "Selector", …
    std::string id;
    bool udp = false;
    bool group = false;
    // Groups: the member names in order, the selection and the test settings.
    std::vector<std::string> all;
    std::string selected;
    std::string fixed;
    std::string testUrl;
    std::string expectedStatus = "*";
    std::string icon;
    bool hidden = false;
    // Leaf options the core echoes.
    std::string interfaceName;
    std::string dialerProxy;
    int routingMark = 0;
    bool tfo = false;
    bool mptcp = false;
    bool alive = true;
    std::deque<DelayRecord> history;
    std::map<std::string, std::pair<bool, std::deque<DelayRecord>>> extra;
};

struct ProviderEntry {
    std::string name;
    std::string vehicleType; // "HTTP", "File", "Inline", "Compatible"
    std::vector<std::string> proxies;
    std::string testUrl;
    std::string expectedStatus = "*";
    std::optional<QDateTime> updatedAt;
    std::string path; // file behind an HTTP or File provider, re-read on update
};

struct RuleProviderEntry {
    std::string name;
    std::string behavior;
    std::string format;
    std::string vehicleType;
};

struct RuleEntry {
    std::string type; // "DomainSuffix", "Match", …
    std::string payload;
    std::string proxy;
    int size = -1;
};

// A configuration as the core understands it, after the checks that make it usable.
struct CoreConfig {
    Json general; // the object of GET /configs
    std::string externalController;
    std::string secret;
    std::vector<ProxyEntry> proxies; // built-ins, profile proxies, provider proxies, groups and GLOBAL
    std::vector<ProviderEntry> providers;
    std::vector<RuleProviderEntry> ruleProviders;
    std::vector<RuleEntry> rules;
    bool dnsEnabled = false;
    std::map<std::string, std::string> hosts;
};

// Parses configuration text (YAML, or JSON read as YAML) the way the core does; the error text is the core's.
std::expected<CoreConfig, QString> parseCoreConfig(const QByteArray &text, const QString &homeDir);

// Converts a YAML document to JSON, resolving plain scalars to numbers, booleans and null.
std::expected<Json, QString> yamlToJson(const QByteArray &text);

QString rfc3339Nano(const QDateTime &time);

// The running model: proxies with their selections and delay histories, providers and rules.
class CoreModel {
public:
    void apply(CoreConfig config);
    const CoreConfig &config() const { return current; }
    Json &general() { return current.general; }

    const ProxyEntry *find(const std::string &name) const;
    ProxyEntry *find(const std::string &name);
    const ProviderEntry *findProvider(const std::string &name) const;
    const RuleProviderEntry *findRuleProvider(const std::string &name) const;

    SortedJson proxyJson(const ProxyEntry &proxy) const;
    SortedJson proxiesJson() const;
    SortedJson groupsJson() const;
    SortedJson providerJson(const ProviderEntry &provider) const;
    SortedJson providersJson() const;
    SortedJson ruleProvidersJson() const;
    Json rulesJson() const;

    // Selection on Selector, URLTest and Fallback groups; the error text is the one the core reports.
    std::optional<std::string> select(const std::string &group, const std::string &member);
    bool unfix(const std::string &group);
    // The member a group uses now ("" for groups without one).
    std::string now(const ProxyEntry &proxy) const;
    // The chain a connection through `name` takes, innermost first.
    std::vector<std::string> chain(const std::string &name) const;
    // The leaf proxy a connection through `name` ends at.
    std::string leaf(const std::string &name) const;

    void recordDelay(const std::string &name, const std::string &url, int delay);

private:
    CoreConfig current;
    std::map<std::string, size_t> index;
    std::map<std::string, std::string> selections; // kept across reloads, as the core's cache file keeps them
};

} // namespace vesk::stub
