#include "support/test_kit.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

// The client shows its window and ends cleanly (exit code 0) on SIGTERM.
TEST(ClientProcess, StartsAndEndsCleanlyOnSigterm)
{
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/Vesk");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(bin, {});
    ASSERT_TRUE(process.waitForStarted(10000)) << bin.toStdString();
    // Give it time to create the window; a broken QML module ends it with exit code 1 by then.
    process.waitForFinished(1500);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}
