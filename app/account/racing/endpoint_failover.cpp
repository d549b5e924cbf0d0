/*
 * Keeps a failure streak, a cool-down and the last latency per URL, and picks the next URL to try
 * from them. recordSuccess and recordFailure update these numbers, while stateOf works the state
 * out from them and the clock on each call, so no timer moves a URL from open to halfOpen.
 * pickNext relies on that state twice, first to drop open URLs and then to rank the rest.
 */
#include "account/racing/endpoint_failover.h"

#include "runtime/clock.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace vesk::account {

namespace {
// Unmeasured URLs come after every measured one.
constexpr qint64 unmeasured = qint64(1) << 30;
} // namespace

QString stateName(EndpointState state)
{
    switch (state) {
    case EndpointState::healthy:
        return QStringLiteral("healthy");
    case EndpointState::degraded:
        return QStringLiteral("degraded");
    case EndpointState::open:
        return QStringLiteral("open");
    case EndpointState::halfOpen:
        return QStringLiteral("halfOpen");
    }
    return {};
}

QString toString(EndpointState state)
{
    return QStringLiteral("EndpointState.") + stateName(state);
}

EndpointFailover::EndpointFailover(std::function<qint64()> now, std::function<double()> jitterFactor)
    // Cool-downs are spans, kept on the monotonic clock.
    : nowMs(now ? std::move(now) : [] { return Clock::instance().monotonicMs(); }),
      jitter(jitterFactor ? std::move(jitterFactor)
                          : [] { return 0.8 + 0.4 * QRandomGenerator::global()->generateDouble(); })
{
}

const EndpointHealth *EndpointFailover::find(const QString &url) const
{
    for (const auto &[key, value] : health) {
        if (key == url)
            return &value;
    }
    return nullptr;
}

// The reference points into a vector, so it holds only until a call adds another URL.
EndpointHealth &EndpointFailover::entry(const QString &url)
{
    for (auto &[key, value] : health) {
        if (key == url)
            return value;
    }
    health.emplace_back(url, EndpointHealth{});
    return health.back().second;
}

EndpointState EndpointFailover::stateOf(const QString &url) const
{
    const EndpointHealth *h = find(url);
    if (!h)
        return EndpointState::healthy;
    // No opening time means the streak is still under the threshold, so one or two failures give
    // degraded.
    if (!h->openedAtMs)
        return h->consecutiveFailures < 1 ? EndpointState::healthy : EndpointState::degraded;
    // Opened at 1000 with a cool-down of 5000, a URL is open at 5999 and halfOpen from 6000 until
    // a result is recorded.
    return nowMs() < *h->openedAtMs + h->cooldownMs ? EndpointState::open : EndpointState::halfOpen;
}

int EndpointFailover::healthRank(const QString &url) const
{
    switch (stateOf(url)) {
    case EndpointState::healthy:
        return 0;
    case EndpointState::degraded:
        return 1;
    case EndpointState::halfOpen:
        return 2;
    case EndpointState::open:
        return 3;
    }
    return 3;
}

std::optional<qint64> EndpointFailover::latencyOf(const QString &url) const
{
    const EndpointHealth *h = find(url);
    return h ? h->latencyMs : std::nullopt;
}

void EndpointFailover::recordSuccess(const QString &url, std::optional<qint64> latencyMs)
{
    EndpointHealth &h = entry(url);
    h.consecutiveFailures = 0;
    h.openedAtMs.reset();
    h.cooldownMs = 0;
    // A success without a measurement keeps the earlier latency.
    if (latencyMs)
        h.latencyMs = latencyMs;
}

void EndpointFailover::recordFailure(const QString &url)
{
    EndpointHealth &h = entry(url);
    ++h.consecutiveFailures;
    if (h.consecutiveFailures < failureThreshold)
        return;
    // Streaks of 3, 4 and 5 give 5000, 10000 and 20000 ms; the ninth failure gives 320000, cut to
    // 300000. Capping the exponent keeps the shift from overflowing on long streaks.
    const int exponent = std::min(h.consecutiveFailures - failureThreshold, 20);
    qint64 base = (qint64(1) << exponent) * baseCooldownMs;
    if (base <= 0 || base > maxCooldownMs)
        base = maxCooldownMs;
    const auto jittered = static_cast<qint64>(std::llround(double(base) * jitter()));
    // Jitter can lift a capped value over the limit again, so 300000 times 1.1 comes back to
    // 300000.
    h.cooldownMs = std::clamp<qint64>(jittered, 0, maxCooldownMs);
    // A failure while halfOpen also lands here, because the streak was never reset, and starts a
    // longer cool-down until the cap.
    h.openedAtMs = nowMs();
}

qint64 EndpointFailover::recoverAtMs(const QString &url) const
{
    const EndpointHealth *h = find(url);
    if (!h || !h->openedAtMs)
        return 0;
    return *h->openedAtMs + h->cooldownMs;
}

std::optional<QString> EndpointFailover::pickNext(const QStringList &candidates, const QSet<QString> &excluded) const
{
    QStringList pool;
    for (const QString &c : candidates) {
        if (!excluded.contains(c))
            pool << c;
    }
    if (pool.isEmpty())
        return std::nullopt;
    QStringList available;
    for (const QString &c : pool) {
        if (isAvailable(c))
            available << c;
    }
    if (!available.isEmpty()) {
        // The stable sort leaves URLs of equal rank and latency in the caller's order.
        std::stable_sort(available.begin(), available.end(), [this](const QString &a, const QString &b) {
            const int ra = healthRank(a), rb = healthRank(b);
            if (ra != rb)
                return ra < rb;
            return latencyOf(a).value_or(unmeasured) < latencyOf(b).value_or(unmeasured);
        });
        return available.front();
    }
    // With every remaining URL open, the one whose cool-down ends first is returned rather than
    // nothing.
    std::stable_sort(pool.begin(), pool.end(),
                     [this](const QString &a, const QString &b) { return recoverAtMs(a) < recoverAtMs(b); });
    return pool.front();
}

} // namespace vesk::account
