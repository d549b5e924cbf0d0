#include "core/core_output_sink.h"
#include "core/desktop_core_launcher.h"
#include "core/desktop_mihomo_process.h"
#include "core/launch_block.h"
#include "core/mihomo_controller.h"
#include "live_core.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vesk::DesktopMihomoProcess;
using vesk::MihomoState;
using vesk::test::driveLive;
using vesk::test::StubCore;
using vesk::test::VirtualClock;
using OJson = nlohmann::ordered_json;

namespace {

// Starts cores through DesktopMihomoProcess in a temporary home folder; collects the forwarded output.
class DirectStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The launcher is handed its controller address before the core starts, as the client does, so the
        // stand-in gets a fixed port here rather than reporting one it chose.
        core.setControllerPort(StubCore::freePort());
        // The sink is shared by the whole program and this function holds the fixture's address,
        // so it must not outlive the test. An entry reads like "stderr|err 1".
        vesk::coreOutputSink() = [this](const QString &stream, const QString &line) {
            forwarded.append(stream + u'|' + line);
        };
    }
    void TearDown() override
    {
        // Dropped before the fixture goes away; a later line of output would otherwise be appended
        // to a list that no longer exists.
        vesk::coreOutputSink() = {};
        // Only these two states can still have a core to end. After a failed start the state is
        // crashed, and a test that stopped the core itself leaves it stopped.
        if (process.state() == MihomoState::running || process.state() == MihomoState::starting) {
            runStop();
        }
    }

    // A controller client for a port where nothing listens: the core never counts as ready.
    static std::shared_ptr<vesk::MihomoController> deadController()
    {
        return std::make_shared<vesk::MihomoController>(QStringLiteral("127.0.0.1"), StubCore::freePort(), QString());
    }
    std::shared_ptr<vesk::MihomoController> stubController()
    {
        return std::make_shared<vesk::MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(),
                                                        core.secret());
    }

    // Returns what the start itself returned. The configuration is whatever the test last wrote,
    // so writing it comes first. The step is how far the virtual clock moves at a time: a 20 s
    // time-out takes 2,000 steps of 10 ms but 200 steps of 100 ms.
    bool runStart(const QString &corePath, std::shared_ptr<vesk::MihomoController> controller,
                  std::chrono::milliseconds step = 10ms)
    {
        return driveLive(process.start(corePath, core.configPath(), std::move(controller), core.homeDir()), clock,
                         step);
    }
    // Waits for a stop by wrapping it in a small coroutine that raises a flag, and drives the
    // clock until the flag is up.
    void runStop()
    {
        bool done = false;
        // The process and the flag are passed as parameters, not captured: the lambda is a
        // temporary that is gone after this statement, while parameters live in the coroutine's
        // own frame.
        auto stopping = [](DesktopMihomoProcess &p, bool &end) -> vesk::Task<void> {
            co_await p.stop();
            end = true;
        }(process, done);
        vesk::test::driveLiveUntil(clock, [&done] { return done; });
    }

    VirtualClock clock;
    StubCore core;
    DesktopMihomoProcess process;
    // Declared last and therefore destroyed first, even before the process. That is one more
    // reason why TearDown has to clear the sink.
    QStringList forwarded;
};

// Builds an array of numbered lines starting at 1, so "out " with 50 gives "out 1" to "out 50".
// The numbers let a test tell which lines were kept and in what order.
OJson numberedLines(const QString &prefix, int count)
{
    OJson lines = OJson::array();
    for (int i = 1; i <= count; ++i) {
        lines.push_back((prefix + QString::number(i)).toStdString());
    }
    return lines;
}

} // namespace

