/*
 * Builds the command lines that change the GNOME and KDE proxy settings and runs them one at a
 * time through a ToolRunner. Starting and stopping both look up the installed tools, make one
 * command list per desktop and pass the lists to apply, which runs them and merges the outcomes
 * into one answer. An empty list stands for a desktop whose tool is missing. The runner is held by
 * reference, so it must outlive this object and its running tasks.
 */
#include "platform/proxy_platform.h"

namespace vesk::platform {

namespace {

const QString loopback = QStringLiteral("127.0.0.1");

// gsettings parses the value as GVariant text: callers quote strings with gvariantString first and
// pass numbers bare.
QStringList gsettingsSet(const QString &schema, const QString &key, const QString &value)
{
    return {QStringLiteral("gsettings"), QStringLiteral("set"), schema, key, value};
}

QStringList kwrite(const QString &tool, const QString &key, const QString &value)
{
    return {tool,
            QStringLiteral("--file"),
            QStringLiteral("kioslaverc"),
            QStringLiteral("--group"),
            QStringLiteral("Proxy Settings"),
            QStringLiteral("--key"),
            key,
            value};
}

} // namespace

DesktopProxyPlatform::DesktopProxyPlatform(ToolRunner &runner, Log log) : runner(runner), log(std::move(log)) {}

QString DesktopProxyPlatform::gvariantString(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled first; done second, the step would also double the ones just put
    // before quotes. For example, it's becomes 'it\'s'.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

QList<QStringList> DesktopProxyPlatform::gnomeStartCommands(int port, const QStringList &bypassDomain)
{
    const QString portText = QString::number(port);
    QList<QStringList> commands;
    // Host and port for three schemas make six commands; the exception list and the mode switch
    // below bring the total to eight.
    for (const char *scheme : {"http", "https", "socks"}) {
        const QString schema = QStringLiteral("org.gnome.system.proxy.") + QLatin1String(scheme);
        commands << gsettingsSet(schema, QStringLiteral("host"), gvariantString(loopback))
                 << gsettingsSet(schema, QStringLiteral("port"), portText);
    }
    QStringList hosts;
    for (const QString &host : bypassDomain)
        hosts << gvariantString(host);
    // An empty list needs its type spelled out, since a bare [] does not tell GVariant what the
    // elements are. Two hosts give ['localhost', '*.lan'].
    commands << gsettingsSet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"),
                             hosts.isEmpty() ? QStringLiteral("@as []")
                                             : u'[' + hosts.join(QStringLiteral(", ")) + u']')
             << gsettingsSet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"),
                             gvariantString(QStringLiteral("manual")));
    return commands;
}

QList<QStringList> DesktopProxyPlatform::gnomeStopCommands()
{
    // Only the mode changes. Hosts, ports and the exception list stay stored until the next start
    // overwrites them.
    return {gsettingsSet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"),
                         gvariantString(QStringLiteral("none")))};
}

QList<QStringList> DesktopProxyPlatform::kdeStartCommands(const QString &tool, int port,
                                                          const QStringList &bypassDomain)
{
    const QString address = loopback + u' ' + QString::number(port);
    return {kwrite(tool, QStringLiteral("httpProxy"), QStringLiteral("http://") + address),
            kwrite(tool, QStringLiteral("httpsProxy"), QStringLiteral("http://") + address),
            kwrite(tool, QStringLiteral("socksProxy"), QStringLiteral("socks://") + address),
            kwrite(tool, QStringLiteral("NoProxyFor"), bypassDomain.join(u',')),
            kwrite(tool, QStringLiteral("ProxyType"), QStringLiteral("1"))};
}

QList<QStringList> DesktopProxyPlatform::kdeStopCommands(const QString &tool)
{
    return {kwrite(tool, QStringLiteral("ProxyType"), QStringLiteral("0"))};
}

QStringList DesktopProxyPlatform::kdeReloadCommand()
{
    // A signal waits for no reply, so it does not matter whether a KDE program is listening.
    return {QStringLiteral("dbus-send"),
            QStringLiteral("--session"),
            QStringLiteral("--type=signal"),
            QStringLiteral("/KIO/Scheduler"),
            QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
            QStringLiteral("string:")};
}

