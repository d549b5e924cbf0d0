#include "account/common/api_fallback_injector.h"

#include "account/features/proxy_chain/proxy_chain_checks.h"
#include "common/yaml_to_json.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

namespace vesk::account {
namespace {

// Removes every map entry of the list under `key` whose "name" is `name`; what is not a map stays.
void stripNamed(Json &config, const char *key, const char *name)
{
    const auto it = config.find(key);
    if (it == config.end() || !it->is_array()) {
        return;
    }
    Json kept = Json::array();
    for (Json &entry : *it) {
        if (entry.is_object() && entry.value("name", Json()) == name) {
            continue;
        }
        kept.push_back(std::move(entry));
    }
    *it = std::move(kept);
}

// The list under `key`, created when absent; throws when it is something else, which ends the injection.
Json &listAt(Json &config, const char *key)
{
    Json &value = config[key];
    if (value.is_null()) {
        value = Json::array();
    }
    if (!value.is_array()) {
        throw std::runtime_error("not a list");
    }
    return value;
}

std::optional<int> portOf(const Json &value)
{
    if (value.is_number_integer()) {
        const auto n = value.get<qint64>();
        return n >= 1 && n <= 65535 ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("(?:^|:)(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(json::toQString(value).trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int port = match.captured(1).toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

} // namespace

bool apiFallbackNeedsRegenerate(const std::optional<QString> &lastInjected, const std::optional<QString> &current)
{
    if (lastInjected == current) {
        return false;
    }
    if (!lastInjected && (!current || current->trimmed().isEmpty())) {
        return false;
    }
    return true;
}

QList<int> CoreApiFallbackInjector::portsInUse(const Json &config)
{
    QList<int> ports;
    if (!config.is_object()) {
        return ports;
    }
    for (const char *key : {"mixed-port", "port", "socks-port", "redir-port", "tproxy-port"}) {
        if (const auto it = config.find(key); it != config.end()) {
            if (const auto port = portOf(*it)) {
                ports << *port;
            }
        }
    }
    if (const auto listeners = config.find("listeners"); listeners != config.end() && listeners->is_array()) {
        for (const Json &listener : *listeners) {
            if (!listener.is_object() || listener.value("name", Json()) == inboundName) {
                continue;
            }
            if (const auto it = listener.find("port"); it != listener.end()) {
                if (const auto port = portOf(*it)) {
                    ports << *port;
                }
            }
        }
    }
    return ports;
}

bool CoreApiFallbackInjector::apply(Json &config, const std::optional<QString> &nodeYaml,
                                    const InboundCredentials &credentials)
{
    lastNodeYaml = nodeYaml;
    if (!nodeYaml || !config.is_object()) {
        return false;
    }
    stripNamed(config, "proxies", nodeName);
    stripNamed(config, "listeners", inboundName);
    if (nodeYaml->trimmed().isEmpty()) {
        return false;
    }
    try {
        const YAML::Node document = YamlToJson::parse(nodeYaml->toStdString());
        if (!document.IsMap()) {
            return false;
        }
        Json node = YamlToJson::convert(document);
        if (!node.is_object()) {
            return false;
        }
        if (const auto it = node.find("name"); it != node.end()) {
            *it = nodeName;
        } else {
            node["name"] = nodeName;
        }
        if (!isUsableNode(node, true)) {
            return false;
        }
        if (portsInUse(config).contains(inboundPort)) {
            return false;
        }
        Json &proxies = listAt(config, "proxies");
        stripNamed(config, "proxies", nodeName);
        proxies.push_back(std::move(node));

        Json &listeners = listAt(config, "listeners");
        stripNamed(config, "listeners", inboundName);
        Json inbound = Json::object();
        inbound["name"] = inboundName;
        inbound["type"] = "socks";
        inbound["port"] = inboundPort;
        inbound["listen"] = "127.0.0.1";
        inbound["proxy"] = nodeName;
        inbound["users"] = Json::array(
            {Json{{"username", credentials.user.toStdString()}, {"password", credentials.pass.toStdString()}}});
        listeners.push_back(std::move(inbound));

        if (const auto groups = config.find("proxy-groups"); groups != config.end() && groups->is_array()) {
            for (Json &group : *groups) {
                excludeFromIncludeAll(group, QString::fromLatin1(nodeName));
            }
        }
        return true;
    } catch (const std::exception &) {
        // Unparsable YAML or a configuration of unexpected shape: the configuration goes without the fallback.
        return false;
    }
}

} // namespace vesk::account
