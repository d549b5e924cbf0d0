// Signalling and reaping cores, in-process: a core is only ever reached through its pidfd.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "helper_fixture.h"
#include "service/hub/child_process.h"
#include "service/hub/core_manager.h"
#include "service/windows/helper_state.h"

namespace vesk::helper::testing {
namespace {

SpawnedChild spawnSleeper()
{
    const UniqueFd program(::open("/bin/sleep", O_RDONLY | O_CLOEXEC));
    auto child = spawnFromFd(program.get(), "sleep", {"60"});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

// Starts a process that gets exactly `pid`, by setting the namespace's last handed-out id just below it; none when
// the system does not let us or another process took the number first.
std::optional<pid_t> forkWithPid(pid_t pid)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            last << pid - 1;
            if (!last.flush())
                return std::nullopt;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            _exit(0);
        }
        if (child == pid)
            return child;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return std::nullopt;
}

TEST(HelperProcesses, ACoreReapedElsewhereCountsAsEnded)
{
    auto child = spawnSleeper();
    EXPECT_FALSE(childHasEnded(child.pidfd.get()));
    ::kill(child.pid, SIGKILL);
    ASSERT_EQ(::waitpid(child.pid, nullptr, 0), child.pid);
    EXPECT_TRUE(childHasEnded(child.pidfd.get()));
    EXPECT_TRUE(killAndWait(child.pidfd.get(), std::chrono::seconds(1)));
}

TEST(HelperProcesses, StoppingACoreWhoseNumberWasReusedLeavesTheNewcomerAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to choose the next process id";
    auto child = spawnSleeper();
    const pid_t pid = child.pid;
    auto &s = state();
    {
        std::lock_guard lock(s.coreChildLock);
        s.coreChild = CoreProcess{pid, std::make_shared<const UniqueFd>(std::move(child.pidfd)), false};
    }
    // Someone else reaps the core, and an unrelated process is given its number.
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const auto newcomer = forkWithPid(pid);
    if (!newcomer)
        GTEST_SKIP() << "could not hand the number " << pid << " to a new process";

    EXPECT_EQ(stop_core(), "");
    int status = 0;
    EXPECT_EQ(::waitpid(*newcomer, &status, WNOHANG), 0) << "the newcomer must still run";
    ::kill(*newcomer, SIGKILL);
    ::waitpid(*newcomer, nullptr, 0);
}

} // namespace
} // namespace vesk::helper::testing
