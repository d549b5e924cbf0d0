/*
 * Checks how running traffic totals become per-day and lifetime counters, and when those counters
 * reach the preferences file. A test feeds totals through record, which runs the asynchronous call
 * on a virtual clock, then compares the counters in memory with what a freshly reopened file
 * holds. Both views are needed because writes are spaced 10 s apart, so the file may lag behind
 * memory. Day rollover, pruning of old days and running with no store are covered too.
 */
#include "desktop/traffic_stats.h"

#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// The counters reach the store through a callback that captures this, so a Stats object must stay
// where it was built. Members are destroyed in reverse order, so the counters go before the store,
// folder and clock they work with.
struct Stats {
    test::VirtualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> store = PreferencesStore::empty(QDir(dir.path()).filePath("prefs.json"));
    // Consulted inside the callback, so a test can take the store away after construction.
    bool storeAvailable = true;
    std::unique_ptr<TrafficStats> stats;

    explicit Stats(const QDateTime &wall = QDateTime(QDate(2026, 5, 10), QTime(12, 0)))
    {
        // The date is set before the counters exist, so they cannot pick up a different day.
        clock.setWallClock(wall);
        stats = std::make_unique<TrafficStats>([this] { return storeAvailable ? store.get() : nullptr; });
    }
    void record(qint64 up, qint64 down) { test::await(stats->record(up, down), &clock); }
    std::optional<QString> stored(const QString &key) const
    {
        // What a new process would read back.
        auto reopened = PreferencesStore::open(store->filePath());
        // A file that cannot be opened and a missing key both give nullopt.
        return reopened ? (*reopened)->getString(key) : std::nullopt;
    }
};

TEST(TrafficStats, FirstRecordIsWrittenAtOnceAndAFallingTotalMeansARestartedCore)
{
    Stats s;
    s.record(1000, 500);
    EXPECT_EQ(s.stats->todayUp(), 1000);
    EXPECT_EQ(s.stats->todayDown(), 500);
    EXPECT_EQ(s.stats->lifetimeUp(), 1000);
    EXPECT_EQ(s.stored("traffic_day_v1_20260510"), QStringLiteral("1000,500"));
    EXPECT_EQ(s.stored("traffic_lifetime_v1"), QStringLiteral("1000,500"));

    s.clock.advance(1s);
    // The directions are judged separately. Up fell from 1000 to 400, so all 400 count, giving
    // 1400; down rose from 500 to 600, so only 100 is added.
    s.record(400, 600);
    EXPECT_EQ(s.stats->todayUp(), 1400);
    EXPECT_EQ(s.stats->todayDown(), 600);
    // Written again only 10 s after the last write.
    EXPECT_EQ(s.stored("traffic_day_v1_20260510"), QStringLiteral("1000,500"));
    s.clock.advance(9s);
    s.record(410, 600);
    EXPECT_EQ(s.stored("traffic_day_v1_20260510"), QStringLiteral("1410,600"));
    EXPECT_EQ(s.stored("traffic_lifetime_v1"), QStringLiteral("1410,600"));
}

TEST(TrafficStats, ZeroTotalsAddNothingAndTheNextTotalsCountFromZero)
{
    Stats s;
    s.record(1000, 1000);
    s.record(0, 0);
    EXPECT_EQ(s.stats->todayUp(), 1000);
    s.record(300, 200);
    EXPECT_EQ(s.stats->todayUp(), 1300);
    EXPECT_EQ(s.stats->todayDown(), 1200);
}

