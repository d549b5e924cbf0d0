/*
 * Switches launching at sign-in on and off by writing or deleting one .desktop entry in an
 * autostart folder. The entry on disk is the whole state: nothing is cached, so a query parses the
 * file again and sees changes made by the desktop or the user. Enabling builds the complete text,
 * with the program path quoted for the Exec key, and passes it to the atomic writer.
 */
#include "platform/launch_at_startup.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vesk::platform {

QString LaunchAtStartup::runKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString LaunchAtStartup::startupApprovedKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
}

// Applies the two escape layers in the reverse of the order in which a desktop undoes them. A path
// /opt/a$b becomes "/opt/a\$b" after quoting and "/opt/a\\$b" in the file; a single backslash in
// the path ends up as four, and 50% becomes 50%%.
QString desktopExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 8);
    for (const QChar c : argument) {
        // A line break would end the Exec line and let the rest be read as another line of the
        // entry.
        if (c.category() == QChar::Other_Control) {
            throw std::invalid_argument("a control character cannot be part of a desktop entry's command");
        }
        // Inside double quotes these four are escaped with a backslash; '%' would start a field code.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The key's value is a string, which itself escapes backslashes.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

void writeDesktopFile(const QString &path, const QByteArray &text)
{
    if (auto written = writeFileAtomically(path, text, {.ownerOnly = false, .userData = false}); !written) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + written.error().message.toStdString());
    }
}

XdgAutostart::XdgAutostart(QString autostartDir, QString appName, QString executablePath, QString fileStem)
    : dir(std::move(autostartDir)), appName(std::move(appName)), executablePath(std::move(executablePath)),
      fileStem(std::move(fileStem))
{
}

QString XdgAutostart::defaultDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset, as the XDG base directory rules ask.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath() const
{
    return dir + QLatin1Char('/') + fileStem + QStringLiteral(".desktop");
}

QString XdgAutostart::entryText() const
{
    // The name is only a label, so line breaks are flattened to blanks rather than refused as they
    // are in the path.
    QString name = appName;
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Both values go into one arg() call, which fills the markers in a single pass; with chained
    // calls a "%2" inside the name would be replaced too.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "Hidden=false\n")
        .arg(name, desktopExecArgument(executablePath));
}

bool XdgAutostart::isEnabled()
{
    QFile file(entryPath());
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + entryPath().toStdString() + ": " + file.errorString().toStdString());
    }
    // Only the main group counts; a desktop may switch the entry off with either key.
    bool inMain = false;
    // An entry with neither key counts as enabled. The flag is never set back to true, so one key
    // that says off wins whatever the order of the lines.
    bool enabled = true;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) {
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            continue;
        }
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed().toLower();
        if (key == "Hidden" && value == "true") {
            enabled = false;
        } else if (key == "X-GNOME-Autostart-enabled" && value == "false") {
            enabled = false;
        }
    }
    return enabled;
}

void XdgAutostart::ensureApprovalStore()
{
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error("cannot create " + dir.toStdString());
    }
}

void XdgAutostart::enable()
{
    // The text is built before the writer runs, so a path that cannot be quoted throws and leaves
    // an existing entry as it was. The entry is replaced whole, which drops a "Hidden=true" set
    // earlier.
    writeDesktopFile(entryPath(), entryText().toUtf8());
}

void XdgAutostart::disable()
{
    QFile file(entryPath());
    // A missing entry is already the disabled state, so it is not an error.
    if (file.exists() && !file.remove()) {
        throw std::runtime_error("cannot remove " + entryPath().toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

} // namespace vesk::platform
