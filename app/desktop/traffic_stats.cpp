#include "desktop/traffic_stats.h"

#include "runtime/clock.h"
#include "state/preferences.h"

#include <QStringList>

namespace vesk {

TrafficStats &TrafficStats::instance()
{
    static TrafficStats stats;
    return stats;
}

TrafficStats::TrafficStats(StoreSource store) : storeSource(std::move(store))
{
    if (!storeSource) {
        storeSource = [] { return Preferences::instance().store(); };
    }
}

QString TrafficStats::dayKeyOf(const QDate &date)
{
    return QStringLiteral("%1%2%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::pair<qint64, qint64> TrafficStats::parsePair(const std::optional<QString> &text)
{
    if (!text) {
        return {0, 0};
    }
    const QStringList parts = text->split(u',');
    if (parts.size() != 2) {
        return {0, 0};
    }
    bool ok = false;
    const qint64 up = parts[0].toLongLong(&ok);
    const qint64 upValue = ok ? up : 0;
    const qint64 down = parts[1].toLongLong(&ok);
    return {upValue, ok ? down : 0};
}

QString TrafficStats::formatPair(const std::pair<qint64, qint64> &pair)
{
    return QString::number(pair.first) + u',' + QString::number(pair.second);
}

void TrafficStats::load()
{
    // Once per process, even when it fails.
    loaded = true;
    try {
        store = storeSource();
        const QDateTime now = Clock::instance().now();
        dayKey = dayKeyOf(now.date());
        if (!store) {
            return;
        }
        today = parsePair(store->getString(QString::fromLatin1(dayKeyPrefix) + dayKey));
        lifetime = parsePair(store->getString(QString::fromLatin1(lifetimeKey)));
        prune(now);
    } catch (...) {
        // The counters start from 0 and work in memory.
        today = {0, 0};
        lifetime = {0, 0};
    }
}

void TrafficStats::prune(const QDateTime &now)
{
    const QString cutoff = dayKeyOf(now.addSecs(-kKeepSeconds).date());
    const QString prefix = QString::fromLatin1(dayKeyPrefix);
    for (const QString &key : store->keys()) {
        if (key.startsWith(prefix) && key.mid(prefix.size()) < cutoff) {
            store->remove(key);
        }
    }
}

void TrafficStats::persist()
{
    if (!store) {
        return;
    }
    lastPersistMs = Clock::instance().monotonicMs();
    // A failed write keeps the previous value on disk; the next persist tries again.
    store->setString(QString::fromLatin1(dayKeyPrefix) + dayKey, formatPair(today));
    store->setString(QString::fromLatin1(lifetimeKey), formatPair(lifetime));
}

Task<void> TrafficStats::record(qint64 up, qint64 down)
{
    if (!loaded) {
        load();
    }
    qint64 deltaUp = up - lastTotals.first;
    if (deltaUp < 0) {
        // The core was restarted and its totals began again.
        deltaUp = up;
    }
    qint64 deltaDown = down - lastTotals.second;
    if (deltaDown < 0) {
        deltaDown = down;
    }
    lastTotals = {up, down};
    if (deltaUp == 0 && deltaDown == 0) {
        co_return;
    }
    const QDateTime now = Clock::instance().now();
    const QString key = dayKeyOf(now.date());
    if (key != dayKey) {
        // The finished day is written under its own key before today's counters start again.
        persist();
        dayKey = key;
        today = {0, 0};
    }
    today.first += deltaUp;
    today.second += deltaDown;
    lifetime.first += deltaUp;
    lifetime.second += deltaDown;
    // The interval is a span on the monotonic clock; only the day key follows the wall clock.
    if (!lastPersistMs || Clock::instance().monotonicMs() - *lastPersistMs >= kPersistIntervalMs) {
        persist();
    }
}

} // namespace vesk
