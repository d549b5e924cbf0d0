#pragma once

#include "account/config/config_settings.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::account {

enum class RemoteConfigStatus { success, error };
QString toString(RemoteConfigStatus status);

struct ConfigResult {
    bool success = false;
    std::optional<Json> data;
    std::optional<QString> error;
    QString source;
    RemoteConfigStatus status = RemoteConfigStatus::error;

    static ConfigResult ok(Json data, QString source);
    static ConfigResult failure(QString error, QString source);
};

struct MultiConfigResult {
    ConfigResult primary;
    ConfigResult backup;
    QString toString() const;
};

// One GET of a remote-configuration document: direct (never through a proxy or the core), certificates verified on
// every hop, redirects followed only when they do not leave https for http.
class SimpleHttpClient {
public:
    // The body of a 200 answer; nothing on any failure. Never throws.
    Task<std::optional<QString>> getString(QString url, std::chrono::milliseconds timeout);

    // Roots trusted besides the platform's (tests trust their stand-ins' certificates this way).
    static void setExtraTrustedRoots(QList<QSslCertificate> roots);
};

// The key that stands in when the build supplied no XOR_KEY: 32 characters, which no real key has.
QString placeholderXorKey();
// The build's XOR_KEY, or the placeholder.
QString defaultXorKey();

// Plain JSON is handed on trimmed; otherwise the text is read as base64 of the document XORed with the key. When
// that fails too, the content comes back as it was given, so that parsing it fails. Never throws.
QString smartDecrypt(const QString &content, const std::optional<QString> &key);

class ConfigSource {
public:
    virtual ~ConfigSource() = default;
    virtual QString name() const = 0;
    // Never throws.
    virtual Task<ConfigResult> fetchConfig() = 0;
};

class OssConfigSource : public ConfigSource {
public:
    OssConfigSource(QString url, QString name, std::chrono::milliseconds timeout, std::optional<QString> decryptKey);
    QString name() const override { return sourceName; }
    Task<ConfigResult> fetchConfig() override;

private:
    SimpleHttpClient client;
    QString url;
    QString sourceName;
    std::chrono::milliseconds timeout;
    std::optional<QString> decryptKey;
};

// Asks every source at once and keeps the first two that answered, in the order of the list.
class RemoteConfigManager {
public:
    RemoteConfigManager(std::vector<std::unique_ptr<ConfigSource>> sources, int maxRetries,
                        std::chrono::milliseconds retryDelay);
    static std::unique_ptr<RemoteConfigManager> fromSettings(const RemoteConfigSettings &settings);

    // Throws when there is no source; otherwise completes, with placeholder failures where nothing succeeded.
    virtual Task<MultiConfigResult> fetchAllConfigs();
    virtual ~RemoteConfigManager() = default;

private:
    std::vector<std::unique_ptr<ConfigSource>> sources;
    int maxRetries;
    std::chrono::milliseconds retryDelay;
};

} // namespace vesk::account
