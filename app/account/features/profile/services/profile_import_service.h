#pragma once

#include "account/features/profile/services/profile_import_errors.h"
#include "account/features/subscription/models/subscription_download_result.h"
#include "models/profile.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {
class NetworkTransitionGate;
}

namespace vesk::account {

// Stage of an import.
enum class ImportStatus { idle, downloading, validating, adding, cleaning, success, failed };

struct ImportResult {
    bool succeeded = false;
    // The text shown to the user on failure.
    std::optional<QString> message;

    static ImportResult success() { return {true, std::nullopt}; }
    static ImportResult failure(QString message) { return {false, std::move(message)}; }
    bool operator==(const ImportResult &) const = default;
};

// The winner of the URL pool's race: the URL that answered, its decoded content, the file name of the response and
// its usage header.
using PoolWinner = SubscriptionDownloadResult;

// What the import uses of the subscription URL pool.
class SubscriptionPoolAccess {
public:
    virtual ~SubscriptionPoolAccess() = default;
    virtual void adoptSubscription(const QString &url) = 0;
    virtual bool hasUrls() const = 0;
    // socksUrl may be empty.
    virtual Task<PoolWinner> raceDownload(QString socksUrl) = 0;
    virtual void reportContentInvalid(const QString &url) = 0;
};

// The encrypted subscription service's answer.
struct EncryptedSubscriptionAnswer {
    bool success = false;
    QString data;
    bool encryption = false;
    std::optional<QString> keyUsed;
    // The usage header's text.
    std::optional<QString> subscriptionInfo;
    std::optional<QString> error;
};

// The peers of the import. Tests give fakes; the shell installs the client's own. An empty member means the peer is
// missing: its step fails (or, for the optional ones, is skipped as the comment says).
struct ProfileImportPorts {
    // The process's URL pool; empty or none: no pool step.
    std::function<Task<std::shared_ptr<SubscriptionPoolAccess>>()> pool;
    // One download attempt: URL, banned flag, expiry in seconds since the epoch, SOCKS5 fallback. Answers the new
    // profile with its file written.
    std::function<Task<models::Profile>(QString url, bool banned, std::optional<qint64> expiredAt,
                                        std::optional<QString> socksUrl)>
        downloadSubscription;
    // The encrypted subscription service: token (none: the signed-in user's), racing, prefer-encrypt.
    std::function<Task<EncryptedSubscriptionAnswer>(std::optional<QString> token, bool useRacing, bool useEncrypt)>
        getSubscriptionSmart;
    // Copies of the URL on the given panel origins; empty: none.
    std::function<QStringList(const QString &url, const QStringList &origins)> mirrorOnOrigins;
    // The panel origins that account initialisation measured as reachable.
    std::function<QStringList()> reachableOrigins;
    // The signed-in user's banned flag and the subscription's expiry in seconds; empty: unknown.
    std::function<bool()> userBanned;
    std::function<std::optional<qint64>()> subscriptionExpiredAt;
    std::function<bool()> preferEncrypt;
    std::function<QString()> apiProxyUrl;
    // Profile files: the path of a profile's file, its text, and a write that creates or replaces it whole.
    std::function<QString(const models::Profile &)> profileFile;
    std::function<Task<QString>(QString path)> readProfileText;
    std::function<Task<void>(QString path, QString text)> writeProfileText;
    // The controller: a silent apply of the current profile, the import flag, removing a profile's files.
    std::function<Task<void>()> applyProfile;
    std::function<void(bool)> setApplyingImport;
    std::function<Task<void>(QString profileId)> clearEffect;
    // Node favourites: from the old profile (none) to the new one.
    std::function<Task<void>(std::optional<QString> oldId, QString newId)> inheritFavorites;
    std::function<void(const QString &issue, const QString &detail)> reportIssue;
    // None: the process's gate.
    NetworkTransitionGate *gate = nullptr;
};

void setProfileImportPorts(ProfileImportPorts ports);
const ProfileImportPorts &profileImportPorts();

// Turns the signed-in user's subscription URL into the active profile: download (pool race, then direct with
// mirrors, or the encrypted service), a check for real nodes, the user's choices carried over, add, apply, and the
// other URL profiles removed. Failures come back as failure results.
class BoardProfileImportService {
public:
    static constexpr std::chrono::seconds kDownloadLimit{90};
    static constexpr std::chrono::seconds kApplyLimit{30};
    static constexpr std::chrono::seconds kEmptyGroupsRetry{5};

    using ProgressCallback = std::function<void(ImportStatus, const QString &)>;

    BoardProfileImportService(ProviderContainer &ref, ProfileImportPorts ports);

    // isCancelled is asked after validation and again before the profile is applied; true abandons the import
    // with nothing written to the profile list (or, if it comes after the adding, the previous profile restored).
    Task<ImportResult> importSubscription(QString url, std::function<bool()> isCancelled, ProgressCallback onProgress);

    static models::Profile inheritUserState(const models::Profile &next, const std::optional<models::Profile> &old);
    static bool isTransportError(std::exception_ptr error);

    bool isRunning(const QString &url) const { return running.contains(url); }

private:
    Task<ImportResult> importWithRetry(QString url, std::function<bool()> isCancelled, ProgressCallback onProgress);
    Task<void> attempt(QString url, std::function<bool()> isCancelled, ProgressCallback onProgress);
    Task<models::Profile> downloadAndValidateProfile(QString url);
    Task<models::Profile> downloadEncryptedProfile(QString url);
    Task<models::Profile> materializeProfile(PoolWinner winner);
    Task<models::Profile> downloadDirect(QString url, std::optional<QString> socks, qint64 startedMs);
    Task<models::Profile> downloadOnce(QString url, std::optional<QString> socks);
    Task<void> addProfile(models::Profile profile, std::function<bool()> isCancelled);
    Task<void> applyWithin(std::chrono::seconds limit, QString timeoutLog);
    void cleanOldUrlProfilesExcept(const QString &keepId);
    NetworkTransitionGate &gate() const;

    ProviderContainer &ref;
    ProfileImportPorts ports;
    QSet<QString> running;
};

// The import's cancellation: an import started before a sign-out never adds or applies its profile afterwards.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("import cancelled") {}
};

// One service per container, with the ports installed at the first read.
extern const Provider<std::shared_ptr<BoardProfileImportService>> boardProfileImportServiceProvider;

} // namespace vesk::account
