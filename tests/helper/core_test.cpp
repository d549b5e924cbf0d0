// Starting, stopping and supervising the stand-in core through the real helper program.
#include "helper_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "service/hub/core_manager.h"

namespace vesk::helper::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char *kRestarted = "[supervisor] core 异常退出, 已自动重启";
constexpr const char *kGaveUp = "[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)";

class HelperCoreTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        // Without the override the helper starts only the core whose digest is built in, never the test core.
        if (!VESK_ALLOW_TOKEN_OVERRIDE)
            GTEST_SKIP() << "needs a helper built with VESK_ALLOW_TOKEN_OVERRIDE=ON";
    }
    static long count(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::ranges::count(lines, line);
    }
    static bool contains(const std::vector<std::string> &lines, const std::string &line) { return count(lines, line); }
};

pid_t spawnDirectly(const std::filesystem::path &program, const std::filesystem::path &script)
{
    pid_t pid = -1;
    std::string path = program.string(), flag = "-f", file = script.string();
    char *argv[] = {path.data(), flag.data(), file.data(), nullptr};
    ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

TEST_F(HelperCoreTest, StartRunsTheCoreAndStopEndsIt)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto script = helper.coreScript("run.txt", "stderr hello\nstderr-hex 776f726c640d0a\n");
    const auto started = helper.startCore({"-d", folder.string(), "-f", script.string()});
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.body, "");
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), "world"); }));
    EXPECT_TRUE(contains(helper.logLines(), "hello"));
    const auto pids = pidsInFile(folder / "pids");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(processAlive(pids[0]));

    const auto stopped = helper.post("/stop");
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body, "");
    EXPECT_FALSE(processAlive(pids[0]));
    // Stopping again with nothing running is just as quiet.
    EXPECT_EQ(helper.post("/stop").body, "");
}

TEST_F(HelperCoreTest, AnEmptyArgumentListStartsTheCoreBare)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    EXPECT_EQ(helper.startCore({}).body, "");
    EXPECT_EQ(helper.startCore({"-d", ""}).body, "");
    EXPECT_EQ(helper.post("/stop").status, 200);
}

TEST_F(HelperCoreTest, OnlyTheExpectedProgramIsStarted)
{
    HelperProcess helper(folder);
    const std::string upper = [&] {
        std::string text = helper.coreDigest();
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }();
    ASSERT_TRUE(helper.start({.environment = {{"TOKEN", upper}}}));
    EXPECT_EQ(helper.get("/ping").body, upper);
    EXPECT_EQ(helper.startCore({}).body, digest_mismatch_text(helper.coreDigest(), upper));

    const std::string missing = (folder / "missing").string();
    const auto reply = helper.post("/start", R"({"path":")" + missing + R"(","args":[]})").body;
    EXPECT_EQ(reply, digest_mismatch_text("", upper));
    EXPECT_FALSE(std::filesystem::exists(folder / "pids"));
    // Refusals are answered, not logged.
    EXPECT_EQ(helper.get("/logs").body, "");
}

TEST_F(HelperCoreTest, AProgramThatCannotBeStartedIsReportedAndLogged)
{
    const auto data = folder / "not-a-program";
    writeFile(data, "just data");
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"TOKEN", file_sha256(data.string())}}}));
    const auto reply = helper.post("/start", R"({"path":")" + data.string() + R"(","args":[]})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Permission denied");
    EXPECT_EQ(helper.logLines(), std::vector<std::string>{"Permission denied"});
}

