#include "app/shell/client_process_support.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using vesk::test::clientEnvironment;

// A link that starts a second client reaches the running one, which registered the scheme at its start; the
// second ends with exit code 0 before its bootstrap goes on.
TEST(ClientProcess, SecondStartHandsItsLinkToTheRunningClient)
{
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/Vesk");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString readyFile = home.filePath(QStringLiteral("ready"));
    QProcess first;
    first.setProcessEnvironment(clientEnvironment(home.path(), readyFile));
    QByteArray output;
    QObject::connect(&first, &QProcess::readyReadStandardOutput, [&] { output += first.readAllStandardOutput(); });
    QObject::connect(&first, &QProcess::readyReadStandardError, [&] { output += first.readAllStandardError(); });
    first.start(bin, {});
    ASSERT_TRUE(first.waitForStarted(vesk::test::childStartLimitMs));
    // Links are taken once the controller listens for them, after the first frame.
    ASSERT_TRUE(vesk::test::waitForChild(first, [&] { return output.contains("initAppLinksListen"); }));
    ASSERT_EQ(first.state(), QProcess::Running) << output.right(4000).toStdString();
    const QString entry = home.filePath(QStringLiteral(".local/share/applications/vesk-url-handler.desktop"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(entry); }, vesk::test::childStartLimitMs));

    QProcess second;
    second.setProcessEnvironment(clientEnvironment(home.path()));
    second.start(bin, {QStringLiteral("vesk://install-config?url=https%3A%2F%2Fpanel.invalid%2Fsub")});
    // The second client's whole run is its start, which may be slow; what is judged is how it ends.
    ASSERT_TRUE(second.waitForFinished(vesk::test::childStartLimitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("boot:second-instance-exit")));

    EXPECT_TRUE(QTest::qWaitFor([&] { return output.contains("onAppLink: vesk://install-config"); },
                                vesk::test::childStartLimitMs))
        << output.right(4000).toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(vesk::test::childStartLimitMs));
    EXPECT_EQ(first.exitCode(), 0) << output.right(6000).toStdString();
}
