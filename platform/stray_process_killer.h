#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk::platform {

// Ends stray copies of a program the client placed. On Windows this is "taskkill /F /IM <file name>";
// here only processes whose executable (/proc/<pid>/exe) is that very file are killed, so a program of the
// same name elsewhere on the machine is never touched.
class StrayProcessKiller {
public:
    virtual ~StrayProcessKiller() = default;

    // Kills every process running `executablePath` except this one; returns how many were signalled.
    virtual int killByExecutable(const QString &executablePath) = 0;

    // The Windows command line: "taskkill" with these arguments.
    static QStringList taskkillArguments(const QString &executablePath);

    static StrayProcessKiller &instance();
    // Installs a killer for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(StrayProcessKiller *killer);
};

class ProcStrayProcessKiller final : public StrayProcessKiller {
public:
    // `procRoot` is the proc file system's mount point.
    explicit ProcStrayProcessKiller(QString procRoot = QStringLiteral("/proc")) : procRoot(std::move(procRoot)) {}

    int killByExecutable(const QString &executablePath) override;
    // Process ids whose executable is `executablePath` (this process excluded).
    QList<qint64> processesRunning(const QString &executablePath) const;

private:
    QString procRoot;
};

// Resets the access rules of a file the client writes, so that a copy left behind by another account or
// marked read-only can be replaced. On Windows "icacls <path> /reset"; here the owner gets read and write.
class FileAccessReset {
public:
    virtual ~FileAccessReset() = default;
    virtual bool reset(const QString &path) = 0;

    static QStringList icaclsArguments(const QString &path);

    static FileAccessReset &instance();
    static void setInstance(FileAccessReset *reset);
};

} // namespace vesk::platform
