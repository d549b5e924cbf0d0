#pragma once

#include <sys/types.h>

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
    stopService,
    disableService,
    removeUnit,
    stopHelperOnPort,
    removeFolder,
    makeFolder,
    copySecret,
    writeUnit,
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
    // This program, as the kernel names it.
    std::string helperExe;
    // The client's hand-over copy of the new secret.
    std::string authSource;
    // Test builds only: the port the installed helper listens on.
    std::optional<int> port;
};

// The service installation: stale services and an old service of this name go, the folder is made anew (root only,
// 0700) with the secret in it (0600), and a unit that runs this program with "--auth-file" is written, enabled and
// started. Without systemd it ends after the secret.
std::vector<Step> planService(const Facts &facts);
// The fallback without a service: the same folder and secret, then this program started in console mode.
std::vector<Step> planConsole(const Facts &facts);

// "veskhelperservice.helper" and "OtherHelperService" are stale; the current name never is.
bool isStaleServiceName(const std::string &name);
// The systemd unit that runs the helper.
std::string unitText(const std::string &helperExe, const std::optional<int> &port);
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

// The entries: "--install" and "--install-console", each with "--auth-source <file>". Runs as root only.
int runInstallMode(const std::vector<std::string> &arguments);
bool isInstallMode(const std::vector<std::string> &arguments);

} // namespace vesk::helper::install
