#include "support/child_process.h"
#include "support/test_kit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The client shows its window and ends cleanly (exit code 0) on SIGTERM.
TEST(ClientProcess, StartsAndEndsCleanlyOnSigterm)
{
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/Vesk");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString readyFile = dir.filePath(QStringLiteral("ready"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VESK_READY_FILE"), readyFile);
    process.setProcessEnvironment(env);
    process.start(bin, {});
    ASSERT_TRUE(process.waitForStarted(vesk::test::childStartLimitMs)) << bin.toStdString();
    // The client says when its window exists; a broken QML module ends it (exit code 1) without saying so.
    // The cap only bounds a hang on a very slow machine.
    const bool ready = vesk::test::waitForChild(process, [&] { return QFile::exists(readyFile); });
    ASSERT_TRUE(ready && process.state() == QProcess::Running) << process.readAllStandardError().toStdString();
    QFile written(readyFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toLongLong(), process.processId());

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(vesk::test::childStartLimitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}
