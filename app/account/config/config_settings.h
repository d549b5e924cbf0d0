#pragma once

#include "runtime/json.h"
#include "runtime/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vesk::account {

struct RemoteSourceConfig {
    QString name;
    QString url;
    std::optional<models::OrderedMap<QString, QString>> headers; // read from the file, never sent
    std::optional<std::chrono::seconds> timeout;
    std::optional<QString> decryptKey; // absent or empty: the default key; never written

    Json toJson() const;
    QStringList getValidationErrors() const;
    bool operator==(const RemoteSourceConfig &) const = default;
};

struct RemoteConfigSettings {
    QList<RemoteSourceConfig> sources;
    int maxRetries = 3;
    std::chrono::seconds timeout{10};
    std::chrono::seconds retryDelay{2};

    Json toJson() const;
    bool validate() const;
    QStringList getValidationErrors() const;
    bool operator==(const RemoteConfigSettings &) const = default;
};

struct SubscriptionSettings {
    bool preferEncrypt = false;
    Json toJson() const;
    bool operator==(const SubscriptionSettings &) const = default;
};

struct LogSettings {
    bool enabled = true;
    QString level = QStringLiteral("info");
    QString prefix = QStringLiteral("[Talmir]");

    Json toJson() const;
    bool validate() const;
    QStringList getValidationErrors() const;
    bool operator==(const LogSettings &) const = default;
};

struct ConfigSettings {
    QString currentProvider;
    QString apiPrefix;
    RemoteConfigSettings remoteConfig;
    SubscriptionSettings subscription;
    LogSettings log;

    Json toJson() const;
    bool validate() const;
    QStringList getValidationErrors() const;
    bool operator==(const ConfigSettings &) const = default;

    // What the client runs with when the configuration file cannot be used: no sources, so only the alternate
    // source mode, which brings its own, makes them usable.
    static ConfigSettings fallback();
};

// The build's own values, applied over the file's settings.
struct BuildConfigValues {
    QStringList ossUrls; // up to four; empty ones are dropped
    QString panelType;
    QString apiPrefix;
    QString subscriptionEncrypted; // "yes", "no", …

    // The values this client was built with.
    static BuildConfigValues fromBuild();
};

// Reads the account configuration file and applies the build's values. Never touches the network.
class ConfigFileLoader {
public:
    // Where the file is read from; the asset bundle unless a test points elsewhere.
    static void setPath(const QString &path);
    static QString path();

    // The file's settings with the build's values applied; the fallback settings (without the build's values)
    // when the file cannot be read or parsed. Never throws.
    static ConfigSettings loadFromFile(const BuildConfigValues &build = BuildConfigValues::fromBuild());
    // The whole file as a JSON object; empty when it cannot be read.
    static Json loadExtendedConfig();

    // Parses YAML text into settings; throws (with the reason) on invalid YAML or a value of the wrong type.
    static ConfigSettings parseYaml(const QString &text);
    static ConfigSettings applyBuildValues(ConfigSettings settings, const BuildConfigValues &build);
};

class ConfigFileLoaderHelper {
public:
    static SubscriptionSettings getSubscriptionSettings();
    // The build switch wins when it says no; otherwise the file's preference.
    static bool getPreferEncrypt(const BuildConfigValues &build = BuildConfigValues::fromBuild());
    static Json getCertificateConfig();
};

} // namespace vesk::account
