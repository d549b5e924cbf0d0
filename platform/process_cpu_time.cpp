#include "platform/process_cpu_time.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace vesk::platform {

namespace {

ProcessCpuTime *installedCpuTimeReader = nullptr;

} // namespace

ProcessCpuTime &ProcessCpuTime::instance()
{
    static ProcProcessCpuTime proc;
    return installedCpuTimeReader ? *installedCpuTimeReader : proc;
}

void ProcessCpuTime::setInstance(ProcessCpuTime *reader)
{
    installedCpuTimeReader = reader;
}

std::optional<qint64> ProcProcessCpuTime::ticksOfStatLine(const QByteArray &line)
{
    // "pid (comm) state ppid ...": the command may hold blanks and brackets, so the fields are counted from the
    // last closing bracket. utime and stime are the 14th and 15th fields, the 12th and 13th after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 13) {
        return std::nullopt;
    }
    bool userOk = false;
    bool systemOk = false;
    const qint64 user = fields[11].toLongLong(&userOk);
    const qint64 system = fields[12].toLongLong(&systemOk);
    if (!userOk || !systemOk) {
        return std::nullopt;
    }
    return user + system;
}

std::optional<qint64> ProcProcessCpuTime::usedMs(qint64 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    QFile stat(procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<qint64> ticks = ticksOfStatLine(stat.readAll());
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || perSecond <= 0) {
        return std::nullopt;
    }
    return *ticks * 1000 / perSecond;
}

} // namespace vesk::platform
