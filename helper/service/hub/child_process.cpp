#include "service/hub/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

std::expected<SpawnedChild, std::string> spawnFromFd(int programFd, const std::string &argv0,
                                                     const std::vector<std::string> &arguments)
{
    UniqueFd stderrRead, stderrWrite, errorRead, errorWrite;
    if (!makePipe(stderrRead, stderrWrite) || !makePipe(errorRead, errorWrite))
        return std::unexpected(errorText(errno));
    std::vector<std::string> storage;
    auto argv = makeArgv(argv0, arguments, storage);

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(errorText(errno));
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
        ::fexecve(programFd, argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] auto written = ::write(errorWrite.get(), &error, sizeof error);
        _exit(127);
    }
    stderrWrite = UniqueFd();
    errorWrite = UniqueFd();
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(errorRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(errorText(childError));
    }
    return SpawnedChild{pid, std::move(stderrRead)};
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

bool childHasEnded(pid_t pid)
{
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    // ECHILD: already reaped elsewhere, so it is gone too; otherwise the supervisor would wait forever.
    return result == pid || (result < 0 && errno == ECHILD);
}

bool waitForChild(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

bool runsFile(pid_t pid, const struct stat &file)
{
    struct stat exe {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    return ::stat(link.c_str(), &exe) == 0 && exe.st_dev == file.st_dev && exe.st_ino == file.st_ino;
}

} // namespace

std::vector<pid_t> killProcessesRunning(int programFd)
{
    std::vector<pid_t> killed;
    struct stat file {};
    if (::fstat(programFd, &file) != 0)
        return killed;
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
        if (runsFile(pid, file) && ::kill(pid, SIGKILL) == 0)
            killed.push_back(pid);
    }
    ::closedir(proc);
    // Give the killed cores a moment to release their ports; a killed process loses its executable link at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const pid_t pid : killed) {
        while (runsFile(pid, file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return killed;
}

} // namespace vesk::helper
