/*
 * Checks that leftover processes are found and killed by the full path of their executable, not by
 * program or file name. Copies of /bin/sleep give the test harmless processes whose paths it
 * controls. The Windows command lines are only built and compared, so that part runs on any
 * platform.
 */
#include "platform/stray_process_killer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vesk::platform::ProcStrayProcessKiller;
using vesk::platform::StrayProcessKiller;

TEST(StrayProcessKiller, WindowsCommandLines)
{
    // taskkill gets the bare file name, while icacls gets the whole path.
    EXPECT_EQ(StrayProcessKiller::taskkillArguments(QStringLiteral("C:/Program Files/Vesk/VeskCore.exe")),
              (QStringList{"/F", "/IM", "VeskCore.exe"}));
    EXPECT_EQ(vesk::platform::FileAccessReset::icaclsArguments(QStringLiteral("C:/h/running_config.yaml")),
              (QStringList{"C:/h/running_config.yaml", "/reset"}));
}

TEST(StrayProcessKiller, KillsOnlyProcessesOfThePlacedFile)
{
    QTemporaryDir dir;
    const QString placed = dir.filePath("VeskCore");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), placed));
    QFile::setPermissions(placed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The same program under another path, and the same file name elsewhere, stay untouched.
    const QString sameNameElsewhere = dir.filePath("other/VeskCore");
    QDir().mkpath(dir.filePath("other"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sameNameElsewhere));
    QFile::setPermissions(sameNameElsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess stray;
    QProcess bystander;
    QProcess namesake;
    stray.start(placed, {"60"});
    bystander.start(QStringLiteral("/bin/sleep"), {"60"});
    namesake.start(sameNameElsewhere, {"60"});
    // Process ids are valid only after the start, and the killer can match a path only once the
    // copy is running.
    ASSERT_TRUE(stray.waitForStarted() && bystander.waitForStarted() && namesake.waitForStarted());

    ProcStrayProcessKiller killer;
    EXPECT_EQ(killer.processesRunning(placed), QList<qint64>{stray.processId()});
    EXPECT_EQ(killer.killByExecutable(placed), 1);
    EXPECT_TRUE(stray.waitForFinished(3000));
    // A false result is the wanted one: the process is still running after 200 ms.
    EXPECT_FALSE(bystander.waitForFinished(200));
    EXPECT_EQ(namesake.state(), QProcess::Running);
    EXPECT_EQ(killer.killByExecutable(dir.filePath("absent")), 0);
    // Ends and reaps the two survivors, which would otherwise sleep for up to 60 seconds.
    bystander.kill();
    namesake.kill();
    bystander.waitForFinished();
    namesake.waitForFinished();
}