TEST_F(DirectStart, StandInCoreStartsRunsAndStops)
{
    core.writeConfig(core.baseConfig());
    // Attached before the start, or the change to starting would be missed.
    QSignalSpy states(&process, &DesktopMihomoProcess::stateChanged);
    ASSERT_TRUE(runStart(StubCore::executablePath(), stubController()))
        << process.lastError().value_or("").toStdString();
    EXPECT_EQ(process.state(), MihomoState::running);
    EXPECT_FALSE(process.lastError());
    EXPECT_EQ(core.get(QStringLiteral("/version")).status, 200);
    runStop();
    EXPECT_EQ(process.state(), MihomoState::stopped);
    // Status 0 means that no HTTP answer came at all. The state alone would not prove that the
    // process has ended.
    EXPECT_EQ(core.get(QStringLiteral("/version"), 300).status, 0) << "the core process was not ended";
    QList<MihomoState> seen;
    for (const auto &args : states) {
        seen.append(args.at(0).value<MihomoState>());
    }
    // The whole list is compared, so a repeated or skipped state fails as well.
    EXPECT_EQ(seen, (QList<MihomoState>{MihomoState::starting, MihomoState::running, MihomoState::stopping,
                                        MihomoState::stopped}));
}

TEST_F(DirectStart, ConfigurationTheCoreRejectsFailsTheCheckRunWithTheCoresOwnText)
{
    // Valid YAML with a node type that the core does not know, so the check run refuses it and the
    // controller passed along is never needed.
    core.writeConfigText("proxies: [ {name: a, type: nonsense-kind} ]\n");
    EXPECT_FALSE(runStart(StubCore::executablePath(), stubController()));
    EXPECT_EQ(process.state(), MihomoState::crashed);
    // The core writes its verdict to standard output when standard error stays empty.
    const QString reason = process.lastError().value_or(QString());
    EXPECT_TRUE(reason.contains(QStringLiteral("level=error"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("nonsense-kind"))) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(QStringLiteral("test failed"))) << reason.toStdString();
    // No core was started: a start that got that far always leaves its diagnostics.
    EXPECT_FALSE(process.diagnostics());
}

TEST_F(DirectStart, MissingExecutableCarriesTheOsErrorMarker)
{
    // The configuration is valid, which leaves the path as the only cause of the failure.
    core.writeConfig(core.baseConfig());
    EXPECT_FALSE(runStart(core.homeDir() + QStringLiteral("/absent/VeskCore"), stubController()));
    const QString reason = process.lastError().value_or(QString());
    // Error 2 is the system's "no such file". The number travels inside the text: the next check
    // reads it back out of the reason and maps it to a class.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("配置校验执行失败 [os_error=2]: "))) << reason.toStdString();
    EXPECT_EQ(vesk::launchOsErrorClass(vesk::launchOsErrorOf(reason)), QStringLiteral("core_file_missing"));
}

