#pragma once

#include "account/features/subscription/services/subscription_fetch.h"
#include "account/racing/cancel_token.h"
#include "models/profile.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {
class PreferencesStore;
namespace boardsdk {
class SubscriptionApi;
}
} // namespace vesk

namespace vesk::account {

// Work of the pool that was cancelled: a race whose candidates were stopped, or any download or discovery that was
// running when the pool was cleared.
class SubscribeCancelledException : public std::runtime_error {
public:
    SubscribeCancelledException() : std::runtime_error("CancelledException") {}
};

// One successful download of a subscription document: the candidate as tried, the body as received and as text
// (decrypted when it was an encrypted payload), its file name and usage header, and how long it took.
using SubscribeDownloadResult = SubscriptionDownloadResult;

// The distinct subscribe URLs the panel hands out for the signed-in user, best first, kept across runs (obfuscated)
// and used to download the subscription: raced for the import, one after another for the guard's refresh. Lives on
// the UI thread; create it with std::make_shared.
class SubscribeUrlPool : public std::enable_shared_from_this<SubscribeUrlPool> {
public:
    static constexpr auto prefsKey = "subscribe_url_pool_v1";
    static constexpr int maxDiscoverCalls = 8;
    static constexpr auto discoverPause = std::chrono::milliseconds(200);
    static constexpr auto staleAfter = std::chrono::hours(24);
    static constexpr auto raceStagger = std::chrono::milliseconds(1500);
    static constexpr auto directTimeout = std::chrono::milliseconds(10000);
    static constexpr auto proxiedTimeout = std::chrono::milliseconds(30000);
    static constexpr int maxMirrors = 4;

    using ReachableOrigins = std::function<QStringList()>;

    // prefs: not owned, may be none (nothing persists). fetch: the network's unless given.
    SubscribeUrlPool(PreferencesStore *prefs, std::shared_ptr<boardsdk::SubscriptionApi> api,
                     ReachableOrigins reachableOrigins, SubscriptionFetch fetch = {});

    QStringList urls() const { return pool; }
    std::optional<QDateTime> lastDiscoverAt() const { return discoveredAt; }
    bool isStale() const;
    bool hasUrls() const { return !pool.isEmpty(); }
    // Counts a discovery that a clearAll let go but that has not ended yet.
    bool isDiscovering() const { return discoverInFlight != nullptr || discoveriesRunning > 0; }

    // Runs a discovery (joining one that runs); failures are only logged.
    void discoverInBackground();
    // Joins a running discovery or starts one.
    Task<void> discover();
    // The fastest usable candidate: the first at once, the others 1500 ms later or when the first fails.
    Task<SubscribeDownloadResult> raceDownload(std::optional<QString> socksFallbackUrl);
    // Candidates one after another, failures moved to the end; one fresh discovery when all fail.
    Task<SubscribeDownloadResult> serialDownload(std::optional<QString> socksFallbackUrl);
    // The import's URL joins the pool, or replaces it when the token changed.
    void adoptSubscription(const QString &url);
    // A downloaded document the caller could not use: its URL moves to the end.
    void reportContentInvalid(const QString &url);
    // Forgets everything (sign-out, source-mode switch). Work started before it is discarded when it ends: it
    // neither writes the preferences nor changes the pool, so no URL or token reaches the next account.
    Task<void> clearAll();
    // A newer pool took over: whatever this one still has running is stopped and writes nothing.
    void retire();

    // The pool's URLs followed by up to 4 copies on the reachable origins.
    QStringList candidates() const;
    // One candidate: directly and, after a transport failure, once more through the SOCKS5 fall-back.
    Task<SubscribeDownloadResult> downloadOne(QString url, std::shared_ptr<CancelToken> token,
                                              std::optional<QString> socksFallbackUrl);

    // The SOCKS5 fall-back as written in the settings ("socks5://" or "socks5h://", the port written out); none when
    // it cannot be used.
    static std::optional<SubscriptionSocksProxy> parseSocks5(const QString &url);
    // At least 100 characters and a proxy list or provider section.
    static bool isValidYaml(const QString &content);
    // Why a body is no configuration, for the user and the provider. flag: the flag the request carried.
    static QString diagnoseInvalidContent(const QString &text, const QString &flag);
    // A failure the SOCKS5 fall-back may get around.
    static bool isTransportError(std::exception_ptr error);
    // The file name of a content-disposition header, reduced to a label.
    static std::optional<QString> filenameFromDisposition(const QString &header);

private:
    struct Completion;
    struct Race;

    void load();
    void persist();
    Task<void> doDiscover(std::shared_ptr<Completion> completion, quint64 epoch);
    Task<SubscribeDownloadResult> attemptDownload(QString url, std::shared_ptr<CancelToken> token,
                                                  std::optional<QString> socksFallbackUrl,
                                                  std::chrono::milliseconds timeout);
    Task<SubscribeDownloadResult> runRace(std::optional<QString> socksFallbackUrl, quint64 epoch);
    Task<void> runCandidate(std::shared_ptr<Race> race, int index);
    void launchOthers(const std::shared_ptr<Race> &race);
    Task<SubscribeDownloadResult> serialPass(const QStringList &candidates, QStringList &tried,
                                             const QStringList &excluded, const std::optional<QString> &fallback,
                                             quint64 epoch);
    void promote(const QString &url);
    void demote(const QString &url);
    void throwIfCleared(quint64 epoch) const;

    PreferencesStore *prefs;
    std::shared_ptr<boardsdk::SubscriptionApi> api;
    ReachableOrigins reachableOrigins;
    SubscriptionFetch fetch;

    QStringList pool;
    std::optional<QDateTime> discoveredAt;
    std::shared_ptr<Completion> discoverInFlight;
    int discoveriesRunning = 0;
    std::shared_ptr<Completion> raceInFlight;
    bool isClearing = false;
    bool retired = false;
    // Grows with every clearAll: work that began under an older epoch is not allowed to touch the pool.
    quint64 epoch = 0;
    // The cancel tokens of downloads running now; clearAll cancels them.
    QList<std::weak_ptr<CancelToken>> running;
};

} // namespace vesk::account
