#include "desktop/log_export.h"

#include "app/log/log_test_support.h"
#include "common/picker.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

namespace vesk {
namespace {

// The archive's entries in order, name → text.
std::vector<std::pair<QString, QString>> unzip(const QByteArray &bytes)
{
    std::vector<std::pair<QString, QString>> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        ADD_FAILURE() << "not a zip archive";
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray data(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        entries.emplace_back(QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)),
                             QString::fromUtf8(data));
    }
    zip_close(archive);
    return entries;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList names(const std::vector<std::pair<QString, QString>> &entries)
{
    QStringList out;
    for (const auto &entry : entries) {
        out << entry.first;
    }
    return out;
}

TEST(LogExport, EntriesComeInSupportsOrderAndUnreadableLogsAreLeftOut)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("vesk.log"), "newest\n");
    writeFile(dir.filePath("vesk.1.log"), "older\n");
    LogArchiveInput input;
    input.logFiles = {dir.filePath("vesk.log"), dir.filePath("missing.log"), dir.filePath("vesk.1.log")};
    input.logStatus = "status";
    input.currentSession = "a\nb";
    input.connectivity = "report";
    input.bootLog = QString("boot");
    input.logBaseName = "vesk";
    input.exportedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 9, 10), Qt::UTC);

    const auto entries = unzip(buildLogArchive(input));
    EXPECT_EQ(names(entries), QStringList({"logs/vesk.log", "logs/vesk.1.log", "log_status.txt", "current_session.log",
                                           "connectivity.txt", "boot.log", "README.txt"}));
    EXPECT_EQ(entries[0].second, "newest\n");
    EXPECT_EQ(entries[3].second, "a\nb");

    input.bootLog.reset();
    EXPECT_FALSE(names(unzip(buildLogArchive(input))).contains("boot.log"));
}

TEST(LogExport, ReadmeIsTheFixedTextWithVersionBaseNameAndTime)
{
    const QString readme = logExportReadme("", "vesk", QDateTime(QDate(2026, 3, 1), QTime(8, 9, 10), Qt::UTC));
    const QStringList lines = readme.split('\n');
    ASSERT_EQ(lines.size(), 20); // 19 lines and the final line break
    EXPECT_EQ(lines[0], "Talmir 诊断日志导出 (vunknown)");
    EXPECT_EQ(lines[3], "导出时间 (UTC):  2026-03-01T08:09:10.000Z");
    EXPECT_EQ(lines[7], "  connectivity.txt   导出时现跑的连接自检（直连/订阅/选中节点出网）——\"没速度\"先看这个");
    EXPECT_EQ(lines[9], "  logs/vesk.log       当前最新的运行日志（持久化滚动写盘，含核心日志）");
    EXPECT_EQ(lines[17], "  grep \"\\[CORE\\]\"   logs/*.log   # 只看 mihomo 核心日志（节点 dial/延迟/DNS/规则）");
    EXPECT_EQ(lines[19], "");
    EXPECT_TRUE(
        logExportReadme("1.2.3", "vesk", QDateTime::currentDateTimeUtc()).startsWith("Talmir 诊断日志导出 (v1.2.3)\n"));
}

TEST(LogExport, AFullExportCarriesNoPlantedSecret)
{
    const QString helperSecret = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
    const QString controllerSecret = "c0ntr0llerS3cretValue42";
    const QString panelToken = "eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjQyfQ.q1w2e3r4t5y6u7i8o9p0";
    const QString subscription = "https://sub.example-panel.net/api/v1/client/subscribe?token=a1b2c3d4e5f6a7b8c9d0";
    const QString planted = "x-vesk-helper: " + helperSecret + "\n" + "Authorization: Bearer " + controllerSecret +
                            "\n" + "panel login ok token=" + panelToken + "\n" + "updating profile from " +
                            subscription + "\n" + "{\"secret\":\"" + controllerSecret + "\",\"auth_data\":\"" +
                            panelToken + "\"}\n";
    QTemporaryDir dir;
    writeFile(dir.filePath("vesk.log"), planted.toUtf8());
    LogArchiveInput input;
    input.logFiles = {dir.filePath("vesk.log")};
    input.logStatus = planted;
    input.currentSession = planted;
    input.connectivity = planted;
    input.bootLog = planted;
    input.logBaseName = "vesk";
    input.exportedAt = QDateTime::currentDateTimeUtc();

    const QByteArray bytes = test::await(packLogArchive(input));
    const auto entries = unzip(bytes);
    ASSERT_EQ(entries.size(), 6u);
    for (const auto &[name, text] : entries) {
        for (const QString &secret :
             {helperSecret, controllerSecret, panelToken, subscription, QString("a1b2c3d4e5f6a7b8c9d0")}) {
            EXPECT_FALSE(text.contains(secret)) << name.toStdString() << " leaks " << secret.toStdString();
        }
    }
    // Nothing compressed may hide a secret either.
    for (const QString &secret : {helperSecret, controllerSecret, panelToken}) {
        EXPECT_FALSE(bytes.contains(secret.toUtf8()));
    }
}