TEST_F(DirectStart, HangingCheckRunIsKilledAfterTwentySeconds)
{
    const QString pidFile = core.homeDir() + QStringLiteral("/check.pid");
    // The shell writes its own process id and then replaces itself with sleep. Since exec keeps
    // the id, the file names the very process that must be killed. The second script, for the real
    // start, is not reached.
    const QString script = vesk::test::writeScriptCore(
        core.homeDir(), QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile), QStringLiteral("exit 0"));
    core.writeConfig(core.baseConfig());
    bool done = false;
    // Starts as true, so that the later check for false proves that the start really returned
    // false.
    bool result = true;
    // The strings are taken by value so that the coroutine holds its own copies across its waits;
    // the process and the two results are references to what the test reads.
    auto starting = [](DesktopMihomoProcess &p, QString corePath, QString config, QString home, bool &out,
                       bool &end) -> vesk::Task<void> {
        out = co_await p.start(corePath, config, deadController(), home);
        end = true;
    }(process, script, core.configPath(), core.homeDir(), result, done);
    // Not yet at 19.9 s of virtual time, whatever the real time spent.
    vesk::test::driveLiveUntil(clock, [&] { return QFile::exists(pidFile) && QFile(pidFile).size() > 0; });
    // Takes off the time already spent, so the clock then reads exactly 19,900 ms. If the wait
    // above used 200 ms, this moves it by 19,700.
    clock.advance(19'900ms - std::chrono::milliseconds(clock.monotonicMs()));
    // Gives anything that became due a chance to run; without it an early time-out could go
    // unnoticed by the next check.
    vesk::test::drainEvents();
    EXPECT_FALSE(done);
    vesk::test::driveLiveUntil(
        clock, [&done] { return done; }, 50ms);
    EXPECT_FALSE(result);
    const QString reason = process.lastError().value_or(QString());
    EXPECT_TRUE(reason.contains(QStringLiteral("超时"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("20s"))) << reason.toStdString();
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    // The entry under /proc disappears only once the process has ended and its parent has
    // collected it.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.readAll().trimmed()))))
        << "the check process is still running";
}

TEST_F(DirectStart, ListenErrorFailsAtOnceAndKillsTheCore)
{
    // Holds a port chosen by the system until the test ends, so the core cannot bind it.
    QTcpServer occupied;
    ASSERT_TRUE(occupied.listen(QHostAddress::LocalHost, 0));
    OJson config = core.baseConfig();
    config["external-controller"] = "127.0.0.1:" + std::to_string(occupied.serverPort());
    core.writeConfig(config);
    const qint64 before = clock.monotonicMs();
    // The controller client points at another port, where nothing listens. Aimed at the occupied
    // one, its probes would connect and the last probe error would not be a refused connection.
    EXPECT_FALSE(runStart(StubCore::executablePath(), deadController()));
    // The bound lies below the 20 s time-out, so passing it shows that the core's output line
    // ended the start.
    EXPECT_LT(clock.monotonicMs() - before, 15'000) << "waited for the time-out instead";
    const QString reason = process.lastError().value_or(QString());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("内核控制面监听失败: "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("External controller listen error"))) << reason.toStdString();
    const auto tags = process.diagnostics().value().toTags();
    // The diagnostics describe the moment of failure, when the core had printed its error but was
    // still running.
    EXPECT_EQ(tags.value(QStringLiteral("core_exit_code")), QStringLiteral("alive"));
    EXPECT_EQ(tags.value(QStringLiteral("core_alive_at_failure")), QStringLiteral("true"));
    EXPECT_EQ(tags.value(QStringLiteral("core_last_probe_error")), QStringLiteral("connection_refused"));
}

// A core whose mixed port another program holds says so before its controller answers: the start fails with that
// line, however the answer and the output happen to be read, and no core is left running.
TEST_F(DirectStart, AMixedPortHeldElsewhereFailsTheStart)
{
    QTcpServer occupied;
    ASSERT_TRUE(occupied.listen(QHostAddress::LocalHost, 0));
    OJson config = core.baseConfig();
    // Only the proxy port is taken. The controller keeps its own free port, so probes may well
    // succeed although the start has to fail.
    config["mixed-port"] = occupied.serverPort();
    core.writeConfig(config);
    EXPECT_FALSE(runStart(StubCore::executablePath(), stubController()));
    EXPECT_EQ(process.state(), MihomoState::crashed);
    const QString reason = process.lastError().value_or(QString());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("内核代理端口监听失败: "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::number(occupied.serverPort()))) << reason.toStdString();
    EXPECT_EQ(core.get(QStringLiteral("/version"), 300).status, 0) << "the core process was not ended";
}

