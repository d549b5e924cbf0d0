/*
 * Installs the privileged helper and judges the outcome by asking the helper itself over HTTP.
 * authorizeCore drives the sequence: if no helper answers, it writes a fresh secret to the
 * hand-over file, puts it in the client's cache, and lets registerService try the service and then
 * an elevated console process. The secret becomes the client's permanent one only after the helper
 * has answered with it, while the cache and hand-over file are cleaned up on success and failure
 * alike. The static Windows functions only build or parse text and touch neither the client nor
 * the tool runner.
 */
#include "core/helper_installer.h"

#include "common/app_path.h"
#include "common/constant.h"
#include "log/common_print.h"
#include "runtime/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace vesk {

namespace {

// Adds the quotes without escaping, so the text must not hold a quote itself;
// windowsInstallCommand turns such input down first.
QString quotedArgument(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace

// The client and the runner are kept by reference and must outlive the installer and its running
// tasks.
HelperInstaller::HelperInstaller(HelperServiceClient &client, HelperInstallerOptions options,
                                 platform::ToolRunner &runner)
    : client(client), settings(std::move(options)), runner(runner)
{
}

void HelperInstaller::log(const QString &line) const
{
    // The callback is optional, and calling an empty std::function would throw.
    if (settings.log)
        settings.log(line);
}

// The program comes first in the list. Helper "/opt/h", hand-over "/home/u/s", no console and port
// 5000 give: /opt/h --install --auth-source /home/u/s --port 5000.
QStringList HelperInstaller::installArguments(const QString &helperPath, const QString &handOverPath, bool console,
                                              const std::optional<int> &port)
{
    QStringList command{helperPath, console ? QStringLiteral("--install-console") : QStringLiteral("--install"),
                        QStringLiteral("--auth-source"), handOverPath};
    if (port)
        command << QStringLiteral("--port") << QString::number(*port);
    return command;
}

QStringList HelperInstaller::elevatedCommand(const QStringList &command, bool runningAsRoot)
{
    if (runningAsRoot)
        return command;
    // pkexec takes the program to run as its first argument, so the helper's path simply moves to
    // second place.
    return QStringList{QStringLiteral("pkexec")} + command;
}

// Takes the list by value so that the coroutine owns its copy while it waits.
Task<platform::ToolResult> HelperInstaller::runElevated(QStringList arguments)
{
    const QStringList command = elevatedCommand(arguments, settings.runningAsRoot);
    // An elevation prompt waits for the user: allow far more than a tool's usual time.
    const QString program = command.front();
    // Splits at the front after elevation was decided: {pkexec, /opt/h, --install} runs pkexec
    // with the other two as its arguments.
    const QStringList rest = command.mid(1);
    const platform::ToolResult result = co_await runner.run(program, rest, QByteArray(), std::chrono::minutes(5));
    // Joins the runner's error and the tool's own error text, with "; " between them only when
    // there is an error to precede it.
    QString detail = result.error;
    if (!result.standardError.isEmpty())
        detail +=
            (detail.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromUtf8(result.standardError).trimmed();
    // The logged command names the hand-over file but does not contain the secret.
    log(QStringLiteral("linux elevate: ") + command.join(u' ') + QStringLiteral(" exitCode:") +
        QString::number(result.exitCode) + (detail.isEmpty() ? QString() : u' ' + detail));
    co_return result;
}

// "running" means that the helper answered with the current secret, not that systemd calls the
// service active. Otherwise "systemctl cat" succeeds when a unit file exists, so a stopped
// service, or one that refuses the secret, is reported as "presence".
Task<models::WindowsHelperServiceStatus> HelperInstaller::checkService()
{
    if (co_await client.pingHelper())
        co_return models::WindowsHelperServiceStatus::running;
    const QStringList query{QStringLiteral("cat"), settings.serviceName + QStringLiteral(".service")};
    const platform::ToolResult result = co_await runner.run(QStringLiteral("systemctl"), query);
    co_return result.succeeded() ? models::WindowsHelperServiceStatus::presence
                                 : models::WindowsHelperServiceStatus::none;
}

Task<bool> HelperInstaller::checkIsAdmin()
{
    // An installed service that does not answer is not enough, so authorizeCore installs again in
    // that case.
    co_return co_await checkService() == models::WindowsHelperServiceStatus::running;
}

// Sleeps before each probe: 4000 ms at 500 ms each gives 8 tries, 6000 ms gives 12. The time the
// pings take is not counted, so the wait can last longer than the budget, and a budget under one
// pause makes no try at all.
Task<bool> HelperInstaller::waitForHelper(std::chrono::milliseconds budget)
{
    const qint64 tries = budget.count() / kPollPause.count();
    for (qint64 i = 0; i < tries; ++i) {
        co_await sleepFor(kPollPause);
        if (co_await client.pingHelper())
            co_return true;
    }
    co_return false;
}

// Up to 24 polls with a pause of 500 ms each, so at least 12 seconds pass before it gives up on a
// unit that neither becomes active nor fails.
Task<bool> HelperInstaller::waitForServiceRunning()
{
    const QStringList query{QStringLiteral("show"),        settings.serviceName, QStringLiteral("-p"),
                            QStringLiteral("ActiveState"), QStringLiteral("-p"), QStringLiteral("Result")};
    for (int i = 0; i < kServicePolls; ++i) {
        co_await sleepFor(kPollPause);
        const platform::ToolResult result = co_await runner.run(QStringLiteral("systemctl"), query);
        // A failed query uses up one poll but does not end the wait.
        if (!result.succeeded())
            continue;
        const QString output = QString::fromUtf8(result.standardOutput);
        // The full text matters: neither "ActiveState=activating" nor "ActiveState=inactive"
        // contains it, so a unit still starting is polled again.
        if (output.contains(QStringLiteral("ActiveState=active")))
            co_return true;
        // A failed unit ends the wait at once, which lets registerService go on to the fallback
        // without using up the polls.
        if (output.contains(QStringLiteral("ActiveState=failed"))) {
            static const QRegularExpression resultLine(QStringLiteral("Result=(\\S+)"));
            log(QStringLiteral("registerService: service STOPPED result=") + resultLine.match(output).captured(1));
            co_return false;
        }
    }
    co_return false;
}

// Tries the service first and the console process second, each with its own elevated run. The path
// is needed by both phases, so it must not be moved into the first.
Task<bool> HelperInstaller::registerService(QString handOverPath)
{
    // A helper that already accepts the current secret needs no installation and no elevation
    // prompt.
    if (co_await client.pingHelper())
        co_return true;
    // Checked before elevation, so the user is not asked to approve a program that is not there.
    if (!QFileInfo::exists(settings.helperPath)) {
        log(QStringLiteral("registerService: helper not found: ") + settings.helperPath);
        co_return false;
    }
    QStringList serviceInstall = installArguments(settings.helperPath, handOverPath, false, settings.port);
    const platform::ToolResult service = co_await runElevated(std::move(serviceInstall));
    // Three ways on: success leads to the waits, a finished run with kPortConflict gives up, and
    // every other failure, kNoServiceManager included, reaches the console phase.
    if (service.succeeded()) {
        if (co_await waitForServiceRunning()) {
            // An active unit may not have opened its port yet, so the helper gets a further 4
            // seconds to answer.
            if (co_await waitForHelper(kServiceHelperBudget))
                co_return true;
            log(QStringLiteral("registerService: service running but HTTP not ready"));
        }
    } else if (service.finished && service.exitCode == kPortConflict) {
        // Someone else's program holds the port: nothing was stopped, and the fallback would meet the same.
        log(QStringLiteral("registerService: port held by another program, nothing changed"));
        co_return false;
    }
    log(QStringLiteral("registerService: service phase failed, trying fallback"));

    log(QStringLiteral("registerService: launching helper as elevated process"));
    QStringList consoleInstall = installArguments(settings.helperPath, handOverPath, true, settings.port);
    // The run is awaited to its end, so the probes below start only after the elevated command has
    // returned.
    const platform::ToolResult console = co_await runElevated(std::move(consoleInstall));
    if (!console.succeeded())
        co_return false;
    if (co_await waitForHelper(kConsoleHelperBudget))
        co_return true;
    log(QStringLiteral("registerService: direct elevated process timed out"));
    co_return false;
}

// Gives "none" when the helper already answers and nothing was changed, "success" after an
// installation whose secret was also saved, and "error" otherwise. An exception from the
// installation is passed on, but only after the cleanup.
Task<models::AuthorizeCode> HelperInstaller::authorizeCore()
{
    // Must come before the new secret is cached, because this probe has to use the one the
    // existing helper knows.
    if (co_await checkIsAdmin())
        co_return models::AuthorizeCode::none;
    HelperSecret &secret = client.secret();
    QString fresh;
    // The generator throws when it has no random bytes; at this point no file or cache has
    // changed, so returning is enough.
    try {
        fresh = HelperSecret::generateHelperAuth();
    } catch (const std::exception &e) {
        log(QStringLiteral("[windows helper] 写密钥文件失败: ") + QString::fromUtf8(e.what()));
        co_return models::AuthorizeCode::error;
    }
    if (const auto written = secret.writeHandOver(fresh); !written) {
        log(QStringLiteral("[windows helper] 写密钥文件失败: ") + written.error());
        co_return models::AuthorizeCode::error;
    }
    // The probes during the installation must already use the new secret.
    secret.setCached(fresh);
    // Both outcomes are kept outside the try block, because returning or throwing from inside it
    // would skip the cleanup below.
    bool registered = false;
    std::exception_ptr failure;
    try {
        QString handOver = secret.handOverPath();
        registered = co_await registerService(std::move(handOver));
        if (registered) {
            // Saved only now, so a failed installation leaves the former ".helper_auth" as it was.
            // A failed save counts as a failed installation: once the cache is cleared, the client
            // would read the old file and no longer match the helper.
            if (const auto persisted = secret.persistHelperAuth(fresh); !persisted) {
                log(QStringLiteral("[windows helper] 写密钥文件失败: ") + persisted.error());
                registered = false;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on the secret is read from ".helper_auth" again: the new one after success, the
    // former one, if there was any, after a failure.
    secret.clearCache();
    // The helper holds its own copy by now (or never will): the hand-over copy must not outlive the installation.
    secret.removeHandOver();
    if (failure)
        std::rethrow_exception(failure);
    if (!registered) {
        // The diagnosis is that of the last ping. It reads "null" when the ping succeeded and only
        // saving the secret failed.
        log(QStringLiteral("[windows helper] 授权后 helper 未就绪 ping=") +
            client.diagnosis().value_or(QStringLiteral("null")));
        co_return models::AuthorizeCode::error;
    }
    co_return models::AuthorizeCode::success;
}

QString HelperInstaller::windowsHelperFolder(const QString &serviceName)
{
    return QStringLiteral("C:\\ProgramData\\") + serviceName;
}

// Builds one line for cmd.exe. "&" runs the next command whatever the last one returned, so
// removing something that does not exist does not stop the rest.
std::optional<QString> HelperInstaller::windowsInstallCommand(const WindowsInstallInputs &in)
{
    const auto plain = [](const QString &text) {
        return std::none_of(text.begin(), text.end(), [](QChar c) {
            return c == u'"' || c == u'%' || c == u'!' || c.category() == QChar::Other_Control;
        });
    };
    // This list serves the check only. The removal loop uses the stale services alone, so the
    // current name is not deleted there.
    QStringList names = in.staleServices;
    names << in.serviceName << in.helperFolder << in.handOverPath << in.helperExe;
    // One unfit text refuses the whole command instead of leaving that part out.
    if (!std::all_of(names.begin(), names.end(), plain))
        return std::nullopt;
    const QString &name = in.serviceName;
    const QString dir = quotedArgument(in.helperFolder);
    const QString key = in.helperFolder + QStringLiteral("\\helper.auth");
    QStringList tokens{QStringLiteral("/c")};
    for (const QString &stale : in.staleServices)
        tokens << QStringLiteral("sc") << QStringLiteral("stop") << stale << QStringLiteral("&") << QStringLiteral("sc")
               << QStringLiteral("delete") << stale << QStringLiteral("&");
    // The two-second pause gives the service manager time to drop the deleted service before "sc
    // create" uses the same name again.
    if (in.servicePresent)
        tokens << QStringLiteral("sc") << QStringLiteral("stop") << name << QStringLiteral("&") << QStringLiteral("sc")
               << QStringLiteral("delete") << name << QStringLiteral("&") << QStringLiteral("timeout")
               << QStringLiteral("/t") << QStringLiteral("2") << QStringLiteral("/nobreak") << QStringLiteral(">nul")
               << QStringLiteral("&");
    // Ownership and permissions are reset before the deletion, since an old folder with another
    // owner or a denying access list could resist "rmdir". Output is discarded because the folder
    // may not exist.
    tokens << QStringLiteral("takeown") << QStringLiteral("/F") << dir << QStringLiteral("/R") << QStringLiteral("/D")
           << QStringLiteral("Y") << QStringLiteral(">nul") << QStringLiteral("2>&1") << QStringLiteral("&");
    tokens << QStringLiteral("icacls") << dir << QStringLiteral("/reset") << QStringLiteral("/T")
           << QStringLiteral("/C") << QStringLiteral(">nul") << QStringLiteral("2>&1") << QStringLiteral("&");
    tokens << QStringLiteral("rmdir") << QStringLiteral("/S") << QStringLiteral("/Q") << dir << QStringLiteral(">nul")
           << QStringLiteral("2>&1") << QStringLiteral("&");
    tokens << QStringLiteral("mkdir") << dir << QStringLiteral("&");
    // The well-known identifiers stand for Local System and the Administrators group, whose
    // display names vary with the system's language. "(OI)(CI)" passes the rights on to files and
    // subfolders.
    tokens << QStringLiteral("icacls") << dir << QStringLiteral("/inheritance:r") << QStringLiteral("/grant:r")
           << quotedArgument(QStringLiteral("*S-1-5-18:(OI)(CI)F")) << QStringLiteral("/grant:r")
           << quotedArgument(QStringLiteral("*S-1-5-32-544:(OI)(CI)F")) << QStringLiteral("&");
    // Copied only after the folder's rights are set, so the key file is created under the
    // restricted access list.
    tokens << QStringLiteral("copy") << QStringLiteral("/Y") << quotedArgument(in.handOverPath) << quotedArgument(key)
           << QStringLiteral("&");
    tokens << QStringLiteral("icacls") << quotedArgument(key) << QStringLiteral("/inheritance:r")
           << QStringLiteral("/grant:r") << quotedArgument(QStringLiteral("*S-1-5-18:(R)"))
           << QStringLiteral("/grant:r") << quotedArgument(QStringLiteral("*S-1-5-32-544:(R)")) << QStringLiteral("&");
    // sc needs the blank between "binPath=" or "start=" and its value. "&&" starts the service
    // only if creating it succeeded.
    tokens << QStringLiteral("sc") << QStringLiteral("create") << name
           << QStringLiteral("binPath= \"\"") + in.helperExe + QStringLiteral("\" --auth-file \"") + key +
                  QStringLiteral("\"\"")
           << QStringLiteral("start= auto") << QStringLiteral("&&") << QStringLiteral("sc") << QStringLiteral("start")
           << name;
    return tokens.join(u' ');
}

// "STATE : 4 RUNNING" gives state 4. A field that is not found gives an empty capture and so 0,
// the same as a real zero.
ScQuery HelperInstaller::parseScQuery(const QString &output)
{
    static const QRegularExpression state(QStringLiteral("STATE\\s*:\\s*(\\d+)"));
    static const QRegularExpression exitCode(QStringLiteral("WIN32_EXIT_CODE\\s*:\\s*(\\d+)"));
    ScQuery query;
    query.state = state.match(output).captured(1).toInt();
    query.win32ExitCode = exitCode.match(output).captured(1).toInt();
    return query;
}

QList<qint64> HelperInstaller::parseNetstatListeners(const QString &output, int port)
{
    QList<qint64> pids;
    const QString needle = u':' + QString::number(port);
    for (const QString &line : output.trimmed().split(u'\n')) {
        if (!line.contains(needle) || !line.contains(QStringLiteral("LISTENING")))
            continue;
        const QStringList fields = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        bool ok = false;
        // The process id is the last column, and a line whose last field is not a number is
        // dropped. A process listening on both IPv4 and IPv6 has two lines but is listed once.
        const qint64 pid = fields.last().toLongLong(&ok);
        if (ok && !pids.contains(pid))
            pids << pid;
    }
    return pids;
}

QStringList HelperInstaller::parseTasklistServices(const QString &output)
{
    QStringList names;
    for (const QString &line : output.split(u'\n')) {
        // Splitting at quote-comma-quote keeps the commas inside the last field:
        // "a.exe","12","S1,S2" gives three parts, and the last one yields S1 and S2. An empty
        // services field yields one empty name, which isStaleServiceName turns down.
        const QStringList parts = line.split(QStringLiteral("\",\""));
        if (parts.size() < 3)
            continue;
        QString services = parts.last();
        services.remove(u'"');
        for (const QString &name : services.trimmed().split(u','))
            names << name.trimmed();
    }
    return names;
}

// The endings are compared in lower case, so " Foo.Helper" counts as stale unless "Foo.Helper" is
// the current name.
bool HelperInstaller::isStaleServiceName(const QString &name, const QString &currentName)
{
    const QString trimmed = name.trimmed();
    const QString folded = trimmed.toLower();
    return (folded.endsWith(QStringLiteral(".helper")) || folded.endsWith(QStringLiteral("helperservice"))) &&
           trimmed != currentName;
}

HelperInstaller &desktopHelperInstaller()
{
    // The client is created while the arguments are evaluated, before the installer is complete,
    // so at exit it is destroyed after the installer that refers to it. Root is checked once, on
    // first use.
    static HelperInstaller installer(
        desktopHelperClient(), HelperInstallerOptions{.helperPath = AppPath::instance().helperPath(),
                                                      .serviceName = appHelperService(),
                                                      .port = std::nullopt,
                                                      .runningAsRoot = ::geteuid() == 0,
                                                      .log = [](const QString &line) { commonPrint().log(line); }});
    return installer;
}

} // namespace vesk
