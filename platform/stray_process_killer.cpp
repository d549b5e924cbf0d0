/*
 * Finds processes by the executable file they were started from and kills them, and gives a file's
 * owner read and write access back. Killing walks the proc folder, compares each process's exe
 * link with the resolved target path, then signals the matches. Both services are reached through
 * an instance() that prefers an installed object over a built-in one.
 */
#include "platform/stray_process_killer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

namespace vesk::platform {

namespace {

StrayProcessKiller *installedKiller = nullptr;
FileAccessReset *installedReset = nullptr;

class OwnerFileAccessReset final : public FileAccessReset {
public:
    bool reset(const QString &path) override
    {
        // A missing file has no rules to reset, which counts as success.
        if (!QFileInfo::exists(path)) {
            return true;
        }
        // Owner bits are added to the present ones, so 0444 becomes 0644 and group and other
        // access stay as they were.
        return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

} // namespace

QStringList StrayProcessKiller::taskkillArguments(const QString &executablePath)
{
    return {QStringLiteral("/F"), QStringLiteral("/IM"), QFileInfo(executablePath).fileName()};
}

StrayProcessKiller &StrayProcessKiller::instance()
{
    static ProcStrayProcessKiller fallback;
    return installedKiller ? *installedKiller : fallback;
}

void StrayProcessKiller::setInstance(StrayProcessKiller *killer)
{
    installedKiller = killer;
}

QList<qint64> ProcStrayProcessKiller::processesRunning(const QString &executablePath) const
{
    QList<qint64> found;
    // The exe link holds a resolved path, so symbolic links in the target must be resolved too.
    // The result is empty for a missing file, and then nothing matches.
    const QString target = QFileInfo(executablePath).canonicalFilePath();
    if (target.isEmpty()) {
        return found;
    }
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self) {
            continue;
        }
        // The link names the file the process was started from; processes of other users cannot be read.
        const QString exe = QFileInfo(procRoot + u'/' + entry + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty() && exe == target) {
            found.append(pid);
        }
    }
    return found;
}

int ProcStrayProcessKiller::killByExecutable(const QString &executablePath)
{
    int killed = 0;
    for (const qint64 pid : processesRunning(executablePath)) {
        // A process that has ended since the scan, or may not be signalled, is not counted.
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            ++killed;
        }
    }
    return killed;
}

QStringList FileAccessReset::icaclsArguments(const QString &path)
{
    return {path, QStringLiteral("/reset")};
}

FileAccessReset &FileAccessReset::instance()
{
    static OwnerFileAccessReset fallback;
    return installedReset ? *installedReset : fallback;
}

void FileAccessReset::setInstance(FileAccessReset *reset)
{
    installedReset = reset;
}

} // namespace vesk::platform
