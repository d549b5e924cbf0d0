/*
 * Buffers sanitised log lines on the event loop and appends them in batches to a rotating file
 * from a separate thread. A line passes from write through enqueue into the queue, and flush joins
 * the queue into one block of bytes that a job carries to appendAndRotate. Queue, timer and paths
 * belong to the event loop, while the writer thread gets its own copies, so the mutex guards just
 * the job list and its flags. init has to succeed before write accepts anything, and drainNow or
 * drainForExit push out what is still buffered.
 */
#include "log/file_log_sink.h"

#include "log/board_logger.h"
#include "log/log_cid.h"
#include "log/log_sanitizer.h"
#include "log/package_info_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QSysInfo>

#include <condition_variable>
#include <coroutine>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

// Runs the file work of the sink, one job at a time in the order handed in, on a thread of its
// own. Completions are delivered back on the event loop of the thread that created the writer.
class FileLogSink::Writer {
public:
    Writer() : thread([this] { run(); }) {}

    ~Writer()
    {
        {
            // The flag changes under the mutex; otherwise the thread could test it, miss this
            // notification and sleep on, leaving join stuck.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void post(std::function<void()> job, std::function<void()> done = {})
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back({std::move(job), std::move(done)});
        }
        wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock lock(mutex);
        // An empty list is not enough: the job being run has already been taken off it, and busy
        // covers that gap.
        idle.wait(lock, [this] { return jobs.empty() && !busy; });
    }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) {
                return; // stopping, and everything handed in has been written
            }
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            // The lock is released while the job works, so post does not wait for the disk.
            lock.unlock();
            job.work();
            if (job.done) {
                // The queued call runs on the thread the receiver belongs to, the one that
                // constructed the writer. waitIdle can return before it has run.
                QMetaObject::invokeMethod(receiver, std::move(job.done), Qt::QueuedConnection);
            }
            lock.lock();
            busy = false;
            if (jobs.empty()) {
                idle.notify_all();
            }
        }
    }

    QObject receiverObject;
    QObject *receiver = &receiverObject;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    // Declared last so that the mutex, conditions and job list exist before run starts using them.
    std::thread thread;
};

namespace {

FileLogSink *&installedSink()
{
    static FileLogSink *sink = nullptr;
    return sink;
}

// For base vesk, generation 0 is vesk.log, 1 is vesk.1.log and 2 is vesk.2.log, the oldest.
QString generationPath(const QString &folder, const QString &base, int generation)
{
    const QString name =
        generation == 0 ? base + QStringLiteral(".log") : base + QStringLiteral(".%1.log").arg(generation);
    return QDir(folder).filePath(name);
}

// Runs on the writer thread. A failed append or rotation loses this batch only; the sink keeps
// the same current file and the next batch tries again, as logging must never fail its callers.
void appendAndRotate(const QString &folder, const QString &base, const QByteArray &bytes)
{
    const QString current = generationPath(folder, base, 0);
    qint64 size = -1;
    {
        // This inner scope closes the file before the renames below, which Windows refuses for a
        // file held open this way.
        QFile file(current);
        // The folder may have been deleted while the client runs (a user clearing logs): make it again.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) &&
            (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Append))) {
            return;
        }
        if (file.write(bytes) != bytes.size()) {
            return;
        }
        size = file.size();
    }
    // The check follows the write, so a batch is not split over two files: a file of 5,242,000
    // bytes taking 2,000 more ends at 5,244,000, past the limit of 5,242,880, and rotates.
    if (size < FileLogSink::kRotateBytes) {
        return;
    }
    // Oldest first: .1.log moves to .2.log, then .log to .1.log. The other order would delete
    // .1.log before it had moved on. QFile::rename does not overwrite, hence the removal of the
    // target.
    for (int generation = 2; generation >= 1; --generation) {
        const QString source = generationPath(folder, base, generation - 1);
        const QString target = generationPath(folder, base, generation);
        if (QFile::exists(source)) {
            if (QFile::exists(target)) {
                QFile::remove(target);
            }
            QFile::rename(source, target);
        }
    }
    QFile fresh(current);
    if (fresh.open(QIODevice::WriteOnly | QIODevice::Append)) {
        fresh.close();
    }
}