TEST(TrafficStats, TheFinishedDayIsWrittenUnderItsOwnKeyAfterMidnight)
{
    Stats s(QDateTime(QDate(2026, 5, 10), QTime(23, 59, 58)));
    s.record(100, 100);
    s.clock.advance(1s);
    s.record(150, 130); // not yet persisted: less than 10 s
    s.clock.advance(2s);
    // The clock now reads 00:00:01 on the 11th. The old day closes at its last recorded 150,130,
    // and the whole growth since then (50 up, 10 down) goes to the new day, while the lifetime
    // runs on to 200.
    s.record(200, 140);
    EXPECT_EQ(s.stats->currentDayKey(), QStringLiteral("20260511"));
    EXPECT_EQ(s.stored("traffic_day_v1_20260510"), QStringLiteral("150,130"));
    EXPECT_EQ(s.stats->todayUp(), 50);
    EXPECT_EQ(s.stats->todayDown(), 10);
    EXPECT_EQ(s.stats->lifetimeUp(), 200);
    s.clock.advance(10s);
    s.record(201, 140);
    EXPECT_EQ(s.stored("traffic_day_v1_20260511"), QStringLiteral("51,10"));
}

TEST(TrafficStats, StoredPairsAreReadLeniently)
{
    // A half that is not a number, or is blank, becomes 0 and the other half survives. Text
    // without exactly two fields gives 0 for both.
    struct Case {
        std::optional<QString> text;
        std::pair<qint64, qint64> pair;
    };
    const Case cases[] = {
        {QStringLiteral("12,34"), {12, 34}},
        {QStringLiteral("x,34"), {0, 34}},
        {QStringLiteral("12,"), {12, 0}},
        {QStringLiteral("1,2,3"), {0, 0}},
        {QStringLiteral("12"), {0, 0}},
        {QString(), {0, 0}},
        {std::nullopt, {0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TrafficStats::parsePair(c.text), c.pair) << c.text.value_or("<none>").toStdString();
    }
}

TEST(TrafficStats, LoadingReadsTodayAndLifetimeAndKeepsOnly31Days)
{
    Stats s;
    const QDate today(2026, 5, 10);
    // Forty days are stored, today included, so there are nine more than the 31 that may remain.
    for (int i = 0; i < 40; ++i) {
        s.store->setString(QStringLiteral("traffic_day_v1_") + TrafficStats::dayKeyOf(today.addDays(-i)),
                           QStringLiteral("1,1"));
    }
    s.store->setString(QStringLiteral("traffic_day_v1_") + TrafficStats::dayKeyOf(today), QStringLiteral("7,8"));
    s.store->setString(QStringLiteral("traffic_lifetime_v1"), QStringLiteral("70,80"));
    s.store->setString(QStringLiteral("other"), QStringLiteral("kept"));
    // The store was filled after the counters were constructed, so loading has to happen by this
    // first record. The stored 7,8 and the new 1,2 make 8,10, and the lifetime goes from 70 to 71.
    s.record(1, 2);
    EXPECT_EQ(s.stats->todayUp(), 8);
    EXPECT_EQ(s.stats->todayDown(), 10);
    EXPECT_EQ(s.stats->lifetimeUp(), 71);
    int days = 0;
    for (const QString &key : s.store->keys()) {
        days += key.startsWith(QStringLiteral("traffic_day_v1_")) ? 1 : 0;
    }
    EXPECT_EQ(days, 31);
    EXPECT_FALSE(s.store->contains(QStringLiteral("traffic_day_v1_") + TrafficStats::dayKeyOf(today.addDays(-31))));
    // Today counts as one of the 31, so the oldest day kept is 30 days back, 10 April.
    EXPECT_TRUE(s.store->contains(QStringLiteral("traffic_day_v1_") + TrafficStats::dayKeyOf(today.addDays(-30))));
    EXPECT_TRUE(s.store->contains(QStringLiteral("other")));
}

TEST(TrafficStats, WithoutAStoreTheCountersWorkInMemory)
{
    Stats s;
    s.storeAvailable = false;
    s.record(10, 20);
    s.record(30, 50);
    EXPECT_EQ(s.stats->todayUp(), 30);
    EXPECT_EQ(s.stats->lifetimeDown(), 50);
    EXPECT_EQ(TrafficStats::dayKeyOf(QDate(2026, 1, 2)), QStringLiteral("20260102"));
}

} // namespace
} // namespace vesk
