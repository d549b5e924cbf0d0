/*
 * Checks what becomes of a line the core logs: it is screened for noise, throttled before it turns
 * into a notice, and counted if it is a dial failure, so that a burst ends in one issue report.
 * The first tests drive these parts alone. The ClashManager tests then join them by posting
 * messages on a bus and looking at what the hooks recorded in `Seen`. Configuration changes take a
 * second path, from the app state through the manager to the setup, update, profile and log hooks.
 * Where time matters, a virtual clock is created first and moved by hand.
 */
#include "core/clash_manager.h"
#include "core/core_messages.h"

#include "app/state/state_fixture.h"
#include "state/config_providers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// Builds a line that classifies as tcp/proxy/io_timeout with the default outbound, since a name
// other than DIRECT or REJECT counts as a proxy. Repeating it therefore fills a single counter.
QString timeoutLine(const QString &outbound = QStringLiteral("HK-01"))
{
    return QStringLiteral("[TCP] 10.0.0.2:5000 --> example.com:443 error: dial ") + outbound +
           QStringLiteral(" (match DomainSuffix/example.com) to example.com:443 error: i/o timeout");
}

TEST(CoreLogNoise, RuleTable)
{
    // Several rows are near misses that keep the rules narrow. A failed route is noise only with
    // "file exists", and so is a TUN listening error; a connection line that merely reports its
    // matched rule is not noise.
    const std::pair<const char *, bool> cases[] = {
        {"Health Check FAILED for group", true},
        {"URL test FAILED", true},
        {"get http://cp.cloudflare.com/generate_204 failed", true},
        {"context deadline exceeded", true},
        {"failed to get the second response", true},
        {"[TCP] a --> b error: whatever", true},
        {"[UDP] dial HK failed", true},
        {"[TCP CONNECT] EOF", true},
        {"[TCP] a --> b match rule", false},
        {"read: reset by peer", true},
        {"write: broken pipe", true},
        {"use of closed network connection", true},
        {"ICMP echo from 1.1.1.1", true},
        {"read udp 0.0.0.0:0 failed", true},
        {"batch read packet", true},
        {"file already closed", true},
        {"bad file descriptor", true},
        {"operation on non-socket", true},
        {"[Sniffer] sniff failed", true},
        {"may not have any sent data", true},
        {"External controller listen error: x", true},
        {"Only one usage of each socket address", true},
        {"listen tcp: address already in use", true},
        {"bind: permission denied", true},
        {"External controller (tls) Server closed", true},
        {"http: Server closed", true},
        {"add route 10.0.0.0/8: file exists", true},
        {"add route failed", false},
        {"Start TUN listening error: file exists", true},
        {"Start TUN listening error: permission", false},
        {"health check failed", false}, // case-sensitive
        {"parse config error: unknown proxy", false},
        {"dial HK error: i/o timeout", false}, // no connection-log marker
    };
    for (const auto &[payload, noise] : cases)
        EXPECT_EQ(isCoreLogNotifyNoise(QString::fromUtf8(payload)), noise) << payload;
}

TEST(CoreNotifyThrottle, OncePerTenSecondsPerText)
{
    test::VirtualClock clock;
    CoreNotifyThrottle throttle;
    EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("a")));
    clock.advance(9999ms);
    // Refusing at 9999 ms must not restart the wait: one more millisecond completes ten seconds
    // since the text was last shown, and it passes again.
    EXPECT_FALSE(throttle.shouldNotify(QStringLiteral("a")));
    // Each text has its own wait, so "b" passes while "a" is still held back.
    EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("b")));
    clock.advance(1ms);
    EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("a")));
}

TEST(CoreNotifyThrottle, MemoryStaysCapped)
{
    test::VirtualClock clock;
    CoreNotifyThrottle throttle;
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(throttle.shouldNotify(QString::number(i)));
    // All 65 texts are still remembered here, because the cleanup happens on the next call and not
    // when the last one is added.
    EXPECT_EQ(throttle.rememberedTexts(), 65);
    clock.advance(10s);
    // Over the cap: the texts shown 10 s ago or more are forgotten.
    EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("new")));
    EXPECT_EQ(throttle.rememberedTexts(), 1);
    // Still over the cap with fresh texts only: everything is forgotten.
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("f") + QString::number(i)));
    // "new" and f0 to f63 make 65 texts. The call for f64 finds none of them old enough to drop,
    // clears them all and then remembers only itself.
    EXPECT_EQ(throttle.rememberedTexts(), 1);
    // The price of the cap: f0 was shown a moment ago, but its record is gone, so it is shown
    // again without any wait.
    EXPECT_TRUE(throttle.shouldNotify(QStringLiteral("f0")));
}

