#pragma once

#include "runtime/clock.h"
#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace vesk {

// The one writer of the client's log file. Lines are sanitised and queued on the event loop and
// appended in batches by a writer thread of its own, so a burst of logging never blocks the UI on
// disk I/O. The file rotates at 5 MiB, keeping three generations.
class FileLogSink {
public:
    static constexpr qsizetype kMaxQueuedLines = 5000;
    static constexpr qsizetype kImmediateFlushLines = 200;
    static constexpr std::chrono::milliseconds kFlushDelay{100};
    static constexpr qint64 kRotateBytes = 5 * 1024 * 1024;

    FileLogSink();
    ~FileLogSink();
    FileLogSink(const FileLogSink &) = delete;
    FileLogSink &operator=(const FileLogSink &) = delete;

    // The process-wide sink, created on first use.
    static FileLogSink &instance();
    // Replaces the process-wide sink (tests); nullptr restores the built-in one. Not owned.
    static void setInstance(FileLogSink *sink);

    // The base name of the log and the prefix of its files: "vesk".
    static QString flag();
    // Every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_"; an empty result is "app".
    static QString sanitizeName(const QString &text);

    // Prepares "<appSupportDir>/vesk-logs" and the current file and queues the start header.
    // Never fails towards the caller: a failure is kept for statusReport and printed.
    Task<void> init(const QString &appSupportDir, const QString &suffix = {});
    // Appends the current correlation id and queues the line; ignored before init.
    void write(const QString &line);
    // Writes everything queued now and completes once it is on disk (with every earlier batch).
    Task<void> drainNow();
    // The log files on disk, newest first.
    QStringList listLogFiles() const;
    QString statusReport() const;

    bool isInitialized() const { return initialized; }
    QString logsDir() const { return logFolder.value_or(QString()); }
    QString currentFilePath() const { return currentFile.value_or(QString()); }
    qsizetype bufferedLines() const { return static_cast<qsizetype>(queue.size()); }
    std::optional<QString> initError() const { return initErrorText; }

    // Blocks until the writer thread has written every batch handed to it (shutdown, tests).
    void waitForWriter();
    // Writes everything queued and waits until it is on disk; runs when the client quits and when the sink goes.
    void drainForExit();

private:
    class Writer;

    void enqueue(const QString &line);
    void scheduleFlush();
    void flush();

    std::optional<QString> logFolder;
    std::optional<QString> currentFile;
    QString baseName;
    std::deque<QString> queue;
    Timer flushTimer;
    bool initialized = false;
    std::optional<QString> initErrorText;
    std::unique_ptr<Writer> writer;
    // Receives the application's quit signal; the connection ends with the sink.
    std::unique_ptr<QObject> exitWatch;
};

} // namespace vesk
