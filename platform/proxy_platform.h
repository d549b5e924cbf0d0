#pragma once

#include "platform/tool_runner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vesk::platform {

// The native half of the system proxy: points the desktop's proxy at the core's mixed port on the loopback
// address, or switches it off. Answers the native side's yes or no; none when it gives no answer.
class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    virtual QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) = 0;
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
};

// The desktop's own proxy settings, changed with the desktop's tools: GNOME through "gsettings", KDE through
// "kwriteconfig6" (or "kwriteconfig5"); both when both are installed. Without either the request is only recorded
// and the log says so once; a start then answers false, since nothing points at the core.
class DesktopProxyPlatform final : public ProxyPlatform {
public:
    using Log = std::function<void(const QString &line)>;
    struct Recorded {
        QString method;
        int port = 0;
        QStringList bypassDomain;
        bool operator==(const Recorded &) const = default;
    };

    DesktopProxyPlatform(ToolRunner &runner, Log log);

    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;

    const QList<Recorded> &recorded() const { return recordedCalls; }

    // The argument lists, tool first. The mode switch comes last, so the desktop never uses half-written settings.
    static QList<QStringList> gnomeStartCommands(int port, const QStringList &bypassDomain);
    static QList<QStringList> gnomeStopCommands();
    static QList<QStringList> kdeStartCommands(const QString &tool, int port, const QStringList &bypassDomain);
    static QList<QStringList> kdeStopCommands(const QString &tool);
    // Tells running KDE programs to read the proxy settings again.
    static QStringList kdeReloadCommand();
    // A GVariant text literal: single quotes, with backslashes and quotes escaped.
    static QString gvariantString(const QString &text);

private:
    // The KDE configuration writer that is installed, newest first; empty without one.
    QString kdeTool();
    QCoro::Task<std::optional<bool>> apply(QList<QStringList> gnome, QList<QStringList> kde, Recorded request);
    QCoro::Task<bool> runAll(const QList<QStringList> &commands);

    ToolRunner &runner;
    Log log;
    QList<Recorded> recordedCalls;
    bool toldNoDesktop = false;
};

} // namespace vesk::platform
