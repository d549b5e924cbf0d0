#include "service/hub/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

extern char **environ;

namespace vesk::helper {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd >= 0)
        ::close(fd);
}

int UniqueFd::release()
{
    const int value = fd;
    fd = -1;
    return value;
}

namespace {

// Debian 12's <sys/pidfd.h> lacks C linkage for C++, so the two calls go through syscall().
int pidfd_open(pid_t pid, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
}

int pidfd_send_signal(int pidfd, int signal, siginfo_t *info, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, info, flags));
}

std::string errorText(int error)
{
    return std::strerror(error);
}

std::vector<char *> makeArgv(const std::string &argv0, const std::vector<std::string> &arguments,
                             std::vector<std::string> &storage)
{
    storage.clear();
    storage.push_back(argv0);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

bool makePipe(UniqueFd &readEnd, UniqueFd &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    return true;
}

} // namespace

namespace {

// One attempt; the error is the errno of the failed step.
std::expected<SpawnedChild, int> spawnOnce(int programFd, std::vector<char *> &argv)
{
    UniqueFd stderrRead, stderrWrite, errorRead, errorWrite;
    if (!makePipe(stderrRead, stderrWrite) || !makePipe(errorRead, errorWrite))
        return std::unexpected(errno);

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(errno);
    if (pid == 0) {
        // Only async-signal-safe calls from here on: other threads of the helper may hold locks.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (::dup2(stderrWrite.get(), STDERR_FILENO) < 0)
            _exit(127);
        // Listening and client sockets of the helper must not live on in the core.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The helper runs as root with the service manager's umask, and the core writes its configuration, cache and
        // logs under the user's folders: those are for the user alone.
        ::umask(077);
        ::fexecve(programFd, argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] auto written = ::write(errorWrite.get(), &error, sizeof error);
        _exit(127);
    }
    // Not reaped yet, so the number still names our child.
    UniqueFd pidfd(pidfd_open(pid, 0));
    const int pidfdError = errno;
    stderrWrite = UniqueFd();
    errorWrite = UniqueFd();
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(errorRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got > 0 || !pidfd.valid()) {
        if (got <= 0) {
            ::kill(pid, SIGKILL);
            childError = pidfdError;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(childError);
    }
    return SpawnedChild{pid, std::move(pidfd), std::move(stderrRead)};
}

} // namespace

std::expected<SpawnedChild, std::string> spawnFromFd(int programFd, const std::string &argv0,
                                                     const std::vector<std::string> &arguments)
{
    std::vector<std::string> storage;
    auto argv = makeArgv(argv0, arguments, storage);
    // A file that was just written is busy for as long as any process still holds a writing descriptor to it, and a
    // child that another thread forks in that moment inherits one until it execs; that passes quickly.
    constexpr int kBusyAttempts = 50;
    for (int attempt = 1;; ++attempt) {
        auto child = spawnOnce(programFd, argv);
        if (child)
            return std::move(*child);
        if (child.error() != ETXTBSY || attempt == kBusyAttempts)
            return std::unexpected(errorText(child.error()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::expected<CapturedRun, std::string> runCaptured(const std::string &program,
                                                    const std::vector<std::string> &arguments)
{
    UniqueFd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite))
        return std::unexpected(errorText(errno));
    std::vector<std::string> storage;
    auto argv = makeArgv(program, arguments, storage);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(errorText(error));
    outWrite = UniqueFd();
    errWrite = UniqueFd();

    CapturedRun run;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string *sinks[2] = {&run.standardOutput, &run.standardError};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(errorText(errno));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool childHasEnded(int pidfd)
{
    siginfo_t info{};
    // WNOHANG leaves si_pid at 0 while the child runs. ECHILD: reaped elsewhere, so it is gone too; otherwise the
    // supervisor would wait forever.
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0)
        return info.si_pid != 0;
    return errno == ECHILD;
}

namespace {

// Waits until the process behind `pidfd` has ended (the pidfd becomes readable), then reaps it if it is our child.
bool waitForEnd(int pidfd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd p{pidfd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0)
            break;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
    return true;
}

bool runsFile(pid_t pid, const std::optional<struct stat> &file, const std::string &path)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    struct stat exe {};
    if (file && ::stat(link.c_str(), &exe) == 0 && exe.st_dev == file->st_dev && exe.st_ino == file->st_ino)
        return true;
    if (path.empty())
        return false;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return false;
    const std::string_view name(target, static_cast<std::size_t>(length));
    // The kernel marks an executable that was replaced or removed since the start.
    return name == path || name == path + " (deleted)";
}

// True when the process's real and effective user (the first two fields of "Uid:") are both `owner`.
bool ownedBy(pid_t pid, uid_t owner)
{
    const UniqueFd status(::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC));
    if (!status.valid())
        return false;
    std::string text(4096, '\0');
    const ssize_t n = ::read(status.get(), text.data(), text.size());
    if (n <= 0)
        return false;
    text.resize(static_cast<std::size_t>(n));
    const auto line = text.find("\nUid:");
    if (line == std::string::npos)
        return false;
    unsigned long real = 0, effective = 0;
    if (std::sscanf(text.c_str() + line + 5, "%lu %lu", &real, &effective) != 2)
        return false;
    return real == owner && effective == owner;
}

} // namespace

bool killAndWait(int pidfd, std::chrono::milliseconds limit)
{
    if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return false;
    return waitForEnd(pidfd, std::chrono::steady_clock::now() + limit);
}

std::vector<pid_t> killProcessesRunning(int programFd, const std::string &programPath, std::optional<uid_t> owner)
{
    std::vector<pid_t> killed;
    std::vector<UniqueFd> pinned;
    std::optional<struct stat> file;
    if (programFd >= 0) {
        struct stat info {};
        if (::fstat(programFd, &info) != 0)
            return killed;
        file = info;
    }
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return killed;
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(proc)) {
        const std::string_view name(entry->d_name);
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0 || pid == self)
            continue;
        // Pinned first: if the number is reused after this, the pidfd still names the process that was looked at,
        // and a signal to it is lost rather than hitting the newcomer.
        UniqueFd pidfd(pidfd_open(pid, 0));
        if (!pidfd.valid() || !runsFile(pid, file, programPath) || (owner && !ownedBy(pid, *owner)))
            continue;
        if (pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) == 0) {
            killed.push_back(pid);
            pinned.push_back(std::move(pidfd));
        }
    }
    ::closedir(proc);
    // Give the killed cores a moment to release their ports: a pidfd turns readable once its process has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const auto &pidfd : pinned) {
        pollfd p{pidfd.get(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        while (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) < 0 && errno == EINTR) {
        }
    }
    return killed;
}

} // namespace vesk::helper
