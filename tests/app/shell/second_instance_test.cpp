#include "app/shell/client_process_support.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using vesk::test::clientEnvironment;

// A second start beside a running client ends at once with exit code 0, before its bootstrap takes any other step,
// and brings the running client's window forward: where no tray is shown that is the only way back to it.
TEST(ClientProcess, SecondInstanceEndsAtOnceAndShowsTheRunningWindow)
{
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/Vesk");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString readyFile = home.filePath(QStringLiteral("ready"));
    QProcess first;
    first.setProcessEnvironment(clientEnvironment(home.path(), readyFile));
    QByteArray firstOutput;
    QObject::connect(&first, &QProcess::readyReadStandardOutput, [&] { firstOutput += first.readAllStandardOutput(); });
    QObject::connect(&first, &QProcess::readyReadStandardError, [&] { firstOutput += first.readAllStandardError(); });
    first.start(bin, {});
    ASSERT_TRUE(first.waitForStarted(vesk::test::childStartLimitMs));
    ASSERT_TRUE(vesk::test::waitForChild(first, [&] { return QFile::exists(readyFile); }));
    ASSERT_EQ(first.state(), QProcess::Running) << firstOutput.right(4000).toStdString();

    // A temporary of the running client, as it is while that client saves: the second start must not take it for
    // what a killed run left.
    const QString temporary = home.filePath(QStringLiteral(".local/share/Vesk/Vesk/shared_preferences.json.Tq7wPz"));
    {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    QProcess second;
    second.setProcessEnvironment(clientEnvironment(home.path(), home.filePath(QStringLiteral("ready-2"))));
    second.start(bin, {});
    // The second client's whole run is its start, which may be slow; what is judged is how it ends.
    ASSERT_TRUE(second.waitForFinished(vesk::test::childStartLimitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString output = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(output.contains(QStringLiteral("boot:second-instance-exit"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("boot:single-instance-lock-acquired")));
    EXPECT_FALSE(output.contains(QStringLiteral("boot:global-state-init-done")));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("ready-2"))));
    EXPECT_TRUE(QFile::exists(temporary));

    const QByteArray shown = QStringLiteral("第二次启动, 显示窗口: visible=true").toUtf8();
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstOutput.contains(shown); }, vesk::test::childStartLimitMs))
        << firstOutput.right(4000).toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(vesk::test::childStartLimitMs));
    EXPECT_EQ(first.exitCode(), 0) << firstOutput.right(6000).toStdString();
}