TEST_F(HelperCoreTest, ASecondStartReplacesTheFirstAndEndsStrayCopiesOfTheSameFile)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto script = helper.coreScript("run.txt", "");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    const pid_t first = pidsInFile(folder / "pids")[0];

    // A stray started by someone else from the same file, and a process of an identical file elsewhere.
    const pid_t stray = spawnDirectly(helper.corePath(), script);
    const auto otherFolder = folder / "other";
    std::filesystem::create_directories(otherFolder);
    std::filesystem::copy_file(helper.corePath(), otherFolder / "VeskCore");
    const auto otherScript = otherFolder / "run.txt";
    writeFile(otherScript, "touch " + (otherFolder / "up").string() + "\n");
    const pid_t other = spawnDirectly(otherFolder / "VeskCore", otherScript);
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 2; }));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(otherFolder / "up"); }));

    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    EXPECT_FALSE(processAlive(first));
    int status = 0;
    EXPECT_EQ(::waitpid(stray, &status, 0), stray);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(processAlive(other));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 3; }));
    EXPECT_TRUE(processAlive(pidsInFile(folder / "pids")[2]));
}

TEST_F(HelperCoreTest, ACrashingCoreIsRestartedThreeTimesThenLeftDown)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}}));
    const auto script = helper.coreScript("crash.txt", "exit 1\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), kGaveUp); }));
    const auto lines = helper.logLines();
    EXPECT_EQ(count(lines, kRestarted), 3);
    EXPECT_EQ(count(lines, kGaveUp), 1);
    // Ten more polls of the supervisor: nothing is started any more.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pidsInFile(folder / "pids").size(), 4u);

    // A new start clears the history and supervises afresh.
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return count(helper.logLines(), kGaveUp) == 2; }));
    EXPECT_EQ(pidsInFile(folder / "pids").size(), 8u);
}

TEST_F(HelperCoreTest, TheSupervisorChecksTheFileAgainBeforeARestart)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}}));
    const auto script = helper.coreScript("short.txt", "sleep 150\nexit 1\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    // Replace the file under the running core with a different one.
    const auto replacement = folder / "replacement";
    std::filesystem::copy_file(helper.corePath(), replacement);
    std::ofstream(replacement, std::ios::app) << "tampered";
    const std::string tamperedDigest = file_sha256(replacement.string());
    std::filesystem::rename(replacement, helper.corePath());
    const std::string failed =
        "[supervisor] core 重启失败: " + digest_mismatch_text(tamperedDigest, helper.coreDigest());
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), failed); }));
    EXPECT_EQ(pidsInFile(folder / "pids").size(), 1u);
}

TEST_F(HelperCoreTest, ExitsFurtherApartThanTheWindowAreRestartedWithoutEnd)
{
    HelperProcess helper(folder);
    // A window of 30 ms against a core that lives 60 ms: a fourth restart proves the limit never applies.
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "2000"}}}));
    const auto script = helper.coreScript("slow.txt", "sleep 60\nexit 1\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    // Generous limit: on a loaded machine every start of the sanitizer-built core is slow.
    const bool restartedFourTimes =
        eventually([&] { return count(helper.logLines(), kRestarted) >= 4; }, std::chrono::seconds(30));
    std::string log;
    for (const auto &line : helper.logLines())
        log += line + "\n";
    ASSERT_TRUE(restartedFourTimes) << log;
    EXPECT_FALSE(contains(helper.logLines(), kGaveUp)) << log;
    EXPECT_EQ(helper.post("/stop").body, "");
    const auto pids = pidsInFile(folder / "pids");
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(pidsInFile(folder / "pids").size(), pids.size()) << "no restart after /stop";
}

TEST_F(HelperCoreTest, LogsAreFramedAndKeepTheNewestHundred)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("abc.txt", "stderr a\nstderr b\nstderr c\n").string()}).body,
              "");
    ASSERT_TRUE(eventually([&] { return helper.get("/logs").body.ends_with("c\n"); }));
    EXPECT_EQ(helper.get("/logs").body, "a\n\nb\n\nc\n");

    std::string lines;
    for (int i = 1; i <= 101; ++i)
        lines += "stderr line " + std::to_string(i) + "\n";
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("many.txt", lines).string()}).body, "");
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), "line 101"); }));
    const auto entries = helper.logLines();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "line 2");
    EXPECT_EQ(entries.back(), "line 101");
}

