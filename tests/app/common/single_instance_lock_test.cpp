#include "common/single_instance_lock.h"

#include "common/app_path.h"

#include "support/child_process.h"
#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <iostream>

namespace vesk {
namespace {

const char *childEnv = "VESK_LOCK_CHILD_PATH";

// Run in a child process by the tests below: takes the lock, reports, then holds it until stdin closes
// or the parent kills it.
TEST(SingleInstanceLockChild, HoldUntilKilled)
{
    const QString path = qEnvironmentVariable(childEnv);
    if (path.isEmpty()) {
        GTEST_SKIP() << "only runs as a child process";
    }
    SingleInstanceLock lock([path] { return path; });
    std::cout << (lock.acquire() ? "LOCKED" : "BUSY") << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

class SingleInstanceLockTest : public ::testing::Test {
protected:
    QString path = test::testHome() + QStringLiteral("/Vesk.lock");

    std::unique_ptr<QProcess> startChild()
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childEnv), path);
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SingleInstanceLockChild.HoldUntilKilled")});
        EXPECT_TRUE(child->waitForStarted(test::childStartLimitMs));
        return child;
    }

    static QByteArray answer(QProcess &child)
    {
        // The child's start may be slow; what is judged is only its answer.
        QByteArray out;
        test::waitForChild(child, [&] {
            out += child.readAllStandardOutput();
            return out.contains("LOCKED") || out.contains("BUSY");
        });
        out += child.readAllStandardOutput();
        return out.contains("LOCKED") ? QByteArray("LOCKED") : (out.contains("BUSY") ? "BUSY" : out);
    }
};

TEST_F(SingleInstanceLockTest, SecondAcquireInProcessIsTrueWithoutTouchingFile)
{
    int asked = 0;
    SingleInstanceLock lock([&] {
        ++asked;
        return path;
    });
    ASSERT_TRUE(lock.acquire());
    QFile::remove(path);
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SingleInstanceLockTest, SecondProcessIsRefusedWhileFirstRuns)
{
    SingleInstanceLock lock([&] { return path; });
    ASSERT_TRUE(lock.acquire());
    auto child = startChild();
    EXPECT_EQ(answer(*child), QByteArray("BUSY"));
    child->closeWriteChannel();
    EXPECT_TRUE(child->waitForFinished(test::childStartLimitMs));
}

TEST_F(SingleInstanceLockTest, LockOfKilledProcessIsReleased)
{
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left behind");
    }
    auto child = startChild();
    ASSERT_EQ(answer(*child), QByteArray("LOCKED"));
    SingleInstanceLock lock([&] { return path; });
    EXPECT_FALSE(lock.acquire());

    child->kill();
    ASSERT_TRUE(child->waitForFinished(test::childStartLimitMs));
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(QFile(path).size(), 0);
}

// On a user's first start nothing exists yet under the data folder; the lock in the client's home folder must
// still be taken, or the client would take itself for a second copy and quit.
TEST_F(SingleInstanceLockTest, FirstStartTakesTheLockInTheClientsHomeFolder)
{
    const AppPath paths(AppPath::platformFolders());
    ASSERT_TRUE(paths.homeDirPath().startsWith(test::testHome()));
    SingleInstanceLock lock([&] { return paths.lockFilePath(); });
    EXPECT_TRUE(lock.acquire());
}

TEST_F(SingleInstanceLockTest, MissingFolderGivesFalse)
{
    SingleInstanceLock lock([&] { return test::testHome() + QStringLiteral("/missing/Vesk.lock"); });
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
} // namespace vesk
