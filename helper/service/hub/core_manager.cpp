/*
 * Keeps one verified copy of the core program running and restarts it after a crash. A start
 * copies the requested file into a root-only folder, compares the copy's SHA-256 with the expected
 * value and executes the very descriptor that was hashed. Only then does the old core give way,
 * and a detached supervisor thread takes over the new one. The threads share state(): opLock
 * covers a whole start or shutdown, while narrower locks guard the child, the last parameters, the
 * restart history and the log. Each stop and start raises a generation number, by which an older
 * supervisor learns that its core is no longer its concern.
 */
#include "service/hub/core_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "service/hub/api_auth.h"
#include "service/hub/text_util.h"

namespace vesk::helper {

namespace {

constexpr std::string_view kMismatchStart = "The SHA256 hash of the program requesting execution is: ";

using namespace std::chrono_literals;

// Counted in push_log entries, not bytes, so a single long line takes one place.
constexpr std::size_t kLogCapacity = 100;
constexpr int kMetricAttempts = 10;
constexpr int kRestartLimit = 3;
// A core that SIGKILL cannot end (stuck in the kernel) must not hold every later start and stop hostage.
constexpr auto kStopWaitLimit = 5s;

constexpr const char *kGaveUpText = "[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)";
constexpr const char *kRestartedText = "[supervisor] core 异常退出, 已自动重启";
constexpr const char *kRestartFailedText = "[supervisor] core 重启失败: ";

// Callers may hold coreChildLock here, so whoever else needs that lock can wait for up to
// kStopWaitLimit.
void endChild(const CoreProcess &child)
{
    if (killAndWait(child.pidfd->get(), kStopWaitLimit))
        return;
    push_log("[supervisor] core (pid " + std::to_string(child.pid) + ") 未在 5s 内结束, 不再等待");
    // Reap it whenever it finally goes, without holding anybody up.
    std::thread([pidfd = child.pidfd] {
        // The lambda holds its own share of the pidfd, so the descriptor stays open after the
        // caller's CoreProcess is gone.
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd->get()), &info, WEXITED) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string systemError(int error)
{
    return std::strerror(error);
}

// Only root may be able to change what is in the folder or the copy.
std::optional<std::string> rootOnlyProblem(const struct stat &info)
{
    // The returned words complete a sentence that the caller begins with the folder or file name.
    // Reading by others is allowed: mode 0755 passes, while 0775 is refused because the group
    // write bit is set.
    if (info.st_uid != 0)
        return "is not owned by root";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "is writable by group or others";
    return std::nullopt;
}

// Lies in the same folder as the final copy, so that renameat can put it in place in one step.
constexpr const char *kTemporaryCopyName = ".core.partial";

std::string copyFailure(const std::string &folder, int error)
{
    return "cannot copy the core into " + folder + ": " + systemError(error);
}

// Reads all of `source` into `target`; the errno of a failed write, -1 when the source cannot be read whole or is too
// large, 0 on success.
int copyContent(int source, int target)
{
    // The two kinds of failure stay apart because stage_core answers them differently: -1 blames
    // the requested file, a positive errno blames the helper's folder.
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            return 0;
        total += static_cast<std::uint64_t>(n);
        // The file may have grown since it was measured.
        if (total > kMaxCoreBytes)
            return -1;
        // A write may take less than it was given. If 40000 of 65536 bytes are accepted, the next
        // round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

// Opens `name` in the core folder and checks that it is a root-only regular file, then hashes it through the
// descriptor that will be started.
std::expected<VerifiedCore, StartRefusal> openVerified(int folder, const std::string &folderPath,
                                                       const std::string &name, const std::string &path)
{
    const auto failed = [](std::string text) { return std::unexpected(StartRefusal{std::move(text), true}); };
    // `name` is what gets opened, `path` is only recorded and shown in messages; stage_core passes
    // a temporary name with the final path. O_NOFOLLOW makes a symbolic link at `name` fail to
    // open.
    VerifiedCore core{UniqueFd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)), {}, path};
    struct stat info {};
    if (!core.fd.valid() || ::fstat(core.fd.get(), &info) != 0)
        return failed(copyFailure(folderPath, errno));
    if (!S_ISREG(info.st_mode))
        return failed("the core copy " + path + " is not a regular file");
    if (const auto problem = rootOnlyProblem(info))
        return failed("the core copy " + path + " " + *problem);
    // Hashing and the later start use the same open file, so exchanging the name in between cannot
    // change what is run.
    core.digest = fd_sha256(core.fd.get());
    const std::string expected = expected_core_sha256();
    // An unreadable file has no digest; it must never match an empty expected value.
    if (core.digest.empty() || core.digest != expected)
        return std::unexpected(StartRefusal{digest_mismatch_text(core.digest, expected), false});
    return core;
}

std::string outputText(const std::string &bytes)
{
    return std::string(trimWhitespace(decodeUtf8Lossy(bytes)));
}

} // namespace

// Takes logLock itself and is called with opLock or coreChildLock held, so nothing in here may
// take either of those. The 101st entry pushes out the oldest.
void push_log(const std::string &text)
{
    auto &s = state();
    std::lock_guard lock(s.logLock);
    if (s.logBuffer.size() >= kLogCapacity)
        s.logBuffer.pop_front();
    s.logBuffer.push_back(text + "\n");
}

// Returns a copy, so the caller can work through the entries without holding up the threads that
// log.
std::vector<std::string> log_entries()
{
    auto &s = state();
    std::lock_guard lock(s.logLock);
    return {s.logBuffer.begin(), s.logBuffer.end()};
}

// Arguments must come in pairs of flag and value. {"-d", "x", "-f", "y"} passes, {"-d"} lacks its
// value, and {"-d", "-f"} is refused because a value may not begin with a dash. An empty list
// passes, and a flag may be repeated.
std::expected<void, std::string> validate_core_args(const std::vector<std::string> &args)
{
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string &flag = args[i];
        if (flag != "-d" && flag != "-f")
            return std::unexpected("disallowed arg: " + flag);
        if (i + 1 >= args.size() || args[i + 1].starts_with("-"))
            return std::unexpected("flag " + flag + " missing value");
    }
    return {};
}

