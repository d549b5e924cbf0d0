// The supervisor in-process, on a clock the test moves: restarts and the give-up window do not depend on how fast
// the machine starts a core.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "helper_fixture.h"
#include "service/hub/core_manager.h"
#include "service/windows/helper_state.h"

namespace vesk::helper::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char *kRestarted = "[supervisor] core 异常退出, 已自动重启";
constexpr const char *kGaveUp = "[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)";
constexpr const char *kRestartFailed = "[supervisor] core 重启失败: ";

// Virtual time: a sleep ends only when the test has moved the clock past its end.
class ManualClock final : public SupervisorClock {
public:
    std::chrono::steady_clock::time_point now() override
    {
        std::lock_guard lock(mutex);
        return current;
    }

    void sleepFor(std::chrono::milliseconds duration) override
    {
        std::unique_lock lock(mutex);
        const auto end = current + duration;
        ++sleepsBegun;
        changed.notify_all();
        changed.wait(lock, [&] { return current >= end; });
    }

    void advance(std::chrono::milliseconds duration)
    {
        std::lock_guard lock(mutex);
        current += duration;
        changed.notify_all();
    }

    long sleeps()
    {
        std::lock_guard lock(mutex);
        return sleepsBegun;
    }

    // Waits (event-driven, with a generous cap) until more than `count` sleeps have begun.
    bool waitForSleepsBeyond(long count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return sleepsBegun > count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point current{};
    long sleepsBegun = 0;
};

bool isZombie(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

class SupervisorTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        // The test core is started only on a digest the test gives, and only the hooks let the test move the clock.
        if (IsSkipped() || !VESK_ALLOW_TOKEN_OVERRIDE)
            GTEST_SKIP() << "needs a helper built with VESK_HELPER_TEST_HOOKS and VESK_ALLOW_TOKEN_OVERRIDE";
        core = folder / "VeskCore";
        std::filesystem::copy_file(binDir() / "vesk_test_core", core);
        ::setenv("TOKEN", file_sha256(core.string()).c_str(), 1);
        // No PowerShell here: the metric threads end after their first attempt.
        ::setenv("PATH", folder.c_str(), 1);
        setProcessArguments({"VeskHelperService", "--core-dir", (folder / "coredir").string()});
#if VESK_HELPER_TEST_HOOKS
        setSupervisorClock(clock);
#endif
        std::lock_guard lock(state().logLock);
        state().logBuffer.clear();
    }

    void TearDown() override
    {
        {
            std::lock_guard op(state().opLock);
            stop_core();
        }
        // A supervisor still asleep wakes, sees the new generation and ends.
        clock->advance(1s);
        HelperTest::TearDown();
    }

    std::string start(const std::string &script)
    {
        const auto path = folder / "script.txt";
        writeFile(path, "pidfile " + (folder / "pids").string() + "\n" + script);
        return start_core({core.string(), "", std::vector<std::string>{"-f", path.string()}});
    }

    std::vector<pid_t> pids() const
    {
        return pidsInFile(folder / "pids");
    }

    // Waits until core number `n` (from 1) has exited, then lets one second pass for the supervisor.
    void letCoreExitAndPoll(std::size_t n)
    {
        ASSERT_TRUE(eventually([&] { return pids().size() >= n && isZombie(pids()[n - 1]); }, 30s)) << n;
        clock->advance(1s);
    }

    static long logged(const std::string &line)
    {
        return std::ranges::count(log_entries(), line + "\n");
    }

    // Never destroyed, and kept reachable: a detached supervisor of this test may still look at it afterwards.
    static ManualClock *newClock()
    {
        static auto *clocks = new std::vector<ManualClock *>;
        return clocks->emplace_back(new ManualClock);
    }

    ManualClock *clock = newClock();
    std::filesystem::path core;
};

