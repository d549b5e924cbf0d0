/*
 * Collects logs, a connectivity self-test and status texts, and saves them as one zip where the
 * user chooses. The export coroutine gathers the input in order, hands it by value to a worker
 * thread that builds the archive in memory, then passes the bytes to the file picker. Logs and
 * reports go through the log scrubber just before they are added. A failed self-test or an
 * unreadable log does not stop the export, but a zip error does.
 */
#include "desktop/log_export.h"

#include "common/owner_only_files.h"
#include "common/picker.h"
#include "common/utils.h"
#include "log/file_log_sink.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>

#include <zip.h>

#include <list>
#include <stdexcept>

namespace vesk {

QString logExportReadme(const QString &appVersion, const QString &logBaseName, const QDateTime &exportedAt)
{
    const QString version = appVersion.isEmpty() ? QStringLiteral("unknown") : appVersion;
    const QString &b = logBaseName;
    // The base name is woven into the file list, so it has to match the names the sink writes:
    // with "app" the text points to logs/app.log, logs/app.1.log and logs/app.2.log.
    const QStringList lines = {
        QStringLiteral("Talmir 诊断日志导出 (v") + version + QLatin1Char(')'),
        QStringLiteral("============================"),
        QString(),
        QStringLiteral("导出时间 (UTC):  ") + exportedAt.toUTC().toString(Qt::ISODateWithMs),
        QStringLiteral("脱敏:           ✅ 已脱敏 (订阅地址/token/密码/email/IP "
                       "已打码;访问的域名与节点名保留供客服排障,请勿公开发群)"),
        QString(),
        QStringLiteral("文件说明:"),
        QStringLiteral("  connectivity.txt   导出时现跑的连接自检（直连/订阅/选中节点出网）——\"没速度\"先看这个"),
        QStringLiteral("  log_status.txt     落盘器健康状态——**") + b +
            QStringLiteral(".log 缺席时先看这个**(是 init 失败还是没写盘)"),
        QStringLiteral("  logs/") + b + QStringLiteral(".log       当前最新的运行日志（持久化滚动写盘，含核心日志）"),
        QStringLiteral("  logs/") + b + QStringLiteral(".1.log     上一份历史"),
        QStringLiteral("  logs/") + b + QStringLiteral(".2.log     再上一份"),
        QStringLiteral("  current_session.log  本次启动 in-memory 缓冲（最近 500 条）"),
        QStringLiteral("  boot.log           桌面端启动早期诊断（仅当 plugin 初始化失败时有内容）"),
        QString(),
        QStringLiteral("客服 grep 示例:"),
        QStringLiteral("  grep \"ERR-XXXXXXXX\" logs/*.log   # 按用户提供的诊断码反查"),
        QStringLiteral("  grep \"\\[CORE\\]\"   logs/*.log   # 只看 mihomo 核心日志（节点 dial/延迟/DNS/规则）"),
        QStringLiteral("  grep \"\\[SELFTEST\\]\" logs/*.log # 连接自检结果（也在 connectivity.txt）"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

namespace {

// Builds a zip in memory: construct, add entries, then call finish once. Errors are thrown as
// runtime_error with a "zip: " prefix, and the destructor releases whatever is still held.
class ZipWriter {
public:
    ZipWriter()
    {
        zip_error_t error;
        zip_error_init(&error);
        source = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (source) {
            archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
        }
        if (!archive) {
            // The text is copied before zip_error_fini, which may free the string that
            // zip_error_strerror returned.
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            // A failed open leaves the source with the caller, and the destructor does not run
            // after a throwing constructor, so it is freed here.
            if (source) {
                zip_source_free(source);
            }
            throw std::runtime_error("zip: " + text.toStdString());
        }
        zip_error_fini(&error);
        // The buffer source must outlive zip_close, which is where the bytes are written.
        zip_source_keep(source);
    }
    ~ZipWriter()
    {
        // Still set when finish was not reached or zip_close failed; discarding drops the
        // archive's own reference to the source, and the free below drops the one kept by the
        // constructor.
        if (archive) {
            zip_discard(archive);
        }
        zip_source_free(source);
    }
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    void add(const QString &name, const QString &text)
    {
        // libzip reads the data only at zip_close: keep it alive until then.
        const QByteArray &data = contents.emplace_back(text.toUtf8());
        zip_source_t *entry = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (!entry) {
            fail();
        }
        // On success the archive owns the entry; on failure it stays ours and must be freed. With
        // the overwrite flag a repeated name replaces the earlier entry, so two log files of the
        // same name in different folders would leave the later one.
        if (zip_file_add(archive, name.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(entry);
            fail();
        }
    }

    QByteArray finish()
    {
        // A failed close leaves the archive open, so fail can still read its error and the
        // destructor discards it.
        if (zip_close(archive) < 0) {
            fail();
        }
        // zip_close has freed the archive; without this the destructor would discard it a second
        // time.
        archive = nullptr;
        QByteArray bytes;
        if (zip_source_open(source) < 0) {
            return bytes;
        }
        char buffer[64 * 1024];
        zip_int64_t got = 0;
        // Reads up to 65536 bytes a turn: an archive of 150000 bytes arrives as 65536, 65536 and
        // 18928, then 0 ends the loop. A negative result ends it too and is told apart below,
        // after the source is closed.
        while ((got = zip_source_read(source, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<qsizetype>(got));
        }
        zip_source_close(source);
        if (got < 0) {
            throw std::runtime_error("zip: reading the encoded archive failed");
        }
        return bytes;
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error(std::string("zip: ") + zip_strerror(archive)); }

    zip_source_t *source = nullptr;
    zip_t *archive = nullptr;
    // Destroyed after the destructor body has discarded the archive, so entries never point at
    // freed text.
    std::list<QByteArray> contents;
};

} // namespace

QByteArray buildLogArchive(const LogArchiveInput &input)
{
    ZipWriter zip;
    for (const QString &path : input.logFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        // A file that broke off while being read is left out whole rather than added cut short.
        if (file.error() != QFileDevice::NoError) {
            continue;
        }
        zip.add(QStringLiteral("logs/") + QFileInfo(path).fileName(), scrubForLog(text));
    }
    zip.add(QStringLiteral("log_status.txt"), scrubForLog(input.logStatus));
    zip.add(QStringLiteral("current_session.log"), scrubForLog(input.currentSession));
    zip.add(QStringLiteral("connectivity.txt"), scrubForLog(input.connectivity));
    // Without boot diagnostics the entry is absent, not empty.
    if (input.bootLog) {
        zip.add(QStringLiteral("boot.log"), scrubForLog(*input.bootLog));
    }
    zip.add(QStringLiteral("README.txt"), logExportReadme(input.appVersion, input.logBaseName, input.exportedAt));
    return zip.finish();
}

// Scrubbing and compressing run on a thread pool thread, so the caller's thread stays free. The
// input is moved into the task, which therefore depends on nothing the caller might destroy.
Task<QByteArray> packLogArchive(LogArchiveInput input)
{
    // A named future, not a temporary inside co_await: g++ 12 mishandles the lifetime of such temporaries.
    // Errors travel back as text: QtConcurrent would hand a plain std::exception over as an anonymous one.
    auto packing = QtConcurrent::run([input = std::move(input)]() -> std::pair<QByteArray, QString> {
        try {
            return {buildLogArchive(input), QString()};
        } catch (const std::exception &e) {
            return {QByteArray(), QString::fromUtf8(e.what())};
        }
    });
    const auto [bytes, error] = co_await packing;
    // Empty text means success; this holds for zip failures because their messages always carry
    // the prefix.
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    co_return bytes;
}

QString bootDiagnosticsFolder()
{
    return OwnerOnlyFiles::privateRuntimeFolder().value_or(QString());
}

std::optional<QString> readBootDiagnostics(const QString &folder)
{
    const QDir dir(folder);
    // The empty check matters: QDir takes an empty path as the current directory, which would then
    // be searched.
    if (folder.isEmpty() || !dir.exists()) {
        return std::nullopt;
    }
    // Anchored at both ends: "vesk-boot-diagnostics-4211.log" matches, while the same name with
    // ".bak" added does not.
    static const QRegularExpression pattern(QStringLiteral("^vesk-boot-diagnostics-\\d+\\.log$"));
    QStringList parts;
    // Links are not followed, and only this user's own files count: what another user put there is not ours to send.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!pattern.match(name).hasMatch() || !OwnerOnlyFiles::isOwnPlainFile(entry.filePath())) {
            continue;
        }
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Each part is headed by its file name. The order is by name as text, so number 10 comes
        // before number 9.
        parts.append(QStringLiteral("--- ") + name + QStringLiteral(" ---\n") + QString::fromUtf8(file.readAll()));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral("\n\n"));
}

// True when the picker reports a saved file, false when it returns nothing. Just the self-test is
// guarded here; an exception from a later step reaches the caller.
Task<bool> exportLogs(LogExportSources sources)
{
    LogArchiveInput input;
    try {
        if (!sources.selfTest) {
            // Thrown into the handler just below, so a missing self-test is reported in
            // connectivity.txt like a failed one.
            throw std::runtime_error("no self-test");
        }
        input.connectivity = co_await sources.selfTest();
    } catch (...) {
        input.connectivity = QStringLiteral("连接自检失败: ") + describeError(std::current_exception());
    }
    FileLogSink &sink = sources.sink ? *sources.sink : FileLogSink::instance();
    // The self-test's own lines were just queued: they belong in the files being exported.
    co_await sink.drainNow();
    // Listed after the drain, so files that it created or rotated are seen under their current
    // names.
    input.logFiles = sink.listLogFiles();
    input.logStatus = sink.statusReport();
    input.currentSession = sources.sessionLog ? sources.sessionLog().join(QLatin1Char('\n')) : QString();
    input.bootLog = readBootDiagnostics(sources.bootFolder.isEmpty() ? bootDiagnosticsFolder() : sources.bootFolder);
    input.appVersion = sources.appVersion;
    input.logBaseName = FileLogSink::flag();
    input.exportedAt = Clock::instance().now().toUTC();

    const QByteArray bytes = co_await packLogArchive(std::move(input));
    const std::optional<QString> saved = co_await Picker::instance().saveFile(utils::logFile(), bytes);
    co_return saved.has_value();
}

} // namespace vesk