QString DesktopProxyPlatform::kdeTool()
{
    for (const QString &tool : {QStringLiteral("kwriteconfig6"), QStringLiteral("kwriteconfig5")}) {
        if (runner.find(tool))
            return tool;
    }
    return {};
}

QCoro::Task<std::optional<bool>> DesktopProxyPlatform::startProxy(int port, QStringList bypassDomain)
{
    // Built before the co_await: g++ 12 destroys temporaries made inside a co_await expression twice.
    const QString kde = kdeTool();
    QList<QStringList> gnome;
    if (runner.find(QStringLiteral("gsettings")))
        gnome = gnomeStartCommands(port, bypassDomain);
    QList<QStringList> plasma;
    if (!kde.isEmpty())
        plasma = kdeStartCommands(kde, port, bypassDomain);
    Recorded request{QStringLiteral("StartProxy"), port, bypassDomain};
    const std::optional<bool> done = co_await apply(std::move(gnome), std::move(plasma), std::move(request));
    co_return done;
}

QCoro::Task<std::optional<bool>> DesktopProxyPlatform::stopProxy()
{
    const QString kde = kdeTool();
    QList<QStringList> gnome;
    if (runner.find(QStringLiteral("gsettings")))
        gnome = gnomeStopCommands();
    QList<QStringList> plasma;
    if (!kde.isEmpty())
        plasma = kdeStopCommands(kde);
    // A stop has no port or exception list, so the record carries 0 and an empty list.
    Recorded request{QStringLiteral("StopProxy"), 0, {}};
    const std::optional<bool> done = co_await apply(std::move(gnome), std::move(plasma), std::move(request));
    co_return done;
}

// The lists are taken by value so that they live in this coroutine's frame: runAll only holds
// references to them while it is suspended between commands. The answer is always a yes or no
// here, never the empty optional that the interface permits.
QCoro::Task<std::optional<bool>> DesktopProxyPlatform::apply(QList<QStringList> gnome, QList<QStringList> kde,
                                                             Recorded request)
{
    if (gnome.isEmpty() && kde.isEmpty()) {
        recordedCalls << request;
        if (!toldNoDesktop && log) {
            toldNoDesktop = true;
            log(QStringLiteral("[proxy] 未找到 gsettings 或 kwriteconfig,系统代理请求仅记录: ") + request.method);
        }
        // The recorded name is what tells a stop from a start, so this text must match the one
        // stopProxy puts into its request. With no tool to run, a stop has nothing to switch off
        // and answers true.
        const bool stopping = request.method == QStringLiteral("StopProxy");
        co_return stopping;
    }
    bool ok = true;
    if (!gnome.isEmpty())
        ok = co_await runAll(gnome) && ok;
    if (!kde.isEmpty()) {
        // The await stands to the left of && on purpose: the KDE commands run even when GNOME's
        // failed, while the earlier failure still makes the answer false.
        ok = co_await runAll(kde) && ok;
        // The reload is left out of the answer, which tells whether the settings were written. A
        // failed reload still reaches the log through runAll.
        if (runner.find(QStringLiteral("dbus-send"))) {
            const QList<QStringList> reload{kdeReloadCommand()};
            co_await runAll(reload);
        }
    }
    co_return ok;
}

// Runs the commands in order and gives up at the first failure, without undoing the ones before
// it. As the mode switch is the last command of a start, a failed host or port write leaves the
// mode untouched. Each command must hold at least the tool's name, because front() is taken
// unchecked.
QCoro::Task<bool> DesktopProxyPlatform::runAll(const QList<QStringList> &commands)
{
    for (const QStringList &command : commands) {
        const ToolResult result = co_await runner.run(command.front(), command.mid(1));
        if (!result.succeeded()) {
            if (log)
                log(QStringLiteral("[proxy] ") + command.join(u' ') + QStringLiteral(" failed: exit=") +
                    QString::number(result.exitCode) + u' ' + result.error + u' ' +
                    QString::fromUtf8(result.standardError).trimmed());
            co_return false;
        }
    }
    co_return true;
}

} // namespace vesk::platform