TEST(LogExport, BootDiagnosticsAreTheMatchingPlainFilesJoined)
{
    QTemporaryDir dir;
    EXPECT_EQ(readBootDiagnostics(dir.path()), std::nullopt);
    EXPECT_EQ(readBootDiagnostics(dir.filePath("gone")), std::nullopt);

    writeFile(dir.filePath("vesk-boot-diagnostics-11.log"), "first");
    writeFile(dir.filePath("vesk-boot-diagnostics-22.log"), "second");
    writeFile(dir.filePath("vesk-boot-diagnostics-33.txt"), "wrong suffix");
    writeFile(dir.filePath("other-boot-diagnostics-44.log"), "wrong prefix");
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("private.log"), "not ours");
    ASSERT_TRUE(QFile::link(elsewhere.filePath("private.log"), dir.filePath("vesk-boot-diagnostics-55.log")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("vesk-boot-diagnostics-66.log"));

    EXPECT_EQ(readBootDiagnostics(dir.path()),
              QString("--- vesk-boot-diagnostics-11.log ---\nfirst\n\n--- vesk-boot-diagnostics-22.log ---\nsecond"));
}

using LogExportRun = test::LogSinkTest;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(LogExportRun, GathersTheSelfTestLogsSessionAndBootThenSavesWhereTheUserChose)
{
    initSink();
    sink->write("a log line with token=abcdef0123456789abcdef");
    QTemporaryDir boot;
    writeFile(boot.filePath("vesk-boot-diagnostics-7.log"), "step 1 ok");
    const QString target = test::testHome() + "/out/diag.zip";
    QString suggested;
    Picker::instance().setChooser([&](const QString &name, const QString &) -> Task<std::optional<QString>> {
        suggested = name;
        co_return target;
    });

    LogExportSources sources;
    sources.sink = sink.get();
    sources.selfTest = []() -> Task<QString> { co_return QString("# 连接自检 @ now"); };
    sources.sessionLog = [] { return QStringList{"one", "two"}; };
    sources.appVersion = "2.0.1";
    sources.bootFolder = boot.path();
    EXPECT_TRUE(test::await(exportLogs(sources), &clock));
    Picker::instance().setChooser({});

    EXPECT_TRUE(suggested.startsWith("Talmir_") && suggested.endsWith(".zip"));
    const auto entries = unzip(readAll(target));
    EXPECT_EQ(names(entries), QStringList({"logs/vesk.log", "log_status.txt", "current_session.log", "connectivity.txt",
                                           "boot.log", "README.txt"}));
    EXPECT_TRUE(entries[0].second.contains("a log line with token="));
    EXPECT_FALSE(entries[0].second.contains("abcdef0123456789abcdef"));
    EXPECT_EQ(entries[2].second, "one\ntwo");
    EXPECT_EQ(entries[3].second, "# 连接自检 @ now");
    EXPECT_EQ(entries[4].second, "--- vesk-boot-diagnostics-7.log ---\nstep 1 ok");
    EXPECT_TRUE(entries[5].second.startsWith("Talmir 诊断日志导出 (v2.0.1)"));
}

