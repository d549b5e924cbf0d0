/*
 * Builds a large sample configuration for the core, a script of delays for its nodes, and a
 * profile entry with override rules. The configuration and the script walk the same region table
 * with the same running index and take their names from nodeName, which is how a node finds its
 * delay. A change to the loop or the naming must therefore reach both. Nothing is random, so each
 * call gives the same result for the same input.
 */
#include "sample_profile.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::screens {
namespace {

using Json = nlohmann::ordered_json;

struct Region {
    std::string_view flag;
    std::string_view name;
    std::string_view group;
    int nodes;
};

// 324 nodes in all; the names mix flags, Chinese and Latin words, as subscriptions name their nodes.
constexpr std::array regions{
    Region{"🇭🇰", "香港", "Hong Kong", 60},      Region{"🇯🇵", "日本", "Japan", 48},
    Region{"🇺🇸", "美国", "United States", 56},  Region{"🇸🇬", "新加坡", "Singapore", 40},
    Region{"🇹🇼", "台湾", "Taiwan", 36},         Region{"🇰🇷", "韩国", "Korea", 24},
    Region{"🇬🇧", "英国", "United Kingdom", 20}, Region{"🇩🇪", "德国", "Germany", 20},
    Region{"🇨🇦", "加拿大", "Canada", 20},
};

constexpr std::array kinds{"ss", "vmess", "trojan", "vless", "hysteria2"};
constexpr std::array tags{"", " | IPLC", " | 家宽", " | x1.5", " | Netflix"};

// Appended in place: g++ 12 at -O2 takes the chain of operator+ on temporaries for an overflow (GCC bug 105651).
std::string twoDigits(int n)
{
    std::string text = n < 10 ? "0" : "";
    text.append(std::to_string(n));
    return text;
}

// Names serve as keys in the delay script and must be unique, which the region's name and the
// number within it ensure. Number 7 in Hong Kong gives "🇭🇰 香港 07 | 家宽", as 7 % 5 = 2 picks the
// third tag.
std::string nodeName(const Region &r, int n)
{
    std::string name(r.flag);
    name.append(" ").append(r.name).append(" ").append(twoDigits(n)).append(tags[n % tags.size()]);
    return name;
}

} // namespace

Json sampleProfile(const Json &base)
{
    // Works on a copy: keys set below replace those of the base, and the others are kept.
    Json config = base;
    config["mode"] = "rule";
    // The DNS query page resolves through the core's resolver.
    config["dns"] = Json{{"enable", true}};
    Json proxies = Json::array();
    Json groups = Json::array();
    Json regionGroups = Json::array();
    int index = 0;
    for (const Region &r : regions) {
        Json members = Json::array();
        for (int n = 1; n <= r.nodes; ++n, ++index) {
            const std::string name = nodeName(r, n);
            proxies.push_back(Json{{"name", name},
                                   {"type", kinds[index % kinds.size()]},
                                   {"server", "198.51.100." + std::to_string(index % 250 + 1)},
                                   {"port", 10000 + index},
                                   {"udp", index % 3 != 0}});
            members.push_back(name);
        }
        regionGroups.push_back(std::string(r.group));
        groups.push_back(Json{{"name", std::string(r.group)}, {"type", "url-test"}, {"proxies", members}});
    }
    Json all = Json::array();
    for (const Json &p : proxies)
        all.push_back(p["name"]);

    Json selectMembers = Json::array({"自动选择", "故障转移"});
    for (const Json &g : regionGroups)
        selectMembers.push_back(g);
    selectMembers.push_back("DIRECT");
    // The region groups are already in the list, so these five go in front of them one position
    // after another. The iterator is taken anew each time because an insertion invalidates it.
    groups.insert(groups.begin(), Json{{"name", "节点选择"}, {"type", "select"}, {"proxies", selectMembers}});
    groups.insert(groups.begin() + 1, Json{{"name", "自动选择"}, {"type", "url-test"}, {"proxies", all}});
    groups.insert(groups.begin() + 2, Json{{"name", "故障转移"}, {"type", "fallback"}, {"proxies", all}});
    groups.insert(groups.begin() + 3,
                  Json{{"name", "Streaming"},
                       {"type", "select"},
                       {"proxies", Json::array({"节点选择", "Japan", "Hong Kong", "United States"})}});
    groups.insert(groups.begin() + 4,
                  Json{{"name", "Load Balance"}, {"type", "load-balance"}, {"proxies", regionGroups}});
    groups.push_back(
        Json{{"name", "漏网之鱼"}, {"type", "select"}, {"proxies", Json::array({"节点选择", "DIRECT", "REJECT"})}});

    config["proxies"] = proxies;
    config["proxy-groups"] = groups;
    // Rules are tried from the top and the first match wins, so MATCH, which takes everything, has
    // to be last.
    config["rules"] = Json::array(
        {"DOMAIN-SUFFIX,netflix.com,Streaming", "DOMAIN-SUFFIX,cn,DIRECT", "GEOIP,CN,DIRECT", "MATCH,漏网之鱼"});
    return config;
}

Json sampleDelayScript()
{
    Json delays = Json::object();
    int index = 0;
    for (const Region &r : regions) {
        for (int n = 1; n <= r.nodes; ++n, ++index) {
            Json entry;
            // Some nodes fail so that the pages have failures to show. Index 260 meets both
            // conditions and gets 504, the one tested first. The others get 28 to 667: index 20
            // gives 28 + 740 % 640 = 128.
            if (index % 17 == 5)
                entry = Json{{"status", 504}};
            else if (index % 23 == 7)
                entry = Json{{"status", 503}};
            else
                entry = Json{{"delay", 28 + (index * 37) % 640}};
            delays[nodeName(r, n)] = entry;
        }
    }
    return Json{{"delays", delays}};
}

models::Profile sampleOverrideProfile()
{
    models::Profile profile;
    profile.id = QStringLiteral("sample");
    profile.label = QStringLiteral("Sample");
    profile.overrideData.enable = true;
    const QStringList lines{
        QStringLiteral("DOMAIN-SUFFIX,example.com,DIRECT"),
        QStringLiteral("PROCESS-NAME,srcds.exe,🚀 节点选择"),
        QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"),
        QStringLiteral("AND,((DOMAIN-KEYWORD,tracker),(NETWORK,udp)),REJECT"),
        QStringLiteral("GEOIP,CN,DIRECT"),
    };
    // The ids follow the position, rule-0 to rule-4, so they are distinct, but a line put in the
    // middle shifts those after it.
    for (int i = 0; i < lines.size(); ++i)
        profile.overrideData.rule.addedRules << models::Rule{QStringLiteral("rule-%1").arg(i), lines[i]};
    return profile;
}

} // namespace vesk::screens
