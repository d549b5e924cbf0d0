#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// Everything the diagnostics archive is made of, gathered on the event loop and handed to the packing
// worker as copies: the worker reads the log files itself.
struct LogArchiveInput {
    // Log files of the file log sink, newest first; one that cannot be read is left out.
    QStringList logFiles;
    QString logStatus;
    QString currentSession;
    QString connectivity;
    std::optional<QString> bootLog;
    // Empty when the package information is not loaded.
    QString appVersion;
    QString logBaseName;
    QDateTime exportedAt;
};

// The fixed README of the archive: the one entry that is not passed through the log sanitiser.
QString logExportReadme(const QString &appVersion, const QString &logBaseName, const QDateTime &exportedAt);

// The archive as zip bytes, entries in the order support reads them; every entry but the README is masked
// with the log sanitiser, so no secret that reached a log leaves the machine with the export.
// Throws std::runtime_error when the archive cannot be encoded.
QByteArray buildLogArchive(const LogArchiveInput &input);

// buildLogArchive on a short-lived worker thread, so packing megabytes of logs never stalls the UI.
Task<QByteArray> packLogArchive(LogArchiveInput input);

// The one folder the boot diagnostics are written to and read from: the client's private runtime folder; empty
// when there is none that is this user's own.
QString bootDiagnosticsFolder();

// The boot diagnostics files of `folder` ("vesk-boot-diagnostics-<pid>.log", plain files of this user only)
// joined with a header each, or nothing when there are none or the folder cannot be read.
std::optional<QString> readBootDiagnostics(const QString &folder);

class FileLogSink;

// Where the export gathers from; each is replaceable by tests.
struct LogExportSources {
    // The connectivity self-test run at the moment of the export.
    std::function<Task<QString>()> selfTest;
    // The process-wide sink when none is given.
    FileLogSink *sink = nullptr;
    // The in-memory log since this start, one text per entry.
    std::function<QStringList()> sessionLog;
    // Empty when the package information is not loaded.
    QString appVersion;
    // The boot diagnostics folder; bootDiagnosticsFolder() when empty.
    QString bootFolder;
};

// Gathers the diagnostics, packs them off the event loop and saves the archive where the user chooses:
// true when written, false when the dialog was cancelled. A failing self-test only changes its entry.
Task<bool> exportLogs(LogExportSources sources);

} // namespace vesk
