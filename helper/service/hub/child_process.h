#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vesk::helper {

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release();

private:
    int fd = -1;
};

// A child started with its standard error on a new pipe. Every signal and wait goes through `pidfd`, which names
// this very process: once it has been reaped (by us or by anyone else) its number may belong to another process.
struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd stderrRead;
};

// Starts the program behind `programFd` (the very file that was opened and checked) with `arguments`, its standard
// error on a new pipe, standard input and output shared with the helper. The error is the operating system's text.
std::expected<SpawnedChild, std::string> spawnFromFd(int programFd, const std::string &argv0,
                                                     const std::vector<std::string> &arguments);

struct CapturedRun {
    int exitCode = -1; // -1 when the program ended by a signal
    std::string standardOutput;
    std::string standardError;
};

// Runs `program` (looked up in PATH) to completion with both output streams captured and no input.
std::expected<CapturedRun, std::string> runCaptured(const std::string &program,
                                                    const std::vector<std::string> &arguments);

// Non-blocking check; true once the child has ended (and has been reaped here), or was reaped elsewhere. Other
// errors count as "still running".
bool childHasEnded(int pidfd);

// Sends SIGKILL to the process behind `pidfd`, then waits up to `limit` for it to end, reaping it when it is our
// child; false when it is still there afterwards.
bool killAndWait(int pidfd, std::chrono::milliseconds limit);

// Ends every process other than this one whose executable is the file behind `programFd` (none when negative) or lies
// at `programPath` (also when that file has been replaced since the process started), and, when `owner` is given,
// whose real and effective user are both `owner`; returns their ids. Each process is pinned by a pidfd before it is
// looked at, so a number reused meanwhile is never signalled.
std::vector<pid_t> killProcessesRunning(int programFd, const std::string &programPath = {},
                                        std::optional<uid_t> owner = std::nullopt);

} // namespace vesk::helper
