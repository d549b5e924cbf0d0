#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::helper::install {

// The helper's service: the client's URL scheme followed by "HelperService".
inline constexpr const char *kServiceName = "veskHelperService";
// Fixed, never taken from the environment or the caller: root's folder for the helper's secret (and core copy).
inline constexpr const char *kHelperFolder = "/var/lib/veskHelperService";
inline constexpr const char *kSecretFileName = "helper.auth";
inline constexpr const char *kUnitFolder = "/etc/systemd/system";
// The file name every build of the helper carries; only processes running such a file are ever stopped.
inline constexpr const char *kHelperFileName = "VeskHelperService";
// The installed helper: a copy in root's folder, the only program the unit and the console fallback start. The
// program the client hands over lies in a folder its user owns and could be replaced at any time.
std::string installedHelperPath();
// Larger files are not taken for the helper's copy (the real program is a few megabytes).
inline constexpr std::uint64_t kMaxHelperBytes = 64ull * 1024 * 1024;

// Exit codes of the install modes, read by the client.
inline constexpr int kInstalled = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
// The folder and the secret are in place, but there is no running systemd to hold the service.
inline constexpr int kNoServiceManager = 3;
// Another program listens on the helper's port; nothing was stopped or changed.
inline constexpr int kPortConflict = 4;
inline constexpr int kNotRoot = 5;

enum class StepKind {
    // Preparation: nothing that runs is touched, and a failure here leaves the installed helper as it was.
    prepareFolder,
    stageSecret,
    stageHelper,
    stageUnit,
    // The change itself, once everything is staged and checked.
    stopService,
    disableService,
    removeUnit,
    stopHelperOnPort,
    commitStaged,
    reloadSystemd,
    enableService,
    startService,
    startConsole,
};

// One step of an installation: what it does and the names or paths it acts on.
struct Step {
    StepKind kind;
    std::vector<std::string> args;
    bool operator==(const Step &) const = default;
};

// What the installation found on the machine and was given.
struct Facts {
    // Other helper services that hold the port, in the order found.
    std::vector<std::string> staleServices;
    // A unit of the current service name exists.
    bool servicePresent = false;
    bool systemdRunning = false;
    // This program, as the kernel names it: the source of the installed copy.
    std::string helperExe;
    // The client's hand-over copy of the new secret.
    std::string authSource;
    // Test builds only: the port the installed helper listens on.
    std::optional<int> port;
};

// The service installation. First, with nothing stopped: root's folder (0700) is made or kept, and the secret
// (0600), a verified copy of this program and the unit that runs that copy with "--auth-file" are written beside
// their places. Only then do stale services, an old service of this name and our helper on the port go, the staged
// files take their places, and the service is enabled and started. Without systemd it ends after the copies.
std::vector<Step> planService(const Facts &facts);
// The fallback without a service: the same folder, secret and copy, then the copy started in console mode.
std::vector<Step> planConsole(const Facts &facts);

// "veskhelperservice.helper" and "OtherHelperService" are stale; the current name never is.
bool isStaleServiceName(const std::string &name);
// The systemd unit that runs the helper at `helperExe`: always root's copy, whose path is fixed. systemd refuses a
// command whose path holds a quote or a backslash, however it is written, so a unit could never name every folder a
// client may be installed in.
std::string unitText(const std::string &helperExe, const std::optional<int> &port);
// One word of an ExecStart line: quoted, with backslash escapes for '"', '\' and bytes that are not printable
// ASCII, "%" doubled, and "$" doubled only in arguments (systemd expands variables there, never in the command).
std::string execWord(const std::string &text, bool command);
// The helper's command line in the unit and in console mode.
std::vector<std::string> helperArguments(const std::string &helperExe, const std::optional<int> &port);

// A process that listens on a TCP port of the loopback or any address.
struct Listener {
    pid_t pid = -1;
    std::string exe;
    // Its systemd unit without ".service"; empty when it runs outside one.
    std::string unit;
};
// Read from /proc (procRoot in tests): /proc/net/tcp for the listening sockets, the processes' fd links for who
// holds them.
std::vector<Listener> listenersOnPort(int port, const std::string &procRoot = "/proc");
// A process counts as this product's helper when its executable's file name is the helper's.
bool isOwnHelper(const std::string &exe);

// Copies the client's hand-over secret into `target`, owned by root and 0600, through a temporary file. The source
// is the caller's: a link, anything but a small regular file, or content other than 64 lower-case hex digits is
// refused, so that no other file can be copied this way.
bool copySecretFile(const std::string &source, const std::string &target);
// The secret in the caller's hand-over file, read under the same rules; none when it is not one.
std::optional<std::string> readSecretFile(const std::string &source);
// Copies the program behind `source` (a regular file of at most kMaxHelperBytes) to the staged file of `path`
// (stagedFileName), root's and `mode`, and reads the copy back: true only when it holds exactly the bytes that were
// read. Committing it to `path` is the caller's.
bool copyVerified(const std::string &source, const std::string &path, mode_t mode);

// The entries: "--install" and "--install-console", each with "--auth-source <file>". Runs as root only.
int runInstallMode(const std::vector<std::string> &arguments);
bool isInstallMode(const std::vector<std::string> &arguments);

} // namespace vesk::helper::install
