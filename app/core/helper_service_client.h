#pragma once

#include "core/core_helper_client.h"
#include "platform/listener_owner.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace vesk {

// The secret the client shares with the helper, and the files that hold it in the client's home folder: the
// client's own copy ".helper_auth" and the hand-over copy ".helper_auth_install" that the elevated installer reads.
// Both are owner-only.
class HelperSecret {
public:
    explicit HelperSecret(QString homeDir);

    // The cached secret, else the trimmed content of ".helper_auth" when it is not empty (then cached); none
    // without one.
    std::optional<QString> helperAuth();
    void setCached(std::optional<QString> secret) { cached = std::move(secret); }
    void clearCache() { cached.reset(); }

    QString helperAuthPath() const;
    QString handOverPath() const;

    // 32 bytes from the secure generator as 64 lower-case hex digits.
    static QString generateHelperAuth();
    // Writes the file owner-only (0600), through a temporary file, folders created as needed.
    std::expected<void, QString> persistHelperAuth(const QString &secret) const;
    std::expected<void, QString> writeHandOver(const QString &secret) const;
    void removeHandOver() const;

private:
    QString home;
    std::optional<QString> cached;
};

struct HelperClientOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 47890;
    // The core the helper is asked to start.
    QString coreExecutablePath;
    // The digest the helper must answer /ping with.
    QString expectedDigest;
    std::chrono::milliseconds limit{2000};
};

// The client of the privileged helper's API. Before any request carries the secret, the listener on the helper's
// port must belong to root; any other listener gets no request at all.
class HelperServiceClient final : public CoreHelperClient {
public:
    static constexpr const char *kSecretHeader = "x-vesk-helper";

    HelperServiceClient(HelperSecret &secret, HelperClientOptions options,
                        platform::ListenerOwner &owner = platform::ListenerOwner::instance());
    ~HelperServiceClient() override;

    // True when a trustworthy helper answers /ping with the expected digest and accepts the secret on /auth.
    // Otherwise the diagnosis says why: "no_listener", "untrusted_listener", "token_mismatch", "http_<status>",
    // "auth_<status>" or "error".
    Task<bool> pingHelper() override;
    Task<bool> startCoreByHelper(const QStringList &arguments) override;
    Task<void> stopCoreByHelper() override;
    // True when the helper answered /stop with 200 and an empty body.
    Task<bool> stopCore();

    std::optional<QString> diagnosis() const { return lastDiagnosis; }
    // "x-vesk-helper" with the secret; nothing without one.
    QList<std::pair<QByteArray, QByteArray>> helperHeaders();
    const HelperClientOptions &options() const { return settings; }
    HelperSecret &secret() { return secretStore; }

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    enum class Failure { noListener, untrustedListener, error };
    Task<std::expected<Answer, Failure>> send(QByteArray method, QString path, std::optional<QByteArray> body);

    HelperSecret &secretStore;
    HelperClientOptions settings;
    platform::ListenerOwner &owner;
    std::unique_ptr<QNetworkAccessManager> network;
    std::optional<QString> lastDiagnosis;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The client's own: the secret in the home folder, the core beside the client and the build's core digest. Created
// on first use; the shell installs it as the process-wide helper client.
HelperServiceClient &desktopHelperClient();

} // namespace vesk
