#pragma once

#include "models/common.h"
#include "models/config.h"

// Messages between the client and the proxy core integration.
namespace vesk::models {

struct SetupParams {
    // The running configuration: the profile merged with the client's settings.
    Json config = Json::object();
    TextMap selectedMap;
    QString testUrl;
    bool ipv6Intent = false;

    Json toJson() const;
    QString toString() const;
    bool operator==(const SetupParams &) const = default;
};

// The settings a running core can change; the basis of the body sent to its configuration endpoint.
struct UpdateParams {
    Tun tun;
    int mixedPort = 7890;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::strict;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;

    Json toJson() const;
    QString toString() const;
    bool operator==(const UpdateParams &) const = default;
};

struct CoreState {
    VpnProps vpnProps;
    bool onlyStatisticsProxy = false;
    QString currentProfileName;
    QStringList bypassDomain;

    // The current profile's name: its label when present (an empty label included), else its id; "" without one.
    static QString profileName(const Profile *current);
    Json toJson() const;
    QString toString() const;
    bool operator==(const CoreState &) const = default;
};

struct ChangeProxyParams {
    QString groupName;
    QString proxyName;

    Json toJson() const;
    QString toString() const;
    bool operator==(const ChangeProxyParams &) const = default;
};

// One delay test result; −1 means the test failed, none that there is no value yet.
struct Delay {
    QString name;
    QString url;
    std::optional<qint64> value;

    VESK_JSON_RECORD(Delay)
};

// The envelope of a message on the core's message stream; `data` is decoded by type.
struct AppMessage {
    AppMessageType type = AppMessageType::log;
    Json data;

    std::expected<Log, QString> log() const;
    std::expected<Delay, QString> delay() const;
    std::expected<Connection, QString> request() const;
    // The provider that finished loading.
    std::expected<QString, QString> loaded() const;
    VESK_JSON_RECORD(AppMessage)
};

struct AndroidVpnOptions {
    bool enable = false;
    int port = 0;
    std::optional<AccessControl> accessControl;
    bool allowBypass = false;
    bool systemProxy = false;
    QStringList bypassDomain;
    QString ipv4Address;
    QString ipv6Address;
    QStringList routeAddress;
    QString dnsServerAddress;
    int mtu = 0;

    Json toJson() const;
    QString toString() const;
    bool operator==(const AndroidVpnOptions &) const = default;
};

} // namespace vesk::models