// Returns an empty string on failure, which callers must not take for a digest. Reading with pread
// from offset 0 neither depends on the descriptor's position nor moves it.
std::string fd_sha256(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    unsigned char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    // Each byte gives two lower-case digits, high half first: 0xAF becomes "af". SHA-256 has 32
    // bytes, hence 64 characters. openVerified compares the text exactly, so the expected value
    // has to be lower-case too.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

// A file that cannot be opened gives the same empty string as one that cannot be read.
std::string file_sha256(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() ? fd_sha256(fd.get()) : std::string();
}

std::string digest_mismatch_text(const std::string &actual, const std::string &expected)
{
    return std::string(kMismatchStart) + actual +
           ". The helper program only allows execution of applications with the SHA256 hash: " + expected + ".";
}

// The returned descriptor stands for the folder from here on: callers reach its files with openat,
// renameat and unlinkat, so replacing the folder's name later does not redirect them.
std::expected<UniqueFd, std::string> open_core_folder(const std::string &folder)
{
    const auto refused = [&](const std::string &why) { return std::unexpected("core folder " + folder + " " + why); };
    // An existing folder is no failure, but mode 0700 applies only to a new one; an old one has to
    // pass the checks below as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refused("cannot be created: " + systemError(errno));
    struct stat link {};
    // Examining the name first allows a precise message. What decides is the fstat further down,
    // which looks at the folder actually opened.
    if (::lstat(folder.c_str(), &link) != 0)
        return refused("cannot be examined: " + systemError(errno));
    if (S_ISLNK(link.st_mode))
        return refused("is a symbolic link");
    if (!S_ISDIR(link.st_mode))
        return refused("is not a folder");
    // O_NOFOLLOW again: the name may have been replaced by a link since it was looked at.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Linux reports a symbolic link as ENOTDIR when O_DIRECTORY is given along with
        // O_NOFOLLOW, so both codes are read as a link.
        if (errno == ELOOP || errno == ENOTDIR)
            return refused("is a symbolic link");
        return refused("cannot be opened: " + systemError(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return refused("cannot be examined: " + systemError(errno));
    if (const auto problem = rootOnlyProblem(info))
        return refused(*problem);
    return fd;
}

// Verifies the copy rather than the original, so changes to the requested file after copying have
// no effect. On success the copy still bears its temporary name, and start_core must rename it; on
// failure the running core has not been touched.
std::expected<StagedCore, StartRefusal> stage_core(const std::string &requested)
{
    const std::string expected = expected_core_sha256();
    // One answer for a file that is missing, irregular, too large or unreadable: a mismatch with
    // an empty digest, counted as the caller's mistake.
    const auto unreadable = std::unexpected(StartRefusal{digest_mismatch_text("", expected), false});
    const auto failed = [](std::string text) { return std::unexpected(StartRefusal{std::move(text), true}); };
    // No symbolic link, and O_NONBLOCK so that a FIFO at the path cannot stall the start; only regular files count.
    UniqueFd original(::open(requested.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!original.valid() || ::fstat(original.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxCoreBytes)
        return unreadable;

    const std::string folderPath = coreFolder();
    auto folder = open_core_folder(folderPath);
    if (!folder)
        return failed(folder.error());
    // Only starts write here, one at a time under the operation lock, so a leftover is ours from an earlier failure.
    ::unlinkat(folder->get(), kTemporaryCopyName, 0);
    const auto discard = [&] { ::unlinkat(folder->get(), kTemporaryCopyName, 0); };
    {
        // The inner block closes this writing descriptor before the copy is run; Linux refuses to
        // execute a file that is open for writing (ETXTBSY).
        const UniqueFd target(
            ::openat(folder->get(), kTemporaryCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (!target.valid())
            return failed(copyFailure(folderPath, errno));
        const int copied = copyContent(original.get(), target.get());
        if (copied != 0) {
            discard();
            if (copied < 0)
                return unreadable;
            return failed(copyFailure(folderPath, copied));
        }
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file. fchmod sets the exact mode, whatever the umask took from 0700.
        if (::fchmod(target.get(), 0500) != 0 || ::fsync(target.get()) != 0) {
            // Saved first, because the unlinkat in discard may overwrite errno.
            const int error = errno;
            discard();
            return failed(copyFailure(folderPath, error));
        }
    }
    // Opened under the temporary name but recorded under the final one, since start_core renames
    // before it spawns. The descriptor stays with the file through the rename.
    auto core = openVerified(folder->get(), folderPath, kTemporaryCopyName, folderPath + "/" + kCoreCopyName);
    if (!core) {
        discard();
        return std::unexpected(core.error());
    }
    return StagedCore{std::move(*core), std::move(*folder), kTemporaryCopyName};
}

// Used for restarts, where no requested file is involved: the copy already in place is opened and
// hashed anew.
std::expected<VerifiedCore, std::string> open_core_copy()
{
    const std::string folderPath = coreFolder();
    auto folder = open_core_folder(folderPath);
    if (!folder)
        return std::unexpected(folder.error());
    auto core = openVerified(folder->get(), folderPath, kCoreCopyName, folderPath + "/" + kCoreCopyName);
    if (!core)
        return std::unexpected(core.error().text);
    return std::move(*core);
}

std::expected<CoreProcess, std::string> spawn_core(const StartParams &params, const VerifiedCore &core)
{
    // An absent list cannot come from start_core, whose argument check refuses such a start. The
    // recorded path becomes argv[0].
    auto child = spawnFromFd(core.fd.get(), core.path, params.args.value_or(std::vector<std::string>{}));
    if (!child)
        return std::unexpected(child.error());
    // The thread owns the reading end and finishes at end of file, when the last writing end has
    // been closed.
    std::thread(pump_core_stderr, std::move(child->stderrRead)).detach();
    // Restarts pass through here as well, so each new core gets its own round of metric attempts.
    std::thread(apply_tun_metric).detach();
    // Copies of CoreProcess share one pidfd, which closes with the last of them; UniqueFd itself
    // cannot be copied.
    return CoreProcess{child->pid, std::make_shared<const UniqueFd>(std::move(child->pidfd)), false};
}

// Returns an empty string on success, otherwise the text for the caller. Staging comes before
// stopping, so a refused file leaves the old core running; a failure after stop_core leaves none.
std::string start_core(const StartParams &params)
{
    auto &s = state();
    std::lock_guard op(s.opLock);
    // Without a list, the single `arg` becomes a list of one, which cannot pass the check: a lone
    // flag lacks its value and anything else is disallowed.
    const auto args = params.args ? *params.args : std::vector<std::string>{params.arg};
    if (auto valid = validate_core_args(args); !valid)
        return "invalid args: " + valid.error();
    auto staged = stage_core(params.path);
    if (!staged) {
        // A program that is not the core is the caller's mistake and is only answered; a folder or copy that fails
        // is the helper's and is logged as well.
        if (staged.error().helperFault)
            push_log(staged.error().text);
        return staged.error().text;
    }
    // Also raises the generation, so the old core's supervisor does not restart it while the new
    // copy is put in place.
    stop_core();
    // Strays: cores of this or an earlier helper that still run a copy from the core folder. A core started from the
    // requested file belongs to whoever started it (the client ends its own).
    end_stray_cores(staged->core.path);
    {
        // A requested start gets the full allowance of automatic restarts again.
        std::lock_guard lock(s.restartHistoryLock);
        s.restartHistory.clear();
    }
    // The rename replaces the previous copy in one step, and syncing the folder makes that last
    // through a crash. If only the sync fails, the temporary name is already gone and the unlinkat
    // below finds nothing.
    if (::renameat(staged->folder.get(), staged->temporaryName.c_str(), staged->folder.get(), kCoreCopyName) != 0 ||
        ::fsync(staged->folder.get()) != 0) {
        const std::string error = copyFailure(coreFolder(), errno);
        ::unlinkat(staged->folder.get(), staged->temporaryName.c_str(), 0);
        push_log(error);
        return error;
    }
    auto child = spawn_core(params, staged->core);
    if (!child) {
        push_log(child.error());
        return child.error();
    }
    {
        std::lock_guard lock(s.lastParamsLock);
        // Must be stored before the supervisor starts, because it gives up when it finds no
        // parameters to restart with.
        s.lastParams = params;
    }
    {
        std::lock_guard lock(s.coreChildLock);
        s.coreChild = *child;
    }
    const std::uint64_t generation = ++s.generation;
    std::thread(supervise_core, generation).detach();
    return {};
}

std::vector<pid_t> end_stray_cores(const std::string &copyPath)
{
    // With -1 no file is compared, only the path, which also matches a running copy that has since
    // been replaced. The user condition limits this to processes of the helper's own effective
    // user.
    return killProcessesRunning(-1, copyPath, ::geteuid());
}

// Does not take opLock itself; start_core and shutdown_core hold it around the call. The result is
// always empty.
std::string stop_core()
{
    auto &s = state();
    // Raised before the lock is taken. A supervisor in the middle of a restart has then either
    // stored its new child, which is ended below, or sees the new number under the lock and ends
    // that child itself.
    ++s.generation;
    std::lock_guard lock(s.coreChildLock);
    auto child = std::exchange(s.coreChild, std::nullopt);
    // A child marked ended has been reaped already, so there is nothing left to signal or wait
    // for.
    if (child && !child->ended)
        endChild(*child);
    return {};
}

void shutdown_core()
{
    // Waits for a start in progress, so that no core is spawned after the stop by a start that was
    // already halfway through.
    std::lock_guard op(state().opLock);
    stop_core();
}

// Runs on one thread per successful start_core and carries on through automatic restarts, which
// keep the generation. It returns once the generation changes, the restarts are used up or a
// restart fails.
void supervise_core(std::uint64_t generation)
{
    auto &s = state();
    for (;;) {
        supervisorClock().sleepFor(1s);
        if (s.generation != generation)
            return;
        {
            std::lock_guard lock(s.coreChildLock);
            // Asked again under the lock, since a stop may have come between the check above and
            // here.
            if (s.generation != generation || !s.coreChild)
                return;
            if (!s.coreChild->ended) {
                if (!childHasEnded(s.coreChild->pidfd->get()))
                    continue;
                s.coreChild->ended = true;
            }
        }
        bool gaveUp = false;
        {
            std::lock_guard lock(s.restartHistoryLock);
            const auto now = supervisorClock().now();
            const auto window = scaledDuration(60s);
            // Taking the window as 60 s, with restarts at 0, 20 and 40 s: a crash at 50 s finds
            // three entries and gives up, while one at 61 s drops the first, finds two and
            // restarts.
            while (!s.restartHistory.empty() && now - s.restartHistory.front() >= window)
                s.restartHistory.pop_front();
            if (s.restartHistory.size() >= kRestartLimit)
                gaveUp = true;
            else
                s.restartHistory.push_back(now);
        }
        if (gaveUp) {
            // Forgotten before it is told: whoever reads the line finds no core left.
            {
                std::lock_guard lock(s.coreChildLock);
                // A newer start may have stored its own core by now, and that one must not be
                // forgotten.
                if (s.generation == generation)
                    s.coreChild.reset();
            }
            push_log(kGaveUpText);
            return;
        }
        std::optional<StartParams> params;
        {
            std::lock_guard lock(s.lastParamsLock);
            params = s.lastParams;
        }
        if (!params)
            return;
        // The copy is checked again before every restart, although only root can change it.
        auto core = open_core_copy();
        if (!core) {
            push_log(kRestartFailedText + core.error());
            return;
        }
        // Spawned without coreChildLock, so a stop or a new start can slip in meanwhile; the
        // generation check below catches that.
        auto child = spawn_core(*params, *core);
        if (!child) {
            push_log(kRestartFailedText + child.error());
            return;
        }
        std::lock_guard lock(s.coreChildLock);
        if (s.generation != generation) {
            // This child was never stored in the state, so no stop could find it; it has to be
            // ended here.
            endChild(*child);
            return;
        }
        s.coreChild = *child;
        push_log(kRestartedText);
    }
}

void pump_core_stderr(UniqueFd stream)
{
    std::string pending;
    bool logging = true;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        // After a line that is not UTF-8 nothing more is logged, but the pipe is still drained so that the core
        // never dies of a closed pipe.
        if (!logging)
            continue;
        // A read can end anywhere in a line. "ab\ncd" logs "ab" and keeps "cd"; a following "e\n"
        // then completes "cde".
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while (logging && (end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.ends_with('\r'))
                line.pop_back();
            // Checked by whole line rather than by read, because a character of several bytes may
            // be split between two reads.
            if (!isValidUtf8(line)) {
                logging = false;
                pending.clear();
                break;
            }
            push_log(line);
        }
    }
    // The last line may lack its newline when the core ends.
    if (logging && !pending.empty() && isValidUtf8(pending))
        push_log(pending);
}

// The script's `exit 1`, given while no Wintun adapter is found, is what makes apply_tun_metric
// try again. Windows prefers interfaces with a lower metric, hence the 1.
const std::string &tun_metric_script()
{
    // Never destroyed: metric threads are detached and may still read it while the process ends.
    static const std::string *script =
        new std::string("\n"
                        "$wintunAdapters = Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object {\n"
                        "  $_.InterfaceDescription -match 'Wintun' -or $_.DriverFileName -match "
                        "'wintun\\.sys'\n"
                        "}\n"
                        "if ($wintunAdapters) {\n"
                        "  $wintunAdapters | ForEach-Object {\n"
                        "    Set-NetIPInterface -InterfaceIndex $_.ifIndex -InterfaceMetric 1 "
                        "-AutomaticMetric Disabled -ErrorAction SilentlyContinue\n"
                        "    Write-Output \"metric=1 set on $($_.Name) (ifIndex=$($_.ifIndex))\"\n"
                        "  }\n"
                        "} else {\n"
                        "  Write-Output \"no wintun adapter yet\"\n"
                        "  exit 1\n"
                        "}\n");
    return *script;
}

std::vector<std::string> tun_metric_arguments()
{
    // The script travels as a single argument with no shell in between, so its quotes and line
    // breaks need no escaping.
    return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", tun_metric_script()};
}

void apply_tun_metric()
{
    // Sleeps before each attempt, the first included, to give the core time to create its adapter.
    // Unscaled, ten attempts add up to 5 s of sleep besides the running time of the scripts.
    for (int attempt = 1; attempt <= kMetricAttempts; ++attempt) {
        std::this_thread::sleep_for(scaledDuration(500ms));
        const auto run = runCaptured("powershell", tun_metric_arguments());
        // Failure to start PowerShell ends the attempts at once; only a script that ran and
        // returned non-zero is tried again.
        if (!run) {
            push_log("[tun-metric] PowerShell spawn error: " + run.error());
            return;
        }
        if (run->exitCode == 0) {
            push_log("[tun-metric] attempt " + std::to_string(attempt) + " ok: " + outputText(run->standardOutput));
            return;
        }
        // Just the last failure is logged, with its output; attempts 1 to 9 fail without a line.
        if (attempt == kMetricAttempts) {
            push_log("[tun-metric] gave up after 10 attempts: stdout=" + outputText(run->standardOutput) +
                     " stderr=" + outputText(run->standardError));
        }
    }
}

} // namespace vesk::helper
