/*
 * Records start-up steps and errors in a log file of this process and on standard error, and
 * leaves a marker on disk when an error comes before the boot phase has ended. The public
 * functions share one process-wide state object. The first step() opens the file, writes a header
 * and prunes older logs; error() is built on step() and then adds a stack trace and the marker.
 * lastSessionDidCrash() has to be asked before this process records a boot error, because both use
 * the same marker path and the answer would then be about the current run.
 */
#include "shell/boot_diagnostics.h"

#include "desktop/log_export.h"
#include "log/log_sanitizer.h"
#include "platform/atomic_file.h"
#include "runtime/launch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace vesk {

namespace {

// A null file while initialised is true means that file logging is off for this process: opening
// is tried once, and a failed write drops the file as well.
struct BootState {
    bool initialised = false;
    bool phaseEnded = false;
    std::unique_ptr<QFile> file;
    QElapsedTimer stopwatch;
};

BootState &bootState()
{
    // Built on first use, so a step recorded by another static object's constructor still finds it
    // ready.
    static BootState state;
    return state;
}

QString prefix()
{
    return BootDiagnostics::sanitize(QStringLiteral("vesk"));
}

QString executablePath()
{
    // applicationFilePath() needs the application object. Before that exists, the process's own
    // link under /proc is resolved instead.
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationFilePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void writeRaw(const QString &text)
{
    BootState &s = bootState();
    if (!s.file) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // Flushing after each write hands the text to the system, so a crash right afterwards does not
    // lose it in Qt's buffer.
    if (s.file->write(bytes) != bytes.size() || !s.file->flush()) {
        // A log that cannot be written is given up for the rest of the process.
        s.file.reset();
    }
}

void pruneOldBootLogs(const QString &folder)
{
    // Only names ending in a number match, such as vesk-boot-diagnostics-4711.log; the crash
    // marker in the same folder does not and so is not pruned.
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(prefix()) +
                                     QStringLiteral("-boot-diagnostics-\\d+\\.log$"));
    QFileInfoList matching;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        if (pattern.match(info.fileName()).hasMatch()) {
            matching << info;
        }
    }
    if (matching.size() <= BootDiagnostics::kKeptLogs) {
        return;
    }
    const QString current = BootDiagnostics::logFilePath();
    // Newest first, so that the files to delete are those from index kKeptLogs on. With five logs,
    // indices 3 and 4 go.
    std::sort(matching.begin(), matching.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        // The current file counts as the newest whatever its time stamp says.
        const bool aCurrent = a.absoluteFilePath() == current;
        const bool bCurrent = b.absoluteFilePath() == current;
        if (aCurrent != bCurrent) {
            return aCurrent;
        }
        return a.lastModified() > b.lastModified();
    });
    for (qsizetype i = BootDiagnostics::kKeptLogs; i < matching.size(); ++i) {
        QFile::remove(matching[i].absoluteFilePath());
    }
}

void ensureInit()
{
    BootState &s = bootState();
    if (s.initialised) {
        return;
    }
    // Set before the work, so a failed opening is not tried again at each step. The stopwatch also
    // starts before the early returns, since the lines on standard error need the elapsed time
    // even without a file.
    s.initialised = true;
    s.stopwatch.start();
    try {
        const QString path = BootDiagnostics::logFilePath();
        if (path.isEmpty()) {
            return;
        }
        // Held locally until it is open and its permissions are set; an early return closes it and
        // leaves the state without a file.
        auto file = std::make_unique<QFile>(path);
        // Owner-only before the first byte, whatever umask the process was started with.
        if (!file->open(QIODevice::Append | QIODevice::Text) ||
            !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return;
        }
        s.file = std::move(file);
        // The file is opened for appending, so a reused process id continues an old file; the
        // blank line and this header separate the runs.
        writeRaw(QStringLiteral("\n===== boot ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                 QStringLiteral(" (pid=") + QString::number(QCoreApplication::applicationPid()) +
                 QStringLiteral(") os=") + QSysInfo::prettyProductName() + QStringLiteral(" exe=") + executablePath() +
                 QStringLiteral(" =====\n"));
        // Runs after the opening, so this process's own file takes one of the kept places.
        pruneOldBootLogs(BootDiagnostics::folder());
    } catch (...) {
        s.file.reset();
    }
}

// The time in the marker is for a human reader; lastSessionDidCrash() looks only at whether the
// file exists.
void writeMarker()
{
    const QString path = BootDiagnostics::crashMarkerPath();
    if (path.isEmpty()) {
        return;
    }
    // Only a hint for the next start; a marker that cannot be written loses nothing of the user's.
    static_cast<void>(platform::writeFileAtomically(path,
                                                    QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8(),
                                                    {.durable = false, .userData = false}));
}

} // namespace

QString BootDiagnostics::sanitize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Works on UTF-16 units, so a character outside the basic plane becomes two underscores. "a
    // b.c" gives "a_b_c".
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        out.append(keep ? c : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("app") : out;
}

QString BootDiagnostics::folder()
{
    // The export reads them from the same place.
    return bootDiagnosticsFolder();
}

QString BootDiagnostics::logFilePath()
{
    const QString dir = folder();
    if (dir.isEmpty()) {
        return {};
    }
    // Must be absolute: pruneOldBootLogs() compares it with absoluteFilePath() to recognise the
    // current file.
    return QDir(dir).absoluteFilePath(prefix() + QStringLiteral("-boot-diagnostics-") +
                                      QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".log"));
}