// The boot log comes from the client's private runtime folder alone: a file planted in the shared temporary folder,
// where it used to be looked for, or one of another user's in the private folder never enters the archive.
TEST_F(LogExportRun, OnlyTheUsersOwnBootDiagnosticsEnterTheArchive)
{
    QTemporaryDir runtime;
    QTemporaryDir shared;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    std::vector<std::pair<const char *, QByteArray>> saved;
    for (const char *name : {"XDG_RUNTIME_DIR", "TEMP", "TMP", "TMPDIR"}) {
        saved.emplace_back(name, qgetenv(name));
        qputenv(name, (std::string_view(name) == "XDG_RUNTIME_DIR" ? runtime.path() : shared.path()).toUtf8());
    }
    writeFile(shared.filePath("vesk-boot-diagnostics-1.log"), "planted in the shared folder");
    const QString own = bootDiagnosticsFolder();
    EXPECT_EQ(own, runtime.filePath("vesk"));
    writeFile(own + "/vesk-boot-diagnostics-2.log", "my own boot");
    if (::geteuid() == 0) {
        writeFile(own + "/vesk-boot-diagnostics-3.log", "another user's");
        ASSERT_EQ(::chown(QFile::encodeName(own + "/vesk-boot-diagnostics-3.log").constData(), 65534, 65534), 0);
    }

    initSink();
    const QString target = test::testHome() + "/boot-diag.zip";
    Picker::instance().setChooser(
        [&](const QString &, const QString &) -> Task<std::optional<QString>> { co_return target; });
    LogExportSources sources;
    sources.sink = sink.get();
    sources.selfTest = []() -> Task<QString> { co_return QString(); };
    const bool saved_ = test::await(exportLogs(sources), &clock);
    Picker::instance().setChooser({});
    for (const auto &[name, value] : saved) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ASSERT_TRUE(saved_);
    QString boot;
    for (const auto &[name, text] : unzip(readAll(target))) {
        if (name == "boot.log") {
            boot = text;
        }
    }
    EXPECT_EQ(boot, "--- vesk-boot-diagnostics-2.log ---\nmy own boot");
}

TEST_F(LogExportRun, AFailedSelfTestIsWrittenAndACancelledDialogWritesNothing)
{
    initSink();
    Picker::instance().setChooser(
        [](const QString &, const QString &) -> Task<std::optional<QString>> { co_return std::nullopt; });
    LogExportSources sources;
    sources.sink = sink.get();
    sources.selfTest = []() -> Task<QString> {
        throw std::runtime_error("core gone");
        co_return QString();
    };
    QTemporaryDir emptyBoot;
    sources.bootFolder = emptyBoot.path();
    EXPECT_FALSE(test::await(exportLogs(sources), &clock));

    const QString target = test::testHome() + "/diag.zip";
    Picker::instance().setChooser(
        [&](const QString &, const QString &) -> Task<std::optional<QString>> { co_return target; });
    EXPECT_TRUE(test::await(exportLogs(sources), &clock));
    Picker::instance().setChooser({});
    const auto entries = unzip(readAll(target));
    EXPECT_FALSE(names(entries).contains("boot.log"));
    for (const auto &[name, text] : entries) {
        if (name == "connectivity.txt") {
            EXPECT_EQ(text, "连接自检失败: core gone");
        }
    }
}

TEST_F(LogExportRun, ASavedExportHoldsNoSecretPlantedInAnySource)
{
    const QString helperSecret = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
    const QString controllerSecret = "c0ntr0llerS3cretValue42";
    const QString panelToken = "eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOjQyfQ.q1w2e3r4t5y6u7i8o9p0";
    const QString subscription = "https://sub.example-panel.net/api/v1/client/subscribe?token=a1b2c3d4e5f6a7b8c9d0";
    const QStringList planted = {"x-vesk-helper: " + helperSecret, "Authorization: Bearer " + controllerSecret,
                                 "panel login ok token=" + panelToken, "updating profile from " + subscription};
    initSink();
    for (const QString &line : planted) {
        sink->write(line);
    }
    QTemporaryDir boot;
    writeFile(boot.filePath("vesk-boot-diagnostics-1.log"), planted.join('\n').toUtf8());
    const QString target = test::testHome() + "/diag.zip";
    Picker::instance().setChooser(
        [&](const QString &, const QString &) -> Task<std::optional<QString>> { co_return target; });
    LogExportSources sources;
    sources.sink = sink.get();
    sources.selfTest = [&]() -> Task<QString> { co_return planted.join('\n'); };
    sources.sessionLog = [&] { return planted; };
    sources.bootFolder = boot.path();
    ASSERT_TRUE(test::await(exportLogs(sources), &clock));
    Picker::instance().setChooser({});

    const auto entries = unzip(readAll(target));
    ASSERT_EQ(entries.size(), 6u);
    for (const auto &[name, text] : entries) {
        for (const QString &secret : {helperSecret, controllerSecret, panelToken, subscription}) {
            EXPECT_FALSE(text.contains(secret)) << name.toStdString() << " leaks " << secret.toStdString();
        }
    }
}

} // namespace
} // namespace vesk
