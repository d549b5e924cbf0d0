/*
 * Prepares a core configuration for one launch: build() takes the caller's JSON, makes node names
 * unique, replaces the controller settings, sets the TUN block and fills in DNS and sniffer
 * defaults. Values already in the configuration mostly win over the defaults; the controller
 * address, the secret, the TUN switch and interface detection are overwritten. randomSecret()
 * makes a text fit to be passed to build() as the secret.
 */
#include "core/mihomo_config_builder.h"

#include <openssl/rand.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {

namespace {

// Public resolvers in mainland China, reachable before any proxy is up.
const Json &plainResolvers()
{
    static const Json servers = Json::array({"223.5.5.5", "119.29.29.29"});
    return servers;
}

// Leaves out default-nameserver; build() adds it afterwards, since the DoH servers given by host
// name must themselves be resolved through a plain address.
Json defaultDns()
{
    return Json{{"enable", true},
                {"enhanced-mode", "fake-ip"},
                {"fake-ip-range", "198.18.0.1/16"},
                // Windows' connectivity check must see real addresses, or it reports "no internet".
                {"fake-ip-filter", Json::array({"*.lan", "+.local", "+.msftconnecttest.com", "+.msftncsi.com"})},
                {"nameserver", Json::array({"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"})},
                {"fallback", Json::array({"https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query"})},
                {"proxy-server-nameserver", plainResolvers()}};
}

Json builderDefaultSniffer()
{
    return Json{{"enable", true},
                {"sniff", Json{{"HTTP", Json{{"ports", Json::array({80, 8080})}}},
                               {"TLS", Json{{"ports", Json::array({443, 8443})}}}}}};
}

// An explicit null counts as missing, so a key left blank in the configuration still gets its
// default.
bool absent(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null();
}

bool absentOrEmptyList(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null() || (it->is_array() && it->empty());
}

void collectNames(const Json &list, std::set<std::string> &taken)
{
    for (const Json &item : list) {
        if (item.is_object() && item.contains("name") && item["name"].is_string()) {
            taken.insert(item["name"].get<std::string>());
        }
    }
}

} // namespace

Json MihomoConfigBuilder::build(Json config, int controllerPort, const QString &secret, bool tun, bool viaHelper)
{
    if (!config.is_object()) {
        config = Json::object();
    }
    uniqueProxyNames(config);
    // The controller answers on this private port and nowhere else: no TLS port, socket, pipe, browser origin or
    // DNS-over-HTTPS endpoint of the controller's server that whoever made the configuration asked for.
    for (const char *key : {"external-controller-tls", "external-controller-unix", "external-controller-pipe",
                            "external-controller-cors", "external-doh-server"}) {
        config.erase(key);
    }
    config["external-controller"] = "127.0.0.1:" + std::to_string(controllerPort);
    config["secret"] = secret.toStdString();
    // Without TUN in this launch, a block that came with the configuration is switched off but
    // keeps its other settings.
    if (!tun && config.contains("tun") && config["tun"].is_object()) {
        config["tun"]["enable"] = false;
    }
    // With viaHelper but no tun, the block is still written in full, with enable set to false.
    if (tun || viaHelper) {
        Json block = config.contains("tun") && config["tun"].is_object() ? config["tun"] : Json::object();
        block["enable"] = tun;
        if (absent(block, "stack")) {
            block["stack"] = "gvisor";
        }
        if (absent(block, "auto-route")) {
            block["auto-route"] = true;
        }
        // Overrides the configuration's own value: the core's outgoing connections must leave by
        // the real network interface, or auto-route would lead them back into the tunnel.
        block["auto-detect-interface"] = true;
        if (absent(block, "dns-hijack")) {
            block["dns-hijack"] = Json::array({"any:53"});
        }
        config["tun"] = std::move(block);
        if (absent(config, "dns")) {
            config["dns"] = defaultDns();
        }
        if (absent(config, "sniffer")) {
            config["sniffer"] = builderDefaultSniffer();
        }
    }
    // Applies with or without TUN, to the configuration's own DNS block as well as the default
    // one. An empty list counts as missing here, because it would leave no server to resolve the
    // DoH hosts or the proxy nodes' host names.
    if (config.contains("dns") && config["dns"].is_object()) {
        Json &dns = config["dns"];
        if (absentOrEmptyList(dns, "default-nameserver")) {
            dns["default-nameserver"] = plainResolvers();
        }
        if (absentOrEmptyList(dns, "proxy-server-nameserver")) {
            dns["proxy-server-nameserver"] = plainResolvers();
        }
    }
    return config;
}

