#pragma once

#include "core/helper_service_client.h"
#include "enum/enum.h"
#include "platform/tool_runner.h"
#include "runtime/task.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

struct HelperInstallerOptions {
    // The helper program beside the client.
    QString helperPath;
    QString serviceName;
    // Test builds of the helper only: the port the installed helper listens on.
    std::optional<int> port;
    // Already root (as in CI): the installer runs without pkexec.
    bool runningAsRoot = false;
    std::function<void(const QString &line)> log;
};

// The service manager's answer about the helper's service.
struct ScQuery {
    int state = 0;
    int win32ExitCode = 0;
    bool operator==(const ScQuery &) const = default;
};

// What the Windows installation's one elevated command line is built from.
struct WindowsInstallInputs {
    QStringList staleServices;
    bool servicePresent = false;
    QString serviceName;
    QString helperFolder;
    QString handOverPath;
    QString helperExe;
};

// Installs the helper when TUN needs it: a fresh secret, handed over to the elevated installer (the helper program
// in its install mode, through pkexec unless already root), which sets up the service; without a service manager,
// or when that fails, the helper started elevated in console mode. Success is judged only by the helper answering
// with the new secret afterwards.
class HelperInstaller {
public:
    static constexpr int kServicePolls = 24;
    static constexpr std::chrono::milliseconds kPollPause{500};
    static constexpr std::chrono::milliseconds kServiceHelperBudget{4000};
    static constexpr std::chrono::milliseconds kConsoleHelperBudget{6000};
    // Exit codes of the helper's install modes.
    static constexpr int kNoServiceManager = 3;
    static constexpr int kPortConflict = 4;

    HelperInstaller(HelperServiceClient &client, HelperInstallerOptions options,
                    platform::ToolRunner &runner = platform::ToolRunner::instance());

    Task<models::WindowsHelperServiceStatus> checkService();
    Task<bool> checkIsAdmin();
    Task<models::AuthorizeCode> authorizeCore();
    Task<bool> registerService(QString handOverPath);
    Task<bool> waitForServiceRunning();
    Task<bool> waitForHelper(std::chrono::milliseconds budget);

    // The helper's install mode: "--install" (the service) or "--install-console" (the fallback).
    static QStringList installArguments(const QString &helperPath, const QString &handOverPath, bool console,
                                        const std::optional<int> &port);
    // The program and its arguments as run: through pkexec unless already root.
    static QStringList elevatedCommand(const QStringList &command, bool runningAsRoot);

    // Windows: the parameter text for "cmd.exe" that removes stale services, recreates the helper's protected folder
    // with the secret, and creates and starts the service. None when a name or path holds a character that cmd.exe
    // would read as more than text even inside quotes (a quote, "%", "!", a control character).
    static std::optional<QString> windowsInstallCommand(const WindowsInstallInputs &inputs);
    // Windows: the helper's folder, fixed under the system's program-data folder rather than read from the
    // environment, which the user controls.
    static QString windowsHelperFolder(const QString &serviceName);
    static ScQuery parseScQuery(const QString &output);
    // Windows: the process ids of the lines of "netstat -ano" that listen on the port, each once.
    static QList<qint64> parseNetstatListeners(const QString &output, int port);
    // Windows: the service names of "tasklist /svc /fo csv /nh" output.
    static QStringList parseTasklistServices(const QString &output);
    static bool isStaleServiceName(const QString &name, const QString &currentName);

private:
    void log(const QString &line) const;
    Task<platform::ToolResult> runElevated(QStringList arguments);

    HelperServiceClient &client;
    HelperInstallerOptions settings;
    platform::ToolRunner &runner;
};

// The client's own: the helper program beside the client, run through pkexec unless the client is root, logging
// through the application log. Created on first use.
HelperInstaller &desktopHelperInstaller();

} // namespace vesk