TEST(DialFailureClassifier, Table)
{
    // An empty `tag` marks a line that must not be taken for a dial failure.
    struct Case {
        const char *line;
        std::optional<QString> tag;
    };
    // A tag reads transport/outbound/reason. A line without [TCP] or [UDP] gets "other",
    // REJECT-DROP counts as reject, and lower-case "direct" is treated as a proxy name.
    // Cancellation wins over a time-out in the same line. Lines lacking the "error: dial ...
    // error:" form are not classified.
    const Case cases[] = {
        {"[TCP] a --> b error: dial HK (match X) error: i/o timeout", QStringLiteral("tcp/proxy/io_timeout")},
        {"[UDP] a --> b error: dial DIRECT error: connection refused", QStringLiteral("udp/direct/connection_refused")},
        {"a --> b error: dial REJECT-DROP error: x", QStringLiteral("other/reject/other")},
        {"[TCP] error: dial REJECT error: no route to host", QStringLiteral("tcp/reject/no_route_to_host")},
        {"[TCP] error: dial direct error: connection reset by peer", QStringLiteral("tcp/proxy/connection_reset")},
        {"[TCP] error: dial HK error: DNS resolve failed", QStringLiteral("tcp/proxy/dns_resolve_failed")},
        {"[TCP] error: dial HK error: can't resolve ip", QStringLiteral("tcp/proxy/dns_resolve_failed")},
        {"[TCP] error: dial HK error: network is unreachable", QStringLiteral("tcp/proxy/network_unreachable")},
        {"[TCP] error: dial HK error: context deadline exceeded", QStringLiteral("tcp/proxy/deadline_exceeded")},
        {"[TCP] error: dial HK error: Context Canceled", QStringLiteral("tcp/proxy/canceled")},
        {"[TCP] error: dial HK error: operation was canceled; i/o timeout", QStringLiteral("tcp/proxy/canceled")},
        {"[TCP] dial HK failed: i/o timeout", std::nullopt},
        {"[TCP] a --> b error: connect failed", std::nullopt},
        {"dial HK failed", std::nullopt},
    };
    for (const Case &tc : cases) {
        const auto key = classifyDialFailure(QString::fromUtf8(tc.line));
        EXPECT_EQ(key.has_value(), tc.tag.has_value()) << tc.line;
        // The check above does not stop the test on a mismatch, so both sides are tested before
        // either is dereferenced.
        if (key && tc.tag) {
            EXPECT_EQ(key->tag(), *tc.tag) << tc.line;
        }
    }
}

TEST(DialFailureWatch, ThirtyInAWindowReportOnceThenTheGapHoldsBack)
{
    test::VirtualClock clock;
    DialFailureWatch watch;
    // One line per second puts the 30th at 29 s, with the first still inside the window, so the
    // count reaches the threshold of 30 exactly there.
    for (int i = 0; i < 29; ++i) {
        EXPECT_FALSE(watch.feed(timeoutLine())) << i;
        clock.advance(1s);
    }
    const auto snapshot = watch.feed(timeoutLine());
    ASSERT_TRUE(snapshot);
    const auto tags = dialFailureTags(*snapshot);
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_dominant")), QStringLiteral("tcp/proxy/io_timeout"));
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_total")), QStringLiteral("30"));
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_kinds")), QStringLiteral("1"));
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_dominant_count")), QStringLiteral("30"));
    EXPECT_EQ(dialFailureDetail(*snapshot), QStringLiteral("tcp/proxy/io_timeout×30"));

    // Another full burst right after the report stays silent: reaching the threshold is not enough
    // while the gap since the last report is running.
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(watch.feed(timeoutLine())) << i;
    // One second short of the 1800 s gap. The earlier silent burst has left the window by now, and
    // the 30 lines that follow take its place.
    clock.advance(1799s);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(watch.feed(timeoutLine())) << i;
    clock.advance(1s);
    // The gap is over: the burst it held back is still in its window and is reported with the next line.
    const auto heldBack = watch.feed(timeoutLine());
    ASSERT_TRUE(heldBack);
    // 31 is the 30 lines fed one second ago plus this one; the burst fed straight after the first
    // report no longer counts.
    EXPECT_EQ(dialFailureTags(*heldBack).value(QStringLiteral("dial_fail_total")), QStringLiteral("31"));
    // Reporting empties the window, so the same failures cannot be reported twice.
    EXPECT_EQ(watch.total(), 0);
}