TEST_F(DirectStart, SilentCoreGivesTheTimeOutReason)
{
    // The check run succeeds at once; the start then sleeps without printing a line or opening a
    // port.
    const QString script =
        vesk::test::writeScriptCore(core.homeDir(), QStringLiteral("exit 0"), QStringLiteral("exec sleep 600"));
    core.writeConfig(core.baseConfig());
    // Larger steps, because the whole 20 s has to pass on the virtual clock.
    EXPECT_FALSE(runStart(script, deadController(), 100ms));
    EXPECT_EQ(process.lastError().value_or(QString()), QStringLiteral("内核 20s 内控制面未就绪(内核无任何输出)"));
    const auto tags = process.diagnostics().value().toTags();
    // A core that printed nothing gets a word here instead of a number.
    EXPECT_EQ(tags.value(QStringLiteral("core_ms_to_first_output")), QStringLiteral("never"));
    EXPECT_EQ(tags.value(QStringLiteral("core_exit_code")), QStringLiteral("alive"));
    EXPECT_GE(tags.value(QStringLiteral("core_ms_elapsed")).toLongLong(), 20'000);
    EXPECT_GT(tags.value(QStringLiteral("core_probe_attempts")).toInt(), 1);
}

TEST_F(DirectStart, EarlyExitReportsCodeAndTheLastFortyLinesOfEachStream)
{
    core.writeConfig(core.baseConfig());
    // Fifty lines on standard output, then an exit with code 1 and one line on standard error:
    // more than the 40 kept for the first stream, fewer for the second.
    core.writeStartScript(OJson{{"startupOutput", OJson{{"stdout", numberedLines(QStringLiteral("out "), 50)}}},
                                {"crash", OJson{{"afterMs", 0}, {"code", 1}, {"stderr", "fatal: boom"}}}});
    EXPECT_FALSE(runStart(StubCore::executablePath(), deadController()));
    const QString reason = process.lastError().value_or(QString());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("内核异常退出(code=1)\n"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("\nout 50\n"))) << reason.toStdString();
    // Of 50 lines the last 40 begin at "out 11", so "out 10" is the newest one that must be gone.
    // The reason puts standard output before standard error, hence the check of its ending.
    EXPECT_FALSE(reason.contains(QStringLiteral("\nout 10\n")));
    EXPECT_TRUE(reason.endsWith(QStringLiteral("\nfatal: boom")));
    const auto tags = process.diagnostics().value().toTags();
    EXPECT_EQ(tags.value(QStringLiteral("core_alive_at_failure")), QStringLiteral("false"));
    EXPECT_EQ(tags.value(QStringLiteral("core_exit_code")), QStringLiteral("1"));
}

TEST_F(DirectStart, AtMostThreeHundredLinesReachTheLogThenOneMarker)
{
    core.writeConfig(core.baseConfig());
    core.writeStartScript(OJson{{"startupOutput", OJson{{"stderr", numberedLines(QStringLiteral("err "), 350)}}}});
    ASSERT_TRUE(runStart(StubCore::executablePath(), stubController()));
    vesk::test::driveLiveUntil(clock, [this] { return forwarded.size() >= 301; });
    vesk::test::driveLiveUntil(clock, [] { return true; });
    QTest::qWait(50);
    vesk::test::drainEvents();
    ASSERT_EQ(forwarded.size(), 301);
    // The core's own start-up lines on standard output count too, and may come before or between these.
    const QStringList lines = forwarded.mid(0, 300);
    int errorLines = 0;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("stderr|"))) {
            ++errorLines;
            // Comparing with the running count demands "err 1", "err 2" and so on without a gap,
            // however lines of the other stream are mixed in.
            EXPECT_EQ(line, QStringLiteral("stderr|err %1").arg(errorLines));
        }
    }
    // Leaves room for up to ten lines of standard output among the first 300.
    EXPECT_GE(errorLines, 290);
    EXPECT_TRUE(forwarded.at(300).endsWith(QStringLiteral("|…(内核输出超过 300 行,后续不再落盘)")));
}

TEST(ControllerListenError, MatchesTheCoresLineInAnyCase)
{
    // The cases fix the pattern: the line comes back trimmed but in its own case, one word such as
    // "tls" may stand before "listen error", and two words no longer match. An ordinary listening
    // line gives nothing.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("  level=error msg=\"External controller listen error: bind\"  "),
         QStringLiteral("level=error msg=\"External controller listen error: bind\"")},
        {QStringLiteral("external controller tls LISTEN ERROR x"),
         QStringLiteral("external controller tls LISTEN ERROR x")},
        {QStringLiteral("External controller two words listen error"), std::nullopt},
        {QStringLiteral("RESTful API listening at: 127.0.0.1:9090"), std::nullopt},
    };
    for (const auto &[line, expected] : cases) {
        EXPECT_EQ(DesktopMihomoProcess::controllerListenError(line), expected) << line.toStdString();
    }
}
