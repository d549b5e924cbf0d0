#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::account {

enum class EndpointState { healthy, degraded, open, halfOpen };
// The value name ("healthy", "halfOpen", …).
QString stateName(EndpointState state);
// "EndpointState." and the value name.
QString toString(EndpointState state);

struct EndpointHealth {
    int consecutiveFailures = 0;
    std::optional<qint64> openedAtMs;
    qint64 cooldownMs = 0;
    std::optional<qint64> latencyMs;
};

// A circuit breaker per panel base URL: three failures in a row close a URL for a cooling time that doubles with
// every further failure, up to five minutes; the next URL is the healthiest, then the fastest known. URLs are keys
// exactly as given. Nothing is persisted; time passes only through `nowMs`.
class EndpointFailover {
public:
    static constexpr int failureThreshold = 3;
    static constexpr qint64 baseCooldownMs = 5000;
    static constexpr qint64 maxCooldownMs = 300000;

    // Defaults: the process clock's wall time, and a factor uniform in [0.8, 1.2).
    explicit EndpointFailover(std::function<qint64()> nowMs = {}, std::function<double()> jitter = {});

    EndpointState stateOf(const QString &url) const;
    bool isAvailable(const QString &url) const { return stateOf(url) != EndpointState::open; }
    int healthRank(const QString &url) const;
    std::optional<qint64> latencyOf(const QString &url) const;
    void recordSuccess(const QString &url, std::optional<qint64> latencyMs = std::nullopt);
    void recordFailure(const QString &url);
    std::optional<QString> pickNext(const QStringList &candidates, const QSet<QString> &excluded) const;
    // The entry of a URL, created when missing.
    EndpointHealth &entry(const QString &url);
    const EndpointHealth *find(const QString &url) const;

private:
    qint64 recoverAtMs(const QString &url) const;

    std::function<qint64()> nowMs;
    std::function<double()> jitter;
    // Insertion order kept; never shrinks.
    std::vector<std::pair<QString, EndpointHealth>> health;
};

} // namespace vesk::account