QString MihomoConfigBuilder::randomSecret()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Leaves out the terminating zero of the literal, giving 62. The limit below is then 256 - 8 =
    // 248, so bytes 248 to 255 are dropped.
    static constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;
    // Bytes at or above the largest multiple of 62 are drawn again, so every character is equally likely.
    static constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
    QString secret;
    secret.reserve(kSecretLength);
    // One round of 32 bytes is usually enough for 24 characters; if too many were dropped, another
    // is drawn.
    while (secret.size() < kSecretLength) {
        unsigned char bytes[32];
        // There is no fallback to a weaker source: without secure random bytes no secret is
        // returned.
        if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
            throw std::runtime_error("secure random generator failed");
        }
        for (const unsigned char byte : bytes) {
            if (byte < kLimit && secret.size() < kSecretLength) {
                secret.append(QLatin1Char(kAlphabet[byte % kAlphabetSize]));
            }
        }
    }
    return secret;
}

void MihomoConfigBuilder::uniqueProxyNames(Json &config)
{
    if (!config.contains("proxies") || !config["proxies"].is_array()) {
        return;
    }
    const bool hasGroups = config.contains("proxy-groups") && config["proxy-groups"].is_array();
    // Filled with every node and group name before any renaming, so a new name cannot collide with
    // one that appears later in the list or with a group.
    std::set<std::string> taken;
    collectNames(config["proxies"], taken);
    if (hasGroups) {
        collectNames(config["proxy-groups"], taken);
    }
    // Maps each original name to all nodes that bore it, under their present names and in list
    // order.
    std::map<std::string, std::vector<std::string>> renames;
    bool renamed = false;
    for (Json &node : config["proxies"]) {
        if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
            continue;
        }
        const std::string name = node["name"].get<std::string>();
        auto &bearers = renames[name];
        // The first bearer keeps its name, so references to it elsewhere in the configuration stay
        // valid.
        if (bearers.empty()) {
            bearers.push_back(name);
            continue;
        }
        // For nodes "A", "A", "A (2)", the second "A" finds "A (2)" taken and becomes "A (3)". The
        // insert both tests and reserves the candidate.
        for (int n = 2;; ++n) {
            std::string candidate = name + " (" + std::to_string(n) + ")";
            if (taken.insert(candidate).second) {
                bearers.push_back(candidate);
                node["name"] = std::move(candidate);
                renamed = true;
                break;
            }
        }
    }
    if (!hasGroups || !renamed) {
        return;
    }
    for (Json &group : config["proxy-groups"]) {
        if (!group.is_object() || !group.contains("proxies") || !group["proxies"].is_array()) {
            continue;
        }
        Json members = Json::array();
        std::set<std::string> seen;
        // Keeps the first occurrence of each name, as expanding a member can repeat one already
        // listed; members that aren't strings pass unchecked.
        const auto add = [&](const Json &member) {
            if (!member.is_string() || seen.insert(member.get<std::string>()).second) {
                members.push_back(member);
            }
        };
        // With the nodes above, a group listing "A" and "A (2)" ends up with "A", "A (3)", "A
        // (2)". Names that no node bore, such as other groups or DIRECT, stay as they are.
        for (const Json &member : group["proxies"]) {
            const auto it = member.is_string() ? renames.find(member.get<std::string>()) : renames.end();
            if (it == renames.end()) {
                add(member);
                continue;
            }
            for (const std::string &bearer : it->second) {
                add(Json(bearer));
            }
        }
        group["proxies"] = std::move(members);
    }
}

} // namespace vesk
