/*
 * Makes the client the handler of a URL scheme: on Linux by writing a desktop entry and naming it
 * as default through xdg-mime, while for Windows it builds the registry values. The scheme is
 * checked first because it goes into the file name and the MIME type.
 */
#include "platform/url_scheme.h"

#include "platform/launch_at_startup.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

namespace vesk::platform {

QList<RegistryValue> UrlSchemeRegistrar::windowsEntries(const QString &scheme, const QString &executablePath)
{
    const QString key = QStringLiteral("Software\\Classes\\") + scheme;
    return {
        {key, QStringLiteral("URL Protocol"), QString()},
        {key + QStringLiteral("\\shell\\open\\command"), QString(),
         QLatin1Char('"') + executablePath + QStringLiteral("\" \"%1\"")},
    };
}

bool UrlSchemeRegistrar::isValidScheme(const QString &scheme)
{
    // Upper case is refused as well, so "vesk2" passes while "Vesk" and "2vesk" do not.
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9]*$"));
    return valid.match(scheme).hasMatch();
}

XdgUrlSchemeRegistrar::XdgUrlSchemeRegistrar(QString applicationsDir, QString appName, ToolRunner &runner)
    : dir(std::move(applicationsDir)), appName(std::move(appName)), runner(runner)
{
}

QString XdgUrlSchemeRegistrar::defaultDir()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory rules treat a relative path as invalid, so it is ignored like an unset
    // one.
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/applications");
}

QString XdgUrlSchemeRegistrar::entryFileName(const QString &scheme)
{
    return scheme + QStringLiteral("-url-handler.desktop");
}

QString XdgUrlSchemeRegistrar::entryText(const QString &scheme, const QString &appName, const QString &executablePath)
{
    QString name = appName;
    // A line break in the name would end the Name line and let the rest be read as another key.
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The three texts are filled in by one arg() call, so a "%2" inside the name is not replaced
    // in turn. "%u" is no numbered marker and stays for the desktop to fill with the link.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/%3;\n")
        .arg(name, desktopExecArgument(executablePath), scheme);
}

QStringList XdgUrlSchemeRegistrar::xdgMimeArguments(const QString &scheme)
{
    return {QStringLiteral("default"), entryFileName(scheme), QStringLiteral("x-scheme-handler/") + scheme};
}

QCoro::Task<void> XdgUrlSchemeRegistrar::registerScheme(QString scheme, QString executablePath)
{
    if (!isValidScheme(scheme)) {
        // Thrown inside a coroutine, so the caller gets it when it awaits the task.
        throw std::invalid_argument("not a URL scheme the client registers: " + scheme.toStdString());
    }
    // The entry must exist before xdg-mime runs, since that command refers to it by file name.
    writeDesktopFile(dir + QLatin1Char('/') + entryFileName(scheme),
                     entryText(scheme, appName, executablePath).toUtf8());
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    const QString program = QStringLiteral("xdg-mime");
    const QStringList arguments = xdgMimeArguments(scheme);
    const ToolResult result = co_await runner.run(program, arguments, {}, std::chrono::seconds(10));
    if (!result.succeeded()) {
        // The runner's own error comes first; otherwise the tool's error output explains the
        // failure.
        const QString why = result.error.isEmpty() ? QString::fromUtf8(result.standardError).trimmed() : result.error;
        throw std::runtime_error("xdg-mime default failed: " + why.toStdString());
    }
}

} // namespace vesk::platform
