/*
 * Checks which log lines the logs model shows, in what order, and how often its list changes.
 * Lines go into the log provider and the level threshold into the config; the model reads both
 * through the container and applies its own search text and keywords on top. Rows are expected
 * newest first, the reverse of the order in which a test adds them.
 */
#include "app/state/state_fixture.h"
#include "state/histories.h"
#include "support/virtual_clock.h"
#include "ui/views/logs/logs_model.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using models::LogLevel;

models::Log line(LogLevel level, const QString &payload)
{
    return models::Log{level, payload, payload};
}

class Logs : public test::StateFixture {
protected:
    void add(LogLevel level, const QString &payload) { notifier(logsProvider).addLog(line(level, payload)); }
    void setLevel(LogLevel level)
    {
        updateConfig([level](models::Config &config) { config.patchClashConfig.logLevel = level; });
    }
    static QStringList payloads(const QList<models::Log> &logs)
    {
        QStringList out;
        for (const auto &log : logs)
            out << log.payload;
        return out;
    }
    test::VirtualClock clock;
};

TEST_F(Logs, TheLevelThresholdCountsAppLikeInfo)
{
    struct Case {
        LogLevel threshold;
        QStringList shown;
    };
    add(LogLevel::debug, "d");
    add(LogLevel::info, "i");
    add(LogLevel::app, "a");
    add(LogLevel::warning, "w");
    add(LogLevel::error, "e");
    // An app line ranks with info: it is hidden from the warning threshold up, and choosing app as
    // the threshold gives the same list as info.
    for (const Case &tc : {Case{LogLevel::debug, {"e", "w", "a", "i", "d"}}, Case{LogLevel::info, {"e", "w", "a", "i"}},
                           Case{LogLevel::warning, {"e", "w"}}, Case{LogLevel::error, {"e"}},
                           Case{LogLevel::app, {"e", "w", "a", "i"}}}) {
        setLevel(tc.threshold);
        LogsModel model(&c);
        EXPECT_EQ(payloads(model.rows()), tc.shown) << models::valueName(tc.threshold).toStdString();
    }
}

TEST_F(Logs, FiftyLinesInAHundredMillisecondsChangeTheListOnce)
{
    setLevel(LogLevel::debug);
    LogsModel model(&c);
    clock.settle();
    EXPECT_FALSE(model.loading());
    const int before = model.updates();
    // 50 lines at 2 ms each take 100 ms, and 200 ms more reach 300 ms after the first line. The
    // last line came at 98 ms, so a timer restarted by each line would not fire before 398 ms and
    // the update would be missing.
    for (int i = 0; i < 50; ++i) {
        add(LogLevel::info, QStringLiteral("line %1").arg(i));
        clock.advance(2ms);
    }
    EXPECT_EQ(model.updates(), before);
    clock.advance(200ms); // 300 ms after the first line
    clock.settle();
    EXPECT_EQ(model.updates(), before + 1);
    EXPECT_EQ(model.rows().size(), 50);
    EXPECT_EQ(model.rows().front().payload, "line 49") << "the newest list known when the timer fired";
}

TEST_F(Logs, KeywordsAndSearch)
{
    setLevel(LogLevel::debug);
    add(LogLevel::error, "Dial failed");
    add(LogLevel::info, "dial ok");
    add(LogLevel::warning, "slow");
    LogsModel model(&c);
    model.setQuery("DIAL");
    EXPECT_EQ(payloads(model.rows()), QStringList({"dial ok", "Dial failed"}));
    model.setQuery("warn");
    EXPECT_EQ(payloads(model.rows()), QStringList({"slow"})) << "the level name matches too";
    model.setQuery("");
    // No payload contains "error", so the keyword finds "Dial failed" by its level name alone.
    model.addKeyword("error");
    EXPECT_EQ(payloads(model.rows()), QStringList({"Dial failed"}));
    model.setKeywords({});
    EXPECT_EQ(model.rows().size(), 3);
}

} // namespace
} // namespace vesk