// Resumes the awaiting task on the event loop once the writer has finished everything before it.
class WriterBarrier {
public:
    explicit WriterBarrier(std::function<void(std::function<void()>)> post) : post(std::move(post)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The handle travels as the completion of a job, so the coroutine goes on from the event
        // loop and not on the writer thread.
        post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    std::function<void(std::function<void()>)> post;
};

} // namespace

FileLogSink::FileLogSink() : baseName(flag()), writer(std::make_unique<Writer>())
{
    // The process-wide sink lives until exit: make sure the clock its timer runs on is created
    // first, and so destroyed after it.
    Clock::instance();
}

FileLogSink::~FileLogSink()
{
    // The last lines of a run are often the ones that explain its end: write them before the writer stops (its
    // destructor finishes every batch handed to it).
    drainForExit();
}

void FileLogSink::drainForExit()
{
    // flush only hands the batch over, so the wait has to come after it. Before init flush does
    // nothing, and a repeated call just finds an empty queue.
    flushTimer.stop();
    flush();
    writer->waitIdle();
}

FileLogSink &FileLogSink::instance()
{
    if (FileLogSink *sink = installedSink()) {
        return *sink;
    }
    static FileLogSink builtIn;
    return builtIn;
}

void FileLogSink::setInstance(FileLogSink *sink)
{
    installedSink() = sink;
}

QString FileLogSink::flag()
{
    return sanitizeName(QStringLiteral("vesk"));
}

QString FileLogSink::sanitizeName(const QString &text)
{
    QString out = text;
    // Works on single UTF-16 units: my app.1 becomes my_app_1, and a character stored as a
    // surrogate pair becomes two underscores.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return out.isEmpty() ? QStringLiteral("app") : out;
}

Task<void> FileLogSink::init(const QString &appSupportDir, const QString &suffix)
{
    if (initialized) {
        co_return;
    }
    try {
        if (appSupportDir.isEmpty()) {
            throw std::runtime_error("application-support folder unknown");
        }
        const QString folder = QDir(appSupportDir).filePath(flag() + QStringLiteral("-logs"));
        if (!QDir().mkpath(folder)) {
            throw std::runtime_error("cannot create " + folder.toStdString());
        }
        logFolder = folder;
        // A suffix of dev 2 gives vesk-dev_2, so the current file is vesk-dev_2.log. The two
        // checks above throw before any member is set, so a later init can try again.
        baseName = suffix.isEmpty() ? flag() : flag() + QLatin1Char('-') + sanitizeName(suffix);
        currentFile = generationPath(folder, baseName, 0);
        initialized = true;
        initErrorText.reset();
        // The built-in sink is destroyed only after the event loop and the application are gone, and not at all when
        // the process ends without static destruction: drain when the client quits.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            exitWatch = std::make_unique<QObject>();
            QObject::connect(app, &QCoreApplication::aboutToQuit, exitWatch.get(), [this] { drainForExit(); });
        }

        const std::optional<AppPackageInfo> package = currentPackageInfo();
        const QString version =
            package ? package->version + QLatin1Char('+') + package->buildNumber : QStringLiteral("unknown");
        const QString bar(11, QChar(0x2550));
        const QString utc =
            Clock::instance().now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
        // Goes through enqueue and not write, so the header carries no correlation id.
        enqueue(bar + QLatin1Char(' ') + QLatin1StringView(kLogDisplayName) + QLatin1Char(' ') + version +
                QStringLiteral(" | windows ") + QSysInfo::productVersion() + QStringLiteral(" | flag=") + flag() +
                QStringLiteral(" | pid=") + QString::number(QCoreApplication::applicationPid()) +
                QStringLiteral(" | @ ") + utc + QLatin1Char(' ') + bar);
    } catch (const std::exception &e) {
        initErrorText = QString::fromUtf8(e.what());
        printConsoleLine(QStringLiteral("[FileLogSink] init failed: ") + *initErrorText);
    }
}

void FileLogSink::write(const QString &line)
{
    if (!initialized) {
        return;
    }
    if (const std::optional<QString> cid = currentLogCid()) {
        enqueue(line + QStringLiteral(" [cid=") + *cid + QLatin1Char(']'));
    } else {
        enqueue(line);
    }
}

