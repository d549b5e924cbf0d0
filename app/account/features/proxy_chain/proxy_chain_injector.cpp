/*
 * Merges the user's own nodes into a configuration and, when an entry and an exit are chosen,
 * builds a chain: a copy of the exit node that dials through the entry. Own nodes come first,
 * because either end of the chain may be one of them and may be renamed on the way in. The chain
 * node then goes to the front of the first select group and is filtered out of other groups that
 * include all nodes. The outcome goes to the shared ProxyChainLastBuild, which signals only when
 * it changes.
 */
#include "account/features/proxy_chain/proxy_chain_injector.h"

#include "account/features/proxy_chain/proxy_chain_checks.h"

#include <set>
#include <string>

namespace vesk::account {
namespace {

// Seeded into the names in use, so an own node called "DIRECT" is renamed, and a chain entry of
// that name counts as found.
const char *const reservedNames[] = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "PASS-RULE", "COMPATIBLE", "GLOBAL"};

// Unlike textOf in the checks, null gives empty text here, so a node with a null name is treated
// as unnamed.
std::string utf8TextOf(const Json &value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.is_null() ? std::string() : value.dump();
}

std::string utf8NameOf(const Json &map)
{
    const auto it = map.find("name");
    return it == map.end() ? std::string() : utf8TextOf(*it);
}

// The group maps of the configuration, in order; other entries are dropped.
Json groupMaps(const Json &config)
{
    Json groups = Json::array();
    if (const auto it = config.find("proxy-groups"); it != config.end() && it->is_array()) {
        for (const Json &group : *it) {
            if (group.is_object()) {
                groups.push_back(group);
            }
        }
    }
    return groups;
}

// Takes out all matches, not just the first. The list must be an array, and pointers into it are
// invalid afterwards.
void removeNamed(Json &list, const std::string &name)
{
    for (auto it = list.begin(); it != list.end();) {
        it = it->is_object() && utf8NameOf(*it) == name ? list.erase(it) : it + 1;
    }
}

// For a taken "HK" it tries the name with ownSuffix, then "HK (自建 2)", "HK (自建 3)" and so on. The
// loop ends because the set is finite. The caller must add the result to the set.
std::string chosenName(const std::string &name, const std::set<std::string> &inUse)
{
    if (!inUse.contains(name)) {
        return name;
    }
    const std::string renamed = name + ProxyChainInjector::ownSuffix;
    if (!inUse.contains(renamed)) {
        return renamed;
    }
    for (int n = 2;; ++n) {
        std::string numbered = name + " (自建 " + std::to_string(n) + ")";
        if (!inUse.contains(numbered)) {
            return numbered;
        }
    }
}

} // namespace

QString toString(ProxyChainBuild build)
{
    switch (build) {
    case ProxyChainBuild::notActive:
        return QStringLiteral("ProxyChainBuild.notActive");
    case ProxyChainBuild::entryMissing:
        return QStringLiteral("ProxyChainBuild.entryMissing");
    case ProxyChainBuild::exitInProvider:
        return QStringLiteral("ProxyChainBuild.exitInProvider");
    case ProxyChainBuild::exitMissing:
        return QStringLiteral("ProxyChainBuild.exitMissing");
    case ProxyChainBuild::built:
        return QStringLiteral("ProxyChainBuild.built");
    }
    return QString();
}

ProxyChainLastBuild &ProxyChainLastBuild::instance()
{
    static ProxyChainLastBuild holder;
    return holder;
}

void ProxyChainLastBuild::set(ProxyChainBuild build)
{
    if (build == current) {
        return;
    }
    // Stored before the signal, so a directly connected slot already finds the new value.
    current = build;
    emit changed(build);
}