TEST_F(SupervisorTest, ACrashingCoreIsRestartedThreeTimesThenLeftDown)
{
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_TRUE(clock->waitForSleepsBeyond(0));
    for (std::size_t exit = 1; exit <= 3; ++exit) {
        const long sleeps = clock->sleeps();
        letCoreExitAndPoll(exit);
        ASSERT_TRUE(clock->waitForSleepsBeyond(sleeps)) << "restart " << exit;
        EXPECT_EQ(logged(kRestarted), static_cast<long>(exit));
    }
    letCoreExitAndPoll(4);
    ASSERT_TRUE(eventually([&] { return logged(kGaveUp) == 1; }, 30s));
    EXPECT_EQ(logged(kRestarted), 3);
    {
        std::lock_guard lock(state().coreChildLock);
        EXPECT_FALSE(state().coreChild.has_value());
    }
    // Supervision is over: however much time passes, nothing is started any more.
    const long sleeps = clock->sleeps();
    clock->advance(600s);
    EXPECT_EQ(clock->sleeps(), sleeps);
    EXPECT_EQ(pids().size(), 4u);

    // A new start clears the history and supervises afresh. Each second is let pass only once the supervisor
    // sleeps: one passed while it is still starting a core would be lost to it.
    const long sleepsBeforeRestart = clock->sleeps();
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_TRUE(clock->waitForSleepsBeyond(sleepsBeforeRestart));
    for (std::size_t exit = 5; exit <= 7; ++exit) {
        const long before = clock->sleeps();
        letCoreExitAndPoll(exit);
        ASSERT_TRUE(clock->waitForSleepsBeyond(before)) << "restart " << exit;
    }
    letCoreExitAndPoll(8);
    ASSERT_TRUE(eventually([&] { return logged(kGaveUp) == 2; }, 30s));
    EXPECT_EQ(logged(kRestarted), 6);
}

TEST_F(SupervisorTest, ExitsFurtherApartThanTheWindowAreRestartedWithoutEnd)
{
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_TRUE(clock->waitForSleepsBeyond(0));
    for (std::size_t exit = 1; exit <= 6; ++exit) {
        ASSERT_TRUE(eventually([&] { return pids().size() >= exit && isZombie(pids()[exit - 1]); }, 30s));
        const long sleeps = clock->sleeps();
        // The exit is noticed a minute after the previous restart: the window of 60 s has passed.
        clock->advance(60s);
        ASSERT_TRUE(clock->waitForSleepsBeyond(sleeps)) << "restart " << exit;
    }
    EXPECT_EQ(logged(kRestarted), 6);
    EXPECT_EQ(logged(kGaveUp), 0);
}

TEST_F(SupervisorTest, TheCopyIsCheckedAgainBeforeARestart)
{
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_TRUE(clock->waitForSleepsBeyond(0));
    // Only root can do this: replace the copy under the running core with a different file.
    const auto copy = folder / "coredir" / "core";
    const auto replacement = folder / "coredir" / "replacement";
    std::filesystem::copy_file(copy, replacement);
    std::ofstream(replacement, std::ios::app) << "tampered";
    std::filesystem::rename(replacement, copy);
    const std::string failed = kRestartFailed + digest_mismatch_text(file_sha256(copy.string()), file_sha256(core));
    letCoreExitAndPoll(1);
    ASSERT_TRUE(eventually([&] { return logged(failed) == 1; }, 30s));
    EXPECT_EQ(pids().size(), 1u);

    // A copy that others could write is not started either, whatever its content.
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_EQ(::chmod(copy.c_str(), 0520), 0);
    letCoreExitAndPoll(2);
    ASSERT_TRUE(eventually(
        [&] {
            return logged(kRestartFailed + std::string("the core copy ") + copy.string() +
                          " is writable by group or others") == 1;
        },
        30s));
    EXPECT_EQ(pids().size(), 2u);
}

TEST_F(SupervisorTest, AStoppedCoreIsNotRestarted)
{
    ASSERT_EQ(start("exit 1\n"), "");
    ASSERT_TRUE(clock->waitForSleepsBeyond(0));
    // The core has ended but the supervisor has not looked yet: the stop takes a new generation, so it starts nothing.
    ASSERT_TRUE(eventually([&] { return !pids().empty() && isZombie(pids()[0]); }, 30s));
    {
        std::lock_guard op(state().opLock);
        stop_core();
    }
    clock->advance(1s);
    clock->advance(10s);
    EXPECT_EQ(logged(kRestarted), 0);
    EXPECT_EQ(pids().size(), 1u);
}

} // namespace
} // namespace vesk::helper::testing
