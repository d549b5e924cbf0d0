#include "app/log/log_test_support.h"
#include "log/file_log_sink.h"
#include "log/package_info_source.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

using FileLogSinkTest = vesk::test::LogSinkTest;

QString logPath(const QString &name)
{
    return QDir(vesk::test::testHome()).filePath(QStringLiteral("vesk-logs/") + name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(FileLogSinkTest, IgnoresLinesBeforeInitAndStartsEachRunWithTheHeader)
{
    vesk::setPackageInfoSource([] {
        return vesk::AppPackageInfo{.packageName = QStringLiteral("vesk"),
                                    .version = QStringLiteral("1.2.3"),
                                    .buildNumber = QStringLiteral("45")};
    });
    sink->write(QStringLiteral("too early"));
    EXPECT_EQ(sink->bufferedLines(), 0);
    initSink();
    sink->write(QStringLiteral("first"));
    vesk::test::await(sink->drainNow(), &clock);
    vesk::setPackageInfoSource({});

    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression header(
        QStringLiteral("^═{11} Talmir 1\\.2\\.3\\+45 \\| windows .* \\| flag=vesk \\| pid=\\d+ \\| @ "
                       "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ═{11}$"));
    EXPECT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("first"));
}

TEST_F(FileLogSinkTest, BatchesLinesUntilTheTimerOrTwoHundredAreWaiting)
{
    initSink();
    vesk::test::await(sink->drainNow(), &clock);
    for (int i = 0; i < 199; ++i) {
        sink->write(QStringLiteral("line %1").arg(i));
    }
    clock.advance(99ms);
    EXPECT_EQ(fileLines().size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(fileLines().size(), 200);

    for (int i = 0; i < 200; ++i) {
        sink->write(QStringLiteral("more %1").arg(i));
    }
    EXPECT_EQ(sink->bufferedLines(), 0);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 400);
    EXPECT_EQ(lines.last(), QStringLiteral("more 199"));
}

TEST_F(FileLogSinkTest, DrainInterruptsTheTimerAndLaterLinesStillArrive)
{
    initSink();
    sink->write(QStringLiteral("a"));
    vesk::test::await(sink->drainNow(), &clock);
    EXPECT_EQ(fileLines().size(), 2);
    sink->write(QStringLiteral("b"));
    clock.advance(100ms);
    EXPECT_EQ(fileLines().last(), QStringLiteral("b"));
}

TEST_F(FileLogSinkTest, LinesAreSanitisedAndABurstArrivesWholeAndInOrder)
{
    initSink();
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) {
        sink->write(QStringLiteral("n=%1 from 10.0.0.%2").arg(i).arg(i % 250));
    }
    vesk::test::await(sink->drainNow(), &clock);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), count + 1);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(lines[i + 1], QStringLiteral("n=%1 from [ip]").arg(i));
    }
}

TEST_F(FileLogSinkTest, RotatesAtFiveMebibytesKeepingThreeGenerations)
{
    QDir().mkpath(logPath(QString()));
    {
        QFile big(logPath(QStringLiteral("vesk.log")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(vesk::FileLogSink::kRotateBytes - 10, 'x'));
        QFile one(logPath(QStringLiteral("vesk.1.log")));
        ASSERT_TRUE(one.open(QIODevice::WriteOnly));
        one.write("generation one\n");
        QFile two(logPath(QStringLiteral("vesk.2.log")));
        ASSERT_TRUE(two.open(QIODevice::WriteOnly));
        two.write("generation two\n");
    }
    initSink();
    vesk::test::await(sink->drainNow(), &clock); // the header pushes vesk.log past the limit
    sink->waitForWriter();
    EXPECT_EQ(readAll(logPath(QStringLiteral("vesk.2.log"))), QByteArray("generation one\n"));
    EXPECT_GE(QFileInfo(logPath(QStringLiteral("vesk.1.log"))).size(), vesk::FileLogSink::kRotateBytes);
    EXPECT_EQ(QFileInfo(logPath(QStringLiteral("vesk.log"))).size(), 0);

    sink->write(QStringLiteral("after rotation"));
    vesk::test::await(sink->drainNow(), &clock);
    EXPECT_EQ(fileLines(), QStringList{QStringLiteral("after rotation")});
    EXPECT_EQ(sink->listLogFiles().size(), 3);
}

TEST_F(FileLogSinkTest, LastLinesReachTheFileWhenTheClientQuitsAndWhenTheSinkGoes)
{
    initSink();
    sink->write(QStringLiteral("before quit"));
    // What QCoreApplication::exec emits on its way out; no timer runs after it.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(sink->bufferedLines(), 0);
    EXPECT_EQ(fileLines().last(), QStringLiteral("before quit"));

    sink->write(QStringLiteral("last words"));
    sink.reset();
    QFile file(logPath(QStringLiteral("vesk.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("before quit\nlast words\n"));
}

TEST_F(FileLogSinkTest, ADeletedLogFolderIsMadeAgainAtTheNextWrite)
{
    initSink();
    vesk::test::await(sink->drainNow(), &clock);
    sink->waitForWriter();
    ASSERT_TRUE(QDir(logPath(QString())).removeRecursively());
    sink->write(QStringLiteral("after the folder went"));
    vesk::test::await(sink->drainNow(), &clock);
    EXPECT_EQ(fileLines(), QStringList{QStringLiteral("after the folder went")});
}

TEST_F(FileLogSinkTest, SuffixIsSanitisedIntoTheBaseName)
{
    initSink(QStringLiteral("my service!"));
    vesk::test::await(sink->drainNow(), &clock);
    EXPECT_EQ(QFileInfo(sink->currentFilePath()).fileName(), QStringLiteral("vesk-my_service_.log"));
    EXPECT_EQ(fileLines(QStringLiteral("vesk-my_service_.log")).size(), 1);
    EXPECT_EQ(vesk::FileLogSink::sanitizeName(QString()), QStringLiteral("app"));
    EXPECT_EQ(vesk::FileLogSink::sanitizeName(QStringLiteral("a/b.c")), QStringLiteral("a_b_c"));
}

TEST_F(FileLogSinkTest, StatusReportOfAFailedAndThenARetriedInit)
{
    const QString blocker = QDir(vesk::test::testHome()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    vesk::test::await(sink->init(blocker), &clock);
    EXPECT_FALSE(sink->isInitialized());
    const QString failed = sink->statusReport();
    EXPECT_THAT(failed.toStdString(), HasSubstr("initialized: false\nlogsDir:     (null — init 未成功?)\n"
                                                "flag:        vesk\nbufferedLines(未刷盘): 0\ninitError:   "));
    EXPECT_THAT(failed.toStdString(), HasSubstr("diskLogFiles: 0\n⚠️ 盘上无日志文件。"));
    EXPECT_THAT(vesk::test::capturedQtMessages().join('\n').toStdString(), HasSubstr("[FileLogSink] init failed: "));

    initSink();
    vesk::test::await(sink->drainNow(), &clock);
    const QString report = sink->statusReport();
    EXPECT_THAT(report.toStdString(), HasSubstr("initialized: true\n"));
    EXPECT_THAT(report.toStdString(), testing::Not(HasSubstr("initError")));
    const qint64 size = QFileInfo(sink->currentFilePath()).size();
    EXPECT_THAT(report.toStdString(),
                HasSubstr(QStringLiteral("diskLogFiles: 1\n  - vesk.log  %1B\n").arg(size).toStdString()));
}