void CoreProxyChainInjector::apply(Json &config, const QString &entryName, const QString &exitName, const Json &nodes)
{
    std::string entry = entryName.toStdString();
    std::string exit = exitName.toStdString();
    // A node cannot be chained through itself, so equal names count as no chain.
    const bool active = !entry.empty() && !exit.empty() && entry != exit;
    const bool hasOwnNodes = nodes.is_array() && !nodes.empty();
    if (!active) {
        ProxyChainLastBuild::instance().set(ProxyChainBuild::notActive);
        // Own nodes are merged even without a chain; with neither, the configuration is left
        // untouched and its type is not checked.
        if (!hasOwnNodes) {
            return;
        }
    }
    if (!config.is_object()) {
        throw std::invalid_argument("configuration is not a map");
    }

    // Work happens on a copy that replaces "proxies" at the end. Entries that are not maps are
    // lost, and a missing list becomes an array.
    Json proxies = Json::array();
    if (const auto it = config.find("proxies"); it != config.end() && it->is_array()) {
        for (const Json &node : *it) {
            if (node.is_object()) {
                proxies.push_back(node);
            }
        }
    }

    std::set<std::string> inUse;
    for (const Json &node : proxies) {
        inUse.insert(utf8NameOf(node));
    }
    for (const char *reserved : reservedNames) {
        inUse.insert(reserved);
    }
    // Reserved too, because an own node with this name would be deleted when the chain node is put
    // in.
    inUse.insert(chainProxyName);
    Json groups = groupMaps(config);
    std::set<std::string> groupNames;
    for (const Json &group : groups) {
        inUse.insert(utf8NameOf(group));
        groupNames.insert(utf8NameOf(group));
    }

    if (hasOwnNodes) {
        for (const Json &node : nodes) {
            if (!node.is_object()) {
                continue;
            }
            const std::string name = utf8NameOf(node);
            // An unusable node is left out, since it could make the core refuse the whole
            // configuration.
            if (name.empty() || !isUsableNode(node)) {
                continue;
            }
            const std::string chosen = chosenName(name, inUse);
            Json copy = node;
            copy["name"] = chosen;
            proxies.push_back(std::move(copy));
            // Recorded at once so that two own nodes with the same name also get different ones.
            inUse.insert(chosen);
            if (chosen != name) {
                // The choice follows the own node through its renaming. If the configuration has
                // "HK" and the user adds an own "HK" as exit, exit now names the own node, not the
                // configuration's.
                if (entry == name) {
                    entry = chosen;
                }
                if (exit == name) {
                    exit = chosen;
                }
            }
        }
    }

    std::vector<std::string> providerNames;
    if (const auto it = config.find("proxy-providers"); it != config.end() && it->is_object()) {
        for (const auto &[key, value] : it->items()) {
            static_cast<void>(value);
            providerNames.push_back(key);
        }
    }

    if (active) {
        bool entryLost = false;
        // Nodes inside providers are not listed in the configuration, so an unknown entry may
        // still be in one. A hidden group over all providers, filtered to exactly that name, then
        // stands in as the entry.
        if (!inUse.contains(entry) && !groupNames.contains(entry)) {
            if (!providerNames.empty()) {
                // A group left by an earlier build would otherwise appear twice.
                removeNamed(groups, entryGroupName);
                Json hidden = Json::object();
                hidden["name"] = entryGroupName;
                hidden["type"] = "select";
                hidden["use"] = providerNames;
                hidden["filter"] = "^" + regexEscape(QString::fromStdString(entry)).toStdString() + "$";
                hidden["hidden"] = true;
                hidden["empty-fallback"] = "REJECT";
                groups.push_back(std::move(hidden));
                config["proxy-groups"] = groups;
                entry = entryGroupName;
            } else {
                entryLost = true;
            }
        }

        const Json *exitNode = nullptr;
        for (const Json &node : proxies) {
            if (utf8NameOf(node) == exit) {
                exitNode = &node;
                break;
            }
        }

        if (entryLost) {
            ProxyChainLastBuild::instance().set(ProxyChainBuild::entryMissing);
        } else if (!exitNode) {
            // The chain needs the exit's own map to copy, so an exit that only a provider may hold
            // cannot be used.
            ProxyChainLastBuild::instance().set(providerNames.empty() ? ProxyChainBuild::exitMissing
                                                                      : ProxyChainBuild::exitInProvider);
            // The hidden entry group may have been added just above; without a chain nothing uses
            // it.
            removeNamed(groups, entryGroupName);
            if (config.contains("proxy-groups")) {
                config["proxy-groups"] = groups;
            }
        } else {
            // Copied before the list is changed, because removeNamed and push_back can invalidate
            // exitNode.
            Json chained = *exitNode;
            chained["name"] = chainProxyName;
            chained["dialer-proxy"] = entry;
            removeNamed(proxies, chainProxyName);
            proxies.push_back(std::move(chained));

            if (const auto it = config.find("proxy-groups"); it != config.end() && it->is_array()) {
                bool firstSelectSeen = false;
                for (Json &group : *it) {
                    if (!group.is_object()) {
                        continue;
                    }
                    const std::string name = utf8NameOf(group);
                    // The hidden group is itself a select group; without this skip it could be
                    // taken as the first one and get the chain that dials through it.
                    if (name == entryGroupName) {
                        continue;
                    }
                    if (!firstSelectSeen && utf8TextOf(group.value("type", Json())) == "select") {
                        firstSelectSeen = true;
                        Json members =
                            group.contains("proxies") && group["proxies"].is_array() ? group["proxies"] : Json::array();
                        // Any earlier mention is removed first, so ["A", chain, "B"] becomes
                        // [chain, "A", "B"] with the chain listed once.
                        for (auto m = members.begin(); m != members.end();) {
                            m = *m == chainProxyName ? members.erase(m) : m + 1;
                        }
                        members.insert(members.begin(), chainProxyName);
                        group["proxies"] = std::move(members);
                        continue;
                    }
                    // A group that includes all nodes would pick up the chain by itself, and if it
                    // were the entry, the chain would lead back into itself.
                    excludeFromIncludeAll(group, QString::fromUtf8(chainProxyName));
                }
            }
            ProxyChainLastBuild::instance().set(ProxyChainBuild::built);
        }
    }

    // Reached also when the chain could not be built, so the own nodes are kept in that case.
    config["proxies"] = std::move(proxies);
}

} // namespace vesk::account
