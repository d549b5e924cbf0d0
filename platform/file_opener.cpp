/*
 * Opens a file through xdg-open unless another opener has been installed for the process. Failures
 * come back as text, success as nullopt.
 */
#include "platform/file_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vesk::platform {

namespace {
// Borrowed, so whoever installs an opener must keep it alive until it is replaced or reset with
// nullptr.
FileOpener *installedOpener = nullptr;
} // namespace

FileOpener &FileOpener::instance()
{
    static XdgFileOpener fallback;
    return installedOpener ? *installedOpener : fallback;
}

void FileOpener::setInstance(FileOpener *opener)
{
    installedOpener = opener;
}

QStringList XdgFileOpener::arguments(const QString &path)
{
    // An absolute path: a name starting with "-" can never pass as an option.
    return {QFileInfo(path).absoluteFilePath()};
}

std::optional<QString> XdgFileOpener::openDetached(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        return QStringLiteral("not a file: ") + path;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        return QStringLiteral("xdg-open is not installed");
    }
    // Success means only that xdg-open started; whether it found a handler is not known here.
    if (!QProcess::startDetached(program, arguments(path))) {
        return QStringLiteral("xdg-open could not be started");
    }
    return std::nullopt;
}

} // namespace vesk::platform