void FileLogSink::enqueue(const QString &line)
{
    // Scrubbing here, before the queue, covers the appended correlation id too, and flush can
    // write the lines as they are.
    queue.push_back(scrubForLog(line));
    while (static_cast<qsizetype>(queue.size()) > kMaxQueuedLines) {
        queue.pop_front();
    }
    scheduleFlush();
}

void FileLogSink::scheduleFlush()
{
    if (static_cast<qsizetype>(queue.size()) >= kImmediateFlushLines) {
        flushTimer.stop();
        flush();
        return;
    }
    // A running timer is not restarted, so the delay counts from the first waiting line: lines at
    // 0, 40 and 90 ms go out together at about 100 ms, and a steady stream cannot postpone the
    // write.
    if (!flushTimer.isActive()) {
        flushTimer.start(kFlushDelay, [this] { flush(); });
    }
}

void FileLogSink::flush()
{
    if (queue.empty() || !currentFile || !logFolder) {
        return;
    }
    QString text;
    qsizetype total = 0;
    for (const QString &line : queue) {
        // One extra for the newline: ab and cde need 2+1+3+1 = 7 characters.
        total += line.size() + 1;
    }
    text.reserve(total);
    for (const QString &line : queue) {
        text += line;
        text += QLatin1Char('\n');
    }
    queue.clear();
    // The job captures its own folder, base name and bytes, so the writer thread does not touch
    // members that the event loop uses.
    writer->post(
        [folder = *logFolder, base = baseName, bytes = text.toUtf8()] { appendAndRotate(folder, base, bytes); });
}

Task<void> FileLogSink::drainNow()
{
    flushTimer.stop();
    flush();
    // An empty job suffices because jobs run in order: by its turn every earlier batch has been
    // tried, even one whose append failed.
    co_await WriterBarrier([this](std::function<void()> resume) { writer->post([] {}, std::move(resume)); });
}

void FileLogSink::waitForWriter()
{
    writer->waitIdle();
}

QStringList FileLogSink::listLogFiles() const
{
    QStringList out;
    if (!logFolder || !QDir(*logFolder).exists()) {
        return out;
    }
    const QFileInfoList entries = QDir(*logFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo &entry : entries) {
        // The prefix also matches rotated files and those of runs with another suffix, such as
        // vesk.1.log and vesk-dev.log.
        if (entry.fileName().startsWith(flag())) {
            out.append(entry.absoluteFilePath());
        }
    }
    return out;
}

QString FileLogSink::statusReport() const
{
    QString out;
    const auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("initialized: ") + (initialized ? QStringLiteral("true") : QStringLiteral("false")));
    line(QStringLiteral("logsDir:     ") + (logFolder ? *logFolder : QStringLiteral("(null — init 未成功?)")));
    line(QStringLiteral("flag:        ") + flag());
    line(QStringLiteral("bufferedLines(未刷盘): ") + QString::number(queue.size()));
    if (initErrorText) {
        line(QStringLiteral("initError:   ") + *initErrorText);
    }
    try {
        const QStringList files = listLogFiles();
        line(QStringLiteral("diskLogFiles: ") + QString::number(files.size()));
        for (const QString &path : files) {
            const QFileInfo info(path);
            // The writer thread may rotate files between the listing and this look, so a listed
            // path may be gone.
            if (info.exists()) {
                line(QStringLiteral("  - ") + info.fileName() + QStringLiteral("  ") + QString::number(info.size()) +
                     QLatin1Char('B'));
            } else {
                line(QStringLiteral("  - ") + info.fileName() + QStringLiteral("  (读取大小失败)"));
            }
        }
        if (files.isEmpty()) {
            line(QStringLiteral(
                "⚠️ 盘上无日志文件。若 initialized=false 见 initError;若 initialized=true "
                "仍空,可能是本次会话刚起未写、或写盘权限丢。"));
        }
    } catch (const std::exception &e) {
        line(QStringLiteral("列举日志文件失败: ") + QString::fromUtf8(e.what()));
    }
    return out;
}

} // namespace vesk
