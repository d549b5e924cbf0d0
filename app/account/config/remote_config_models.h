#pragma once

#include "runtime/json.h"
#include "runtime/json_record.h"
#include "runtime/ordered_map.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The typed records of the remote configuration document. Text forms go to log lines, so URLs and hosts in them
// are masked.
namespace vesk::account {

// A panel's base URL with its description.
struct ConfigEntry {
    QString url;
    QString description;
    std::optional<Json> metadata;
    VESK_JSON_RECORD(ConfigEntry)
};

struct ProxyInfo {
    QString url;
    QString description;
    std::optional<Json> metadata;
    QString protocol = QStringLiteral("http");
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> region;
    VESK_JSON_RECORD(ProxyInfo)
};

struct WebSocketInfo {
    QString url;
    QString description;
    std::optional<Json> metadata;
    std::optional<models::OrderedMap<QString, QString>> headers;
    std::optional<qint64> timeoutMs; // the document's "timeout", whole milliseconds
    std::optional<QString> region;
    bool supportsPing = true;

    std::optional<std::chrono::milliseconds> timeout() const
    {
        return timeoutMs ? std::optional(std::chrono::milliseconds(*timeoutMs)) : std::nullopt;
    }
    QString protocol() const { return isSecure() ? QStringLiteral("wss") : QStringLiteral("ws"); }
    bool isSecure() const { return url.startsWith(QLatin1String("wss://")); }
    VESK_JSON_RECORD(WebSocketInfo)
};

struct SubscriptionEndpoint {
    QString path; // "{token}" stands for the user's subscription token
    bool requiresToken = false;
    QString method = QStringLiteral("GET");
    QString description;
    bool isEncrypt = false;
    VESK_JSON_RECORD(SubscriptionEndpoint)
};

// Adds the encrypted variant's `flag` query parameter unless the URL has one; installed by the subscription URL
// helper. Without one installed the URL is returned as it is.
using EncryptedFlagEnsurer = std::function<QString(const QString &url)>;
void setEncryptedFlagEnsurer(EncryptedFlagEnsurer ensurer);

struct SubscriptionUrlInfo {
    QString url;
    QString description;
    models::OrderedMap<QString, SubscriptionEndpoint> endpoints;
    bool supportEncrypt = false;

    std::optional<SubscriptionEndpoint> normalEndpoint() const;
    std::optional<SubscriptionEndpoint> encryptEndpoint() const;
    QString buildSubscriptionUrl(const QString &token, bool encrypt) const;
    VESK_JSON_RECORD(SubscriptionUrlInfo)
};

// The remote configuration's subscription section.
struct SubscriptionInfo {
    QList<SubscriptionUrlInfo> urls;
    bool enableEncrypt = true;
    QString preferredEncryptVersion = QStringLiteral("v2");

    QList<SubscriptionUrlInfo> encryptUrls() const;
    std::optional<SubscriptionUrlInfo> firstEncryptUrl() const;
    std::optional<QString> buildSubscriptionUrl(const QString &token, bool preferEncrypt) const;
    VESK_JSON_RECORD(SubscriptionInfo)
};

struct UpdatePlatformInfo {
    QString version;
    QString url;
    bool force = false;
    std::optional<QString> sha256; // blank counts as absent
    std::optional<QString> sig;
    VESK_JSON_RECORD(UpdatePlatformInfo)
};

// "win64", " Windows " and "darwin" name the same platforms as "windows" and "macos".
QString canonicalPlatform(const QString &key);

struct UpdateRichConfig {
    std::optional<QString> minVersion;
    std::optional<QString> changelog;
    models::OrderedMap<QString, UpdatePlatformInfo> latest;

    std::optional<UpdatePlatformInfo> platformInfo() const;
    bool isEmpty() const { return latest.isEmpty(); }
    bool isNotEmpty() const { return !latest.isEmpty(); }
    VESK_JSON_RECORD(UpdateRichConfig)
};

struct ConfigMetadata {
    QStringList sources;
    QDateTime lastUpdated; // the time of parsing when the document has none that parses
    QString version = QStringLiteral("1.0.0");
    Json statistics = Json::object();
    VESK_JSON_RECORD(ConfigMetadata)
};

struct PanelConfiguration {
    models::OrderedMap<QString, QList<ConfigEntry>> providerPanels;
    QString currentProvider;

    // Providers whose value is not an array are left out.
    static PanelConfiguration fromJson(const Json &panels, const QString &currentProvider);
    Json toJson() const;
    QString toString() const;

    QList<ConfigEntry> currentProviderPanels() const;
    std::optional<QString> firstUrl() const;
    QList<ConfigEntry> getAll() const;
    QStringList availableProviders() const;
    bool operator==(const PanelConfiguration &) const = default;
};

struct ParsedConfiguration {
    QString panelType;
    PanelConfiguration panels;
    QList<ProxyInfo> proxy;
    QList<WebSocketInfo> ws;
    std::optional<UpdateRichConfig> update;
    std::optional<SubscriptionInfo> subscription;
    QDateTime parsedAt;
    QString sourceHash;
    ConfigMetadata metadata;

    // Throws json::ReadError (or a JSON library error) on a value of the wrong type.
    static ParsedConfiguration fromJson(const Json &document, const QString &defaultPanelType);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ParsedConfiguration &) const = default;
};

struct RecommendApp {
    QString name;
    QString logo;
    QString url;

    // Absent for a non-object or an entry without name or url; throws json::ReadError when name, logo or url is
    // present but not a text.
    static std::optional<RecommendApp> fromJson(const Json &value);
    bool operator==(const RecommendApp &) const = default;
};

} // namespace vesk::account
