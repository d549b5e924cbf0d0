#include "models/core.h"

namespace vesk::models {

Json SetupParams::toJson() const
{
    Json j = Json::object();
    j["config"] = config;
    j["selected-map"] = models::toJson(selectedMap);
    j["test-url"] = testUrl;
    j["ipv6-intent"] = ipv6Intent;
    return j;
}

QString SetupParams::toString() const
{
    return TextForm("SetupParams")("config", config)("selectedMap", selectedMap)("testUrl", testUrl)("ipv6Intent",
                                                                                                     ipv6Intent);
}

Json UpdateParams::toJson() const
{
    Json j = Json::object();
    j["tun"] = tun.toJson();
    j["mixed-port"] = mixedPort;
    j["allow-lan"] = allowLan;
    j["find-process-mode"] = enumJson(findProcessMode);
    j["mode"] = enumJson(mode);
    j["log-level"] = enumJson(logLevel);
    j["ipv6"] = ipv6;
    j["tcp-concurrent"] = tcpConcurrent;
    j["external-controller"] = enumJson(externalController);
    j["unified-delay"] = unifiedDelay;
    return j;
}

QString UpdateParams::toString() const
{
    return TextForm("UpdateParams")("tun", tun)("mixedPort", mixedPort)("allowLan", allowLan)(
        "findProcessMode", findProcessMode)("mode", mode)("logLevel", logLevel)("ipv6", ipv6)(
        "tcpConcurrent", tcpConcurrent)("externalController", externalController)("unifiedDelay", unifiedDelay);
}

QString CoreState::profileName(const Profile *current)
{
    if (!current) {
        return QString();
    }
    // A label that is present names the profile even when it is empty.
    return current->label.value_or(current->id);
}

Json CoreState::toJson() const
{
    Json j = Json::object();
    j["vpn-props"] = vpnProps.toJson();
    j["only-statistics-proxy"] = onlyStatisticsProxy;
    j["current-profile-name"] = currentProfileName;
    j["bypass-domain"] = models::toJson(bypassDomain);
    return j;
}

QString CoreState::toString() const
{
    return TextForm("CoreState")("vpnProps", vpnProps)("onlyStatisticsProxy", onlyStatisticsProxy)(
        "currentProfileName", currentProfileName)("bypassDomain", bypassDomain);
}

Json ChangeProxyParams::toJson() const
{
    Json j = Json::object();
    j["group-name"] = groupName;
    j["proxy-name"] = proxyName;
    return j;
}

QString ChangeProxyParams::toString() const
{
    return TextForm("ChangeProxyParams")("groupName", groupName)("proxyName", proxyName);
}

Delay Delay::read(const json::Reader &in)
{
    return {in.requiredText("name"), in.requiredText("url"), in.optInteger("value")};
}

Json Delay::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["url"] = url;
    j["value"] = models::toJson(value);
    return j;
}

QString Delay::toString() const
{
    return TextForm("Delay")("name", name)("url", url)("value", value);
}

AppMessage AppMessage::read(const json::Reader &in)
{
    AppMessage r;
    r.type = in.requiredEnumeration<AppMessageType>("type");
    if (const Json *data = in.find("data"))
        r.data = *data;
    return r;
}

Json AppMessage::toJson() const
{
    Json j = Json::object();
    j["type"] = enumJson(type);
    j["data"] = data;
    return j;
}

QString AppMessage::toString() const
{
    return TextForm("AppMessage")("type", type)("data", data);
}

namespace {
QString wrongType(AppMessageType wanted, AppMessageType actual)
{
    return QStringLiteral("a %1 message carries no %2 payload").arg(toJsonName(actual), toJsonName(wanted));
}

template <typename T> std::expected<T, QString> payload(const AppMessage &m, AppMessageType wanted)
{
    if (m.type != wanted)
        return std::unexpected(wrongType(wanted, m.type));
    return json::read<T>(m.data, QStringLiteral("data"));
}
} // namespace

std::expected<Log, QString> AppMessage::log() const
{
    return payload<Log>(*this, AppMessageType::log);
}

std::expected<Delay, QString> AppMessage::delay() const
{
    return payload<Delay>(*this, AppMessageType::delay);
}

std::expected<Connection, QString> AppMessage::request() const
{
    return payload<Connection>(*this, AppMessageType::request);
}

std::expected<QString, QString> AppMessage::loaded() const
{
    if (type != AppMessageType::loaded)
        return std::unexpected(wrongType(AppMessageType::loaded, type));
    if (!data.is_string())
        return std::unexpected(QStringLiteral("data: expected string"));
    return json::toQString(data);
}

Json AndroidVpnOptions::toJson() const
{
    Json j = Json::object();
    j["enable"] = enable;
    j["port"] = port;
    j["accessControl"] = accessControl ? accessControl->toJson() : Json(nullptr);
    j["allowBypass"] = allowBypass;
    j["systemProxy"] = systemProxy;
    j["bypassDomain"] = models::toJson(bypassDomain);
    j["ipv4Address"] = ipv4Address;
    j["ipv6Address"] = ipv6Address;
    j["routeAddress"] = models::toJson(routeAddress);
    j["dnsServerAddress"] = dnsServerAddress;
    j["mtu"] = mtu;
    return j;
}

QString AndroidVpnOptions::toString() const
{
    return TextForm("AndroidVpnOptions")("enable", enable)("port", port)("accessControl", accessControl)(
        "allowBypass", allowBypass)("systemProxy", systemProxy)("bypassDomain", bypassDomain)("ipv4Address",
                                                                                              ipv4Address)(
        "ipv6Address", ipv6Address)("routeAddress", routeAddress)("dnsServerAddress", dnsServerAddress)("mtu", mtu);
}

} // namespace vesk::models