TEST(DialFailureWatch, CancelledNeverCountsAndAPauseStartsAfresh)
{
    test::VirtualClock clock;
    DialFailureWatch watch;
    // A hundred cancelled dials, far above the threshold, must leave the total at zero.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(watch.feed(QStringLiteral("[TCP] x error: dial HK error: context canceled")));
    EXPECT_EQ(watch.total(), 0);
    for (int i = 0; i < 29; ++i)
        watch.feed(timeoutLine());
    EXPECT_EQ(watch.total(), 29);
    // After 121 s the 29 earlier failures have left the window, so the next line counts as 1
    // instead of completing 30.
    clock.advance(121s);
    EXPECT_FALSE(watch.feed(timeoutLine()));
    EXPECT_EQ(watch.total(), 1);
}

TEST(DialFailureWatch, TagsOfAMixedSnapshot)
{
    DialFailureKey a{DialTransport::tcp, DialOutbound::direct, DialReason::connectionRefused};
    DialFailureKey b{DialTransport::udp, DialOutbound::proxy, DialReason::ioTimeout};
    // A snapshot is a list of keys with counts whose order matters: it settles ties and sets the
    // order of the detail text.
    const DialFailureSnapshot snapshot{{a, 5}, {b, 5}};
    const auto tags = dialFailureTags(snapshot);
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_dominant")), a.tag()); // first seen wins a tie
    EXPECT_EQ(tags.value(QStringLiteral("dial_fail_kinds")), QStringLiteral("2"));
    EXPECT_EQ(dialFailureDetail(snapshot), QStringLiteral("tcp/direct/connection_refused×5 udp/proxy/io_timeout×5"));
    // With no failures there is no dominant kind to name, so the result has no tags at all.
    EXPECT_TRUE(dialFailureTags({}).isEmpty());
}

// Collects what the manager hands to its hooks. `hotToggle` goes the other way: the test sets it,
// and the manager reads it to choose between a setup and an update.
struct Seen {
    QStringList fileLines;
    QList<models::Log> logs;
    QStringList notices;
    QStringList issues;
    QList<QMap<QString, QString>> issueTags;
    int changeProfile = 0;
    int setup = 0;
    int update = 0;
    int startLog = 0;
    bool hotToggle = false;
};

// The hooks hold references to `seen`, so it has to outlive the manager; the tests declare it
// first.
ClashManagerHooks recordingHooks(Seen &seen)
{
    ClashManagerHooks hooks;
    hooks.writeLogFileLine = [&](const QString &line) { seen.fileLines << line; };
    hooks.addLog = [&](const models::Log &log) { seen.logs << log; };
    hooks.showNotifier = [&](const QString &text) { seen.notices << text; };
    hooks.reportIssue = [&](const QString &issue, const std::optional<QString> &detail,
                            const QMap<QString, QString> &tags, const std::optional<QString> &groupBy) {
        // Issue, detail and grouping key are joined with "|" so that one comparison covers all
        // three; a missing part becomes empty.
        seen.issues << issue + u'|' + detail.value_or(QString()) + u'|' + groupBy.value_or(QString());
        seen.issueTags << tags;
    };
    hooks.log = [](const QString &) {};
    hooks.handleChangeProfile = [&] { ++seen.changeProfile; };
    hooks.setupClashConfigDebounce = [&] { ++seen.setup; };
    hooks.updateClashConfigDebounce = [&] { ++seen.update; };
    hooks.canHotToggleTun = [&] { return seen.hotToggle; };
    hooks.startLog = [&] { ++seen.startLog; };
    return hooks;
}

// Builds a core log message in the shape the bus delivers, with the level and payload nested under
// "data".
Json logMessage(const char *level, const QString &payload)
{
    return Json{{"type", "log"}, {"data", Json{{"LogLevel", level}, {"Payload", payload.toStdString()}}}};
}

using ClashManagerTest = test::StateFixture;

TEST_F(ClashManagerTest, CoreLogLinesReachFileListAndNotices)
{
    test::VirtualClock clock;
    Seen seen;
    MihomoMessage bus;
    DialFailureWatch watch;
    ClashManager manager(c, recordingHooks(seen), bus, watch);
    manager.start();

    // The six messages each take a different route: noise, a notice, its throttled repeat, a
    // warning, an object without a type, and an unknown level without a payload. The untyped
    // object leaves no trace, hence five lines and five logs.
    bus.add(logMessage("error", QStringLiteral("[TCP] a --> b error: dial HK error: i/o timeout")));
    bus.add(logMessage("error", QStringLiteral("parse rule failed")));
    bus.add(logMessage("error", QStringLiteral("parse rule failed")));
    bus.add(logMessage("warning", QStringLiteral("something odd")));
    bus.add(Json::object());
    bus.add(Json{{"type", "log"}, {"data", Json{{"LogLevel", "verbose"}}}});
    ASSERT_EQ(seen.fileLines.size(), 5);
    ASSERT_EQ(seen.logs.size(), 5);
    // Just one notice: the dial line is noise, the repeat comes within ten seconds, and the
    // warning does not notify.
    EXPECT_EQ(seen.notices, QStringList{QStringLiteral("parse rule failed")});
    // The unknown level "verbose" falls back to `app` and the missing payload to empty text, so
    // the line is kept rather than lost.
    EXPECT_EQ(seen.logs[4].logLevel, models::LogLevel::app);
    EXPECT_EQ(seen.logs[4].payload, QString());
    EXPECT_TRUE(seen.fileLines[3].endsWith(QStringLiteral(" [WARNING] [CORE] something odd")))
        << seen.fileLines[3].toStdString();

    clock.advance(10s);
    bus.add(logMessage("error", QStringLiteral("parse rule failed")));
    EXPECT_EQ(seen.notices.size(), 2);

    bus.removeListener(&manager);
    bus.add(logMessage("error", QStringLiteral("late")));
    // Six is the five logs from before plus the one after the clock moved; the line sent after
    // removal does not arrive.
    EXPECT_EQ(seen.logs.size(), 6);
}

