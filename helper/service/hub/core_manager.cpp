#include "service/hub/core_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "service/hub/api_auth.h"
#include "service/hub/text_util.h"

namespace vesk::helper {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLogCapacity = 100;
constexpr int kMetricAttempts = 10;
constexpr int kRestartLimit = 3;
// A core that SIGKILL cannot end (stuck in the kernel) must not hold every later start and stop hostage.
constexpr auto kStopWaitLimit = 5s;

constexpr const char *kGaveUpText = "[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)";
constexpr const char *kRestartedText = "[supervisor] core 异常退出, 已自动重启";
constexpr const char *kRestartFailedText = "[supervisor] core 重启失败: ";

void endChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    if (!waitForChild(pid, kStopWaitLimit)) {
        push_log("[supervisor] core (pid " + std::to_string(pid) + ") 未在 5s 内结束, 不再等待");
        // Reap it whenever it finally goes, without holding anybody up.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

std::string outputText(const std::string &bytes)
{
    return std::string(trimWhitespace(decodeUtf8Lossy(bytes)));
}

} // namespace

void push_log(const std::string &text)
{
    auto &s = state();
    std::lock_guard lock(s.logLock);
    if (s.logBuffer.size() >= kLogCapacity)
        s.logBuffer.pop_front();
    s.logBuffer.push_back(text + "\n");
}

std::vector<std::string> log_entries()
{
    auto &s = state();
    std::lock_guard lock(s.logLock);
    return {s.logBuffer.begin(), s.logBuffer.end()};
}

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
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

std::string file_sha256(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() ? fd_sha256(fd.get()) : std::string();
}

std::string digest_mismatch_text(const std::string &actual, const std::string &expected)
{
    return "The SHA256 hash of the program requesting execution is: " + actual +
           ". The helper program only allows execution of applications with the SHA256 hash: " + expected + ".";
}

std::expected<VerifiedCore, std::string> open_verified_core(const std::string &path)
{
    VerifiedCore core{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), {}};
    if (core.fd.valid())
        core.digest = fd_sha256(core.fd.get());
    const std::string expected = expected_core_sha256();
    // An unreadable file has no digest; it must never match an empty expected value.
    if (core.digest.empty() || core.digest != expected)
        return std::unexpected(digest_mismatch_text(core.digest, expected));
    return core;
}

std::expected<CoreProcess, std::string> spawn_core(const StartParams &params, const VerifiedCore &core)
{
    auto child = spawnFromFd(core.fd.get(), params.path, params.args.value_or(std::vector<std::string>{}));
    if (!child)
        return std::unexpected(child.error());
    std::thread(pump_core_stderr, std::move(child->stderrRead)).detach();
    std::thread(apply_tun_metric).detach();
    return CoreProcess{child->pid, false};
}

std::string start_core(const StartParams &params)
{
    auto &s = state();
    std::lock_guard op(s.opLock);
    const auto args = params.args ? *params.args : std::vector<std::string>{params.arg};
    if (auto valid = validate_core_args(args); !valid)
        return "invalid args: " + valid.error();
    auto core = open_verified_core(params.path);
    if (!core)
        return core.error();
    stop_core();
    if (std::filesystem::path(params.path).has_filename())
        killProcessesRunning(core->fd.get());
    {
        std::lock_guard lock(s.restartHistoryLock);
        s.restartHistory.clear();
    }
    auto child = spawn_core(params, *core);
    if (!child) {
        push_log(child.error());
        return child.error();
    }
    {
        std::lock_guard lock(s.lastParamsLock);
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

std::string stop_core()
{
    auto &s = state();
    ++s.generation;
    std::lock_guard lock(s.coreChildLock);
    auto child = std::exchange(s.coreChild, std::nullopt);
    if (child && !child->ended)
        endChild(child->pid);
    return {};
}

void shutdown_core()
{
    std::lock_guard op(state().opLock);
    stop_core();
}

void supervise_core(std::uint64_t generation)
{
    auto &s = state();
    for (;;) {
        std::this_thread::sleep_for(scaledDuration(1s));
        if (s.generation != generation)
            return;
        {
            std::lock_guard lock(s.coreChildLock);
            if (s.generation != generation || !s.coreChild)
                return;
            if (!s.coreChild->ended) {
                if (!childHasEnded(s.coreChild->pid))
                    continue;
                s.coreChild->ended = true;
            }
        }
        bool gaveUp = false;
        {
            std::lock_guard lock(s.restartHistoryLock);
            const auto now = std::chrono::steady_clock::now();
            const auto window = scaledDuration(60s);
            while (!s.restartHistory.empty() && now - s.restartHistory.front() >= window)
                s.restartHistory.pop_front();
            if (s.restartHistory.size() >= kRestartLimit)
                gaveUp = true;
            else
                s.restartHistory.push_back(now);
        }
        if (gaveUp) {
            push_log(kGaveUpText);
            std::lock_guard lock(s.coreChildLock);
            if (s.generation == generation)
                s.coreChild.reset();
            return;
        }
        std::optional<StartParams> params;
        {
            std::lock_guard lock(s.lastParamsLock);
            params = s.lastParams;
        }
        if (!params)
            return;
        // The file is checked again before every restart: it may have been replaced since the start.
        auto core = open_verified_core(params->path);
        if (!core) {
            push_log(kRestartFailedText + core.error());
            return;
        }
        auto child = spawn_core(*params, *core);
        if (!child) {
            push_log(kRestartFailedText + child.error());
            return;
        }
        std::lock_guard lock(s.coreChildLock);
        if (s.generation != generation) {
            endChild(child->pid);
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
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while (logging && (end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.ends_with('\r'))
                line.pop_back();
            if (!isValidUtf8(line)) {
                logging = false;
                pending.clear();
                break;
            }
            push_log(line);
        }
    }
    if (logging && !pending.empty() && isValidUtf8(pending))
        push_log(pending);
}

const std::string &tun_metric_script()
{
    static const std::string script =
        "\n"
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
        "}\n";
    return script;
}

std::vector<std::string> tun_metric_arguments()
{
    return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", tun_metric_script()};
}

void apply_tun_metric()
{
    for (int attempt = 1; attempt <= kMetricAttempts; ++attempt) {
        std::this_thread::sleep_for(scaledDuration(500ms));
        const auto run = runCaptured("powershell", tun_metric_arguments());
        if (!run) {
            push_log("[tun-metric] PowerShell spawn error: " + run.error());
            return;
        }
        if (run->exitCode == 0) {
            push_log("[tun-metric] attempt " + std::to_string(attempt) + " ok: " + outputText(run->standardOutput));
            return;
        }
        if (attempt == kMetricAttempts) {
            push_log("[tun-metric] gave up after 10 attempts: stdout=" + outputText(run->standardOutput) +
                     " stderr=" + outputText(run->standardError));
        }
    }
}

} // namespace vesk::helper