TEST_F(HelperCoreTest, ALineThatIsNotUtf8EndsLoggingButNotTheCore)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // 200 KB after the bad line: far more than a pipe holds, so a reader that stopped draining would block the core.
    const auto script = helper.coreScript("bad.txt", "stderr first\nstderr-hex 66ff0a\nstderr after\nstderr-fill 2000\n"
                                                     "touch " +
                                                         (folder / "survived").string() + "\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder / "survived"); }));
    const auto entries = helper.logLines();
    EXPECT_EQ(entries, std::vector<std::string>{"first"});
    EXPECT_TRUE(processAlive(pidsInFile(folder / "pids")[0]));
}

TEST_F(HelperCoreTest, TheMetricScriptIsRunUntilItSucceeds)
{
    HelperProcess helper(folder);
    const auto calls = folder / "calls";
    const auto received = folder / "received";
    // Fails twice ("no adapter yet"), then succeeds; records its arguments, NUL-separated.
    const std::string fake = "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + received.string() + "\necho x >> " +
                             calls.string() + "\nif [ $(wc -l < " + calls.string() +
                             ") -lt 3 ]; then echo 'no wintun adapter yet'; exit 1; fi\n"
                             "printf '  metric=1 set on tun0 (ifIndex=7)\\r\\n'\n";
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}, .powershellScript = fake}));
    ASSERT_EQ(helper.startCore({}).body, "");
    ASSERT_TRUE(eventually(
        [&] { return contains(helper.logLines(), "[tun-metric] attempt 3 ok: metric=1 set on tun0 (ifIndex=7)"); }));
    std::string expected;
    for (const auto &arg : tun_metric_arguments())
        expected += arg + '\0';
    EXPECT_EQ(readFile(received), expected);
}

TEST_F(HelperCoreTest, TheMetricThreadGivesUpAfterTenAttempts)
{
    HelperProcess helper(folder);
    const std::string fake = "#!/bin/sh\necho x >> " + (folder / "calls").string() +
                             "\necho 'no wintun adapter yet'\necho ' oops ' >&2\nexit 1\n";
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}, .powershellScript = fake}));
    ASSERT_EQ(helper.startCore({}).body, "");
    const std::string gaveUp = "[tun-metric] gave up after 10 attempts: stdout=no wintun adapter yet stderr=oops";
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), gaveUp); }));
    EXPECT_EQ(std::ranges::count(readFile(folder / "calls"), '\n'), 10);
    EXPECT_EQ(helper.logLines().size(), 1u);
}

TEST_F(HelperCoreTest, AMissingPowerShellIsLoggedOnce)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}, {"PATH", "/nonexistent"}}}));
    ASSERT_EQ(helper.startCore({}).body, "");
    ASSERT_TRUE(eventually([&] { return !helper.logLines().empty(); }));
    EXPECT_EQ(helper.logLines(),
              std::vector<std::string>{"[tun-metric] PowerShell spawn error: No such file or directory"});
}

TEST_F(HelperCoreTest, TheCoreGetsNoDescriptorsBesidesItsStandardStreams)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // The helper was handed an open descriptor 9 (see the fixture); a descriptor the core inherited would outlive
    // the helper, and a socket among them would keep its port and clients hanging.
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "").string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    std::vector<std::string> descriptors;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pidsInFile(folder / "pids")[0]) + "/fd"))
        descriptors.push_back(entry.path().filename().string());
    std::ranges::sort(descriptors);
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(HelperCoreTest, StopFromTheServiceManagerEndsCoreAndHelper)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"INVOCATION_ID", "0123456789abcdef"}}}));
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "").string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    const pid_t core = pidsInFile(folder / "pids")[0];
    const auto status = helper.signalAndWait(SIGTERM);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(processAlive(core));
}

} // namespace
} // namespace vesk::helper::testing