QString BootDiagnostics::crashMarkerPath()
{
    const QString dir = folder();
    if (dir.isEmpty()) {
        return {};
    }
    // Unlike the log's name this one carries no process id, so the next process can find it.
    return QDir(dir).absoluteFilePath(prefix() + QStringLiteral("-vesk-boot-crashed.marker"));
}

std::optional<QString> BootDiagnostics::openedLogPath()
{
    const BootState &s = bootState();
    if (!s.file) {
        return std::nullopt;
    }
    return s.file->fileName();
}

void BootDiagnostics::step(const QString &name, const std::optional<QString> &detail)
{
    try {
        ensureInit();
        BootState &s = bootState();
        // The elapsed time is padded to six places: 42 ms gives "[    42ms] " before the name. The
        // detail is scrubbed, the name is written as it is.
        QString line = QStringLiteral("[") +
                       QStringLiteral("%1").arg(s.stopwatch.isValid() ? s.stopwatch.elapsed() : 0, 6) +
                       QStringLiteral("ms] ") + name;
        if (detail) {
            line += QStringLiteral(" :: ") + scrubForLog(*detail);
        }
        QTextStream(stderr) << "[boot] " << line.trimmed() << "\n";
        writeRaw(line + QLatin1Char('\n'));
    } catch (...) {
        // Diagnostics never stop the start.
    }
}

void BootDiagnostics::error(const QString &tag, const QString &errorText, const std::optional<QString> &stackTrace)
{
    // Read once, so the prefix and the decision about the marker agree.
    const bool ended = bootState().phaseEnded;
    step((ended ? QStringLiteral("RUNTIME-ERROR/") : QStringLiteral("ERROR/")) + tag, errorText);
    try {
        // The trace goes to the file alone; without one, the scrubbing is spared.
        if (stackTrace && bootState().file) {
            writeRaw(scrubForLog(*stackTrace) + QLatin1Char('\n'));
        }
        if (!ended) {
            writeMarker();
        }
    } catch (...) {
        // As above.
    }
}

void BootDiagnostics::error(const QString &tag, std::exception_ptr failure, const std::optional<QString> &stackTrace)
{
    error(tag, describeError(failure), stackTrace);
}

void BootDiagnostics::markBootPhaseEnded()
{
    bootState().phaseEnded = true;
    step(QStringLiteral("main:boot-phase-ended"), QStringLiteral("subsequent ERROR/* → RUNTIME-ERROR/*"));
}

bool BootDiagnostics::bootPhaseEnded()
{
    return bootState().phaseEnded;
}

bool BootDiagnostics::lastSessionDidCrash()
{
    try {
        const QString path = crashMarkerPath();
        if (path.isEmpty() || !QFile::exists(path)) {
            return false;
        }
        QFile::remove(path);
        return true;
    } catch (...) {
        return false;
    }
}

void BootDiagnostics::resetForTests()
{
    BootState &s = bootState();
    // Destroying the QFile closes it. The next step reopens the same path, as the process id is
    // unchanged, and appends a second header.
    s.file.reset();
    s.initialised = false;
    s.phaseEnded = false;
    s.stopwatch.invalidate();
}

} // namespace vesk
