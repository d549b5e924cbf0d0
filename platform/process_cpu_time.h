#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vesk::platform {

// How much processor time a running process has used, user and kernel together. A process that is busy goes on
// using it even while it answers nothing; one that hangs, stopped or blocked, does not. On Windows this would be
// GetProcessTimes of the process handle; that side is not built here.
class ProcessCpuTime {
public:
    virtual ~ProcessCpuTime() = default;

    // Milliseconds of processor time used so far; none when the process is gone or cannot be read.
    virtual std::optional<qint64> usedMs(qint64 pid) = 0;

    static ProcessCpuTime &instance();
    // Installs a reader for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(ProcessCpuTime *reader);
};

// Reads the kernel's accounting in /proc/<pid>/stat.
class ProcProcessCpuTime final : public ProcessCpuTime {
public:
    explicit ProcProcessCpuTime(QString procRoot = QStringLiteral("/proc")) : procRoot(std::move(procRoot)) {}
    std::optional<qint64> usedMs(qint64 pid) override;

    // The user and system time of one /proc/<pid>/stat line, in clock ticks; none when the line is not one.
    static std::optional<qint64> ticksOfStatLine(const QByteArray &line);

private:
    QString procRoot;
};

} // namespace vesk::platform