TEST_F(ClashManagerTest, FileLineLevelIsPaddedToSeven)
{
    // INFO is filled up with three spaces to the width of WARNING, which already has seven
    // letters, so the columns line up.
    models::Log info{models::LogLevel::info, QStringLiteral("up"), {}};
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
    EXPECT_EQ(ClashManager::logFileLine(at, info), QStringLiteral("2026-01-02T03:04:05.006 [INFO   ] [CORE] up"));
    info.logLevel = models::LogLevel::warning;
    EXPECT_EQ(ClashManager::logFileLine(at, info), QStringLiteral("2026-01-02T03:04:05.006 [WARNING] [CORE] up"));
}

TEST_F(ClashManagerTest, ABurstOfDialFailuresIsReportedOnceAndFailingSinksDoNotStopTheRest)
{
    test::VirtualClock clock;
    Seen seen;
    MihomoMessage bus;
    DialFailureWatch watch;
    ClashManagerHooks hooks = recordingHooks(seen);
    // The file writer now fails for each line, yet the list and the dial-failure count below must
    // still receive all 30.
    hooks.writeLogFileLine = [](const QString &) { throw std::runtime_error("disk full"); };
    ClashManager manager(c, hooks, bus, watch);
    manager.start();
    for (int i = 0; i < 30; ++i)
        bus.add(logMessage("error", timeoutLine()));
    // The clock stands still, so all lines fall into one window and the 30th sets off the single
    // report.
    ASSERT_EQ(seen.issues.size(), 1);
    EXPECT_EQ(seen.issues.front(), QStringLiteral("core_dial_failures|tcp/proxy/io_timeout×30|tcp/proxy/io_timeout"));
    EXPECT_EQ(seen.issueTags.front().value(QStringLiteral("dial_fail_total")), QStringLiteral("30"));
    EXPECT_EQ(seen.logs.size(), 30);
    EXPECT_TRUE(seen.notices.isEmpty()); // connection-log noise
}

TEST_F(ClashManagerTest, ConfigurationChangesBecomeControllerCalls)
{
    Seen seen;
    MihomoMessage bus;
    DialFailureWatch watch;
    ClashManager manager(c, recordingHooks(seen), bus, watch);
    manager.start();
    // Starting the manager must not replay the present configuration, or each start would trigger
    // calls without any change.
    EXPECT_EQ(seen.changeProfile + seen.setup + seen.update + seen.startLog, 0); // no immediate delivery

    updateConfig([](models::Config &config) { config.currentProfileId = QStringLiteral("p1"); });
    EXPECT_EQ(seen.changeProfile, 1);

    // A changed port needs only an update of the running core, not a new setup.
    updateConfig([](models::Config &config) { config.patchClashConfig.mixedPort = 7899; });
    EXPECT_EQ(seen.update, 1);
    EXPECT_EQ(seen.setup, 0);

    // Without hot toggling, a TUN change goes through a full setup.
    updateConfig([](models::Config &config) { config.patchClashConfig.tun.enable = true; });
    EXPECT_EQ(seen.setup, 1);

    // With hot toggling allowed, the same kind of change becomes an update: that count rises to 2
    // and the setups stay at 1.
    seen.hotToggle = true;
    updateConfig([](models::Config &config) { config.patchClashConfig.tun.enable = false; });
    EXPECT_EQ(seen.setup, 1);
    EXPECT_EQ(seen.update, 2);

    updateConfig([](models::Config &config) { config.appSetting.openLogs = true; });
    updateConfig([](models::Config &config) { config.appSetting.openLogs = false; });
    // The hook runs for both directions, switching logs on and switching them off.
    EXPECT_EQ(seen.startLog, 2);
}

} // namespace
} // namespace vesk
