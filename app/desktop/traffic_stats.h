#pragma once

#include "runtime/task.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

class PreferencesStore;

// Per-day and lifetime traffic counters, fed with the core's running totals once a second while connected and
// kept in the preferences, so they survive restarts. Preferences failures are silent: the counters go on in
// memory.
class TrafficStats {
public:
    static constexpr auto dayKeyPrefix = "traffic_day_v1_";
    static constexpr auto lifetimeKey = "traffic_lifetime_v1";
    static constexpr qint64 kPersistIntervalMs = 10'000;
    // Today and the 30 days before it are kept.
    static constexpr qint64 kKeepSeconds = 30LL * 24 * 60 * 60;

    // The preferences store, none when it cannot be opened.
    using StoreSource = std::function<PreferencesStore *()>;

    static TrafficStats &instance();
    // Empty: the client's preferences.
    explicit TrafficStats(StoreSource store = {});

    // Takes the core's upload and download totals since it started (0 and 0 while no core runs).
    Task<void> record(qint64 up, qint64 down);

    qint64 todayUp() const { return today.first; }
    qint64 todayDown() const { return today.second; }
    qint64 lifetimeUp() const { return lifetime.first; }
    qint64 lifetimeDown() const { return lifetime.second; }
    QString currentDayKey() const { return dayKey; }

    // yyyymmdd of a local date.
    static QString dayKeyOf(const QDate &date);
    // "up,down": exactly two parts, a part that is not an integer counts as 0; anything else is 0 and 0.
    static std::pair<qint64, qint64> parsePair(const std::optional<QString> &text);
    static QString formatPair(const std::pair<qint64, qint64> &pair);

private:
    void load();
    void persist();
    void prune(const QDateTime &now);

    StoreSource storeSource;
    PreferencesStore *store = nullptr;
    std::pair<qint64, qint64> lastTotals{0, 0};
    std::pair<qint64, qint64> today{0, 0};
    std::pair<qint64, qint64> lifetime{0, 0};
    QString dayKey;
    // The epoch: the first counted traffic after start-up is written at once.
    // Monotonic milliseconds of the last write; none before the first, which is therefore written at once.
    std::optional<qint64> lastPersistMs;
    bool loaded = false;
};

} // namespace vesk
