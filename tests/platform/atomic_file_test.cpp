#include "platform/atomic_file.h"

#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
// File systems the machine running the tests may not have, played at the C library's calls.
std::atomic<bool> linkRefused{false};
std::atomic<bool> noReplaceUnknown{false};
// A device that fills up under the writer: the first few bytes go, then the write fails (`full`), takes nothing and
// names no error (`stalls`), or says it took all while the file keeps only some (`lies`). Files only: the test's own
// output goes on.
enum class Disk { fine, full, stalls, lies };
std::atomic<Disk> disk{Disk::fine};
} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size) noexcept
{
    const Disk now = fd > 2 ? disk.load() : Disk::fine;
    const size_t some = std::min<size_t>(size, 3);
    switch (now) {
    case Disk::fine:
        return ::syscall(SYS_write, fd, data, size);
    case Disk::full:
        if (::syscall(SYS_write, fd, data, some) < 0) {
            return -1;
        }
        disk = Disk::stalls;
        return ssize_t(some);
    case Disk::stalls:
        return 0;
    case Disk::lies:
        return ::syscall(SYS_write, fd, data, some) < 0 ? -1 : ssize_t(size);
    }
    return -1;
}

extern "C" int link(const char *from, const char *to) noexcept
{
    if (linkRefused) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    if (noReplaceUnknown && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace vesk::platform {
namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override { resetSaveFailureReportForTesting(); }
    void TearDown() override { setSaveFailureSink({}); }

    QStringList temporaries() const
    {
        QStringList found;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (isAtomicWriteTemporary(name)) {
                found << name;
            }
        }
        return found;
    }

    QString folder = QDir(test::testHome()).filePath(QStringLiteral("files"));
    QString path = folder + QStringLiteral("/settings.json");
};

TEST_F(AtomicFile, ReplacesTheWholeFileWithTheModeAsked)
{
    ASSERT_TRUE(writeFileAtomically(path, "first, and longer than the second"));
    EXPECT_EQ(test::fileMode(path), 0600);
    AtomicWriteOptions shared;
    shared.ownerOnly = false;
    shared.durable = false;
    ASSERT_TRUE(writeFileAtomically(path, "second", shared));
    EXPECT_EQ(test::fileBytes(path), QByteArray("second"));
    EXPECT_EQ(test::fileMode(path), 0644);
    ASSERT_TRUE(writeFileAtomically(path, ""));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(temporaries(), QStringList());
}

// Also on file systems without hard links (FAT, some network mounts), and where a rename cannot be told not to replace.
TEST_F(AtomicFile, CreateOnlyKeepsAFileThatIsThere)
{
    const struct {
        const char *fileSystem;
        bool linkRefused;
        bool noReplaceUnknown;
    } cases[] = {{"hard links", false, false}, {"no hard links", true, false}, {"neither", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileSystem);
        QFile::remove(path);
        linkRefused = c.linkRefused;
        noReplaceUnknown = c.noReplaceUnknown;
        AtomicWriteOptions createOnly;
        createOnly.replace = false;
        const auto first = writeFileAtomically(path, "mine", createOnly);
        const auto again = writeFileAtomically(path, "theirs", createOnly);
        linkRefused = noReplaceUnknown = false;
        ASSERT_TRUE(first) << first.error().message.toStdString();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().code, EEXIST);
        EXPECT_EQ(test::fileBytes(path), QByteArray("mine"));
        EXPECT_EQ(test::fileMode(path), 0600);
        EXPECT_EQ(temporaries(), QStringList());
    }
}

// A full device never costs the old file: the write fails, nothing is left behind, and the file still reads as it was.
TEST_F(AtomicFile, AFullDeviceKeepsTheOldFile)
{
    const struct {
        const char *device;
        Disk disk;
        int code;
    } cases[] = {{"fills up", Disk::full, ENOSPC},
                 {"takes nothing", Disk::stalls, ENOSPC},
                 {"says it took all", Disk::lies, EIO}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(writeFileAtomically(path, "the settings the user had"));
        disk = c.disk;
        AtomicWriteOptions quiet;
        quiet.userData = false;
        const auto written = writeFileAtomically(path, "new settings, longer than what a full disk takes", quiet);
        disk = Disk::fine;
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(test::fileBytes(path), QByteArray("the settings the user had"));
        EXPECT_EQ(temporaries(), QStringList());
    }
}

// A failed write leaves the target and no temporary behind, and is told once a run when it was the user's data;
// a sink installed after the first failure still hears of it.
TEST_F(AtomicFile, AFailureKeepsTheOldFileAndIsToldOnce)
{
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    AtomicWriteOptions cache;
    cache.userData = false;
    ASSERT_FALSE(writeFileAtomically(path, "x", cache));
    const auto failed = writeFileAtomically(path, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, EISDIR);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(temporaries(), QStringList());

    QStringList told;
    setSaveFailureSink([&told](const QString &where, const QString &why) { told << where + u'|' + why; });
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front(), path + u'|' + failed.error().message);
    ASSERT_FALSE(writeFileAtomically(path, "x"));
    EXPECT_EQ(told.size(), 1);

    // Below a file, no folder can be made.
    const QString plain = folder + QStringLiteral("/plain");
    ASSERT_TRUE(writeFileAtomically(plain, "x"));
    const auto noFolder = writeFileAtomically(plain + QStringLiteral("/x/y"), "x");
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().code, 0);
}

TEST(AtomicWriteTemporary, NamesAreRecognised)
{
    const struct {
        const char *name;
        bool temporary;
    } cases[] = {
        {"shared_preferences.json.a1B2c3.tmp", true},
        {"1.yaml.XXXXXX.tmp", true},
        {".vesk_pfk.abcdef.tmp", true},
        {"shared_preferences.json", false},
        {"x.tmp", false},
        {"1.yaml.abcde.tmp", false},
        {".abcdef.tmp", false},
        {"a.abcdef.tmpx", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isAtomicWriteTemporary(QString::fromLatin1(c.name)), c.temporary) << c.name;
    }
}

} // namespace
} // namespace vesk::platform
