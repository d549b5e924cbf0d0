/*
 * Checks on real files and folders that private data ends up open to its owner alone, and that
 * links, foreign files and shared folders are left untouched. The helpers build trees with exact
 * permission bits and read them back without following links. Environment variables and the umask
 * belong to the whole process, so the tests that change them put them back. Cases with another
 * user's files run only as root, since giving a file away needs that right.
 */
#include "common/owner_only_files.h"
#include "log/board_logger.h"
#include "support/log_lines.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

// Uses lstat, so for a link it reports the link itself, not its target. The mask 07777 keeps the
// sticky bit beside the nine permission bits, which lets 01777 be compared whole.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Sets the mode with chmod after writing, because a mode given at creation would be cut by the
// umask. A failed ASSERT returns from this helper only; the calling test goes on.
void make(const QString &path, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Only the last folder gets the mode; parents made on the way keep what the umask leaves them.
void makeDir(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : name(name), saved(qgetenv(name))
    {
        // A null value removes the variable, while an empty one that is not null sets it to an
        // empty text.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnv()
    {
        // qgetenv gives a null array for an unset variable, so one that did not exist before is
        // removed again and not left behind as empty.
        if (saved.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, saved);
        }
    }
    // A copy would restore the variable a second time, possibly after a later change.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept and the destructor uses it, so the name must outlive the object;
    // the callers pass string literals.
    const char *name;
    QByteArray saved;
};

constexpr uid_t kOtherUser = 65534;

TEST(OwnerOnlyFiles, NewFilesAndFoldersAreOwnerOnlyFromTheirCreation)
{
    // Returns the earlier umask, which is needed to undo the change for the rest of the process.
    const unsigned before = OwnerOnlyFiles::restrictNewFiles();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("made"));
    QFile file(dir.filePath("made/new.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const mode_t created = modeOf(file.fileName());
    ::umask(before);
    // With the group and other bits masked, a file asked for as 0666 starts as 0600 and a folder
    // asked for as 0777 starts as 0700.
    EXPECT_EQ(created, 0600u);
    EXPECT_EQ(modeOf(dir.filePath("made")), 0700u);
}

TEST(OwnerOnlyFiles, AnOldTreeIsTightenedWithoutFollowingLinksOrTouchingOthersFiles)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString data = root.filePath("data");
    makeDir(data, 0755);
    makeDir(data + "/profiles/providers", 0775);
    make(data + "/running_config.yaml", 0644);
    make(data + "/profiles/p.yaml", 0666);
    make(data + "/profiles/providers/tool", 0755);
    make(data + "/already", 0600);
    make(outside.filePath("public.txt"), 0644);
    // Links to a file and to a folder outside the tree: a walk that followed them, or a chmod
    // through them, would change public.txt from 0644.
    ASSERT_TRUE(QFile::link(outside.filePath("public.txt"), data + "/link"));
    ASSERT_TRUE(QFile::link(outside.path(), data + "/linked-folder"));
    const bool root_ = ::geteuid() == 0;
    if (root_) {
        make(data + "/someone-elses", 0644);
        ASSERT_EQ(::chown(QFile::encodeName(data + "/someone-elses").constData(), kOtherUser, kOtherUser), 0);
    }

    ASSERT_TRUE(OwnerOnlyFiles::tightenTree(data));

    // Group and other bits go while the owner's stay: 0755 becomes 0700, so tool can still be run,
    // and 0666 becomes 0600.
    const std::vector<std::pair<QString, mode_t>> expected = {
        {data, 0700},
        {data + "/profiles", 0700},
        {data + "/profiles/providers", 0700},
        {data + "/running_config.yaml", 0600},
        {data + "/profiles/p.yaml", 0600},
        {data + "/profiles/providers/tool", 0700},
        {data + "/already", 0600},
        {outside.filePath("public.txt"), 0644},
        {outside.path(), modeOf(outside.path())},
    };
    for (const auto &[path, mode] : expected) {
        EXPECT_EQ(modeOf(path), mode) << path.toStdString();
    }
    if (root_) {
        EXPECT_EQ(modeOf(data + "/someone-elses"), 0644u);
    }
}

TEST(OwnerOnlyFiles, SharedOrForeignRootsAreRefusedAndLeftAlone)
{
    QTemporaryDir root;
    const QString sticky = root.filePath("sticky");
    // World-writable with the sticky bit, like a shared temporary folder; the file inside shows
    // that a refusal leaves the content alone too.
    makeDir(sticky, 01777);
    make(sticky + "/f", 0644);
    const QString target = root.filePath("target");
    makeDir(target, 0755);
    ASSERT_TRUE(QFile::link(target, root.filePath("link")));

    EXPECT_FALSE(OwnerOnlyFiles::tightenTree(sticky));
    EXPECT_EQ(modeOf(sticky), 01777u);
    EXPECT_EQ(modeOf(sticky + "/f"), 0644u);
    EXPECT_FALSE(OwnerOnlyFiles::tightenTree(root.filePath("link")));
    EXPECT_EQ(modeOf(target), 0755u);
    EXPECT_FALSE(OwnerOnlyFiles::tightenTree(QString()));
    EXPECT_FALSE(OwnerOnlyFiles::tightenTree(root.filePath("missing")));
    // A home that fell back to the temporary folder must not make that folder private.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    // QDir::tempPath() reads TMPDIR, so root becomes the temporary folder. Its mode 0755 is that
    // of an ordinary folder, so only its being the temporary folder is left as grounds for
    // refusal.
    const ScopedEnv tmp("TMPDIR", root.path().toUtf8());
    EXPECT_FALSE(OwnerOnlyFiles::tightenTree(QDir::tempPath()));
    EXPECT_EQ(modeOf(root.path()), 0755u);
    EXPECT_EQ(modeOf(target), 0755u);
}

TEST(OwnerOnlyFiles, PrivateRuntimeFolderIsTheUsersOwnOrNone)
{
    QTemporaryDir runtime;
    QTemporaryDir temp;
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const ScopedEnv tmp("TMPDIR", temp.path().toUtf8());
    const QString fallback = temp.filePath(QStringLiteral("vesk-") + QString::number(::geteuid()));
    {
        const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), runtime.filePath("vesk"));
        EXPECT_EQ(modeOf(runtime.filePath("vesk")), 0700u);
        // One left wider by someone's hand is this user's: tightened.
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.filePath("vesk")).constData(), 0755), 0);
        EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), runtime.filePath("vesk"));
        EXPECT_EQ(modeOf(runtime.filePath("vesk")), 0700u);
    }
    {
        // A runtime folder others may write into is no private place: the temporary folder's own one instead.
        QTemporaryDir open;
        ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
        const ScopedEnv xdg("XDG_RUNTIME_DIR", open.path().toUtf8());
        EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), fallback);
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
    const ScopedEnv noXdg("XDG_RUNTIME_DIR", QByteArray());
    // The previous block made this folder; it has to go before a link can take its name.
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    // Planted by someone else in the shared temporary folder: a link to a folder of theirs is passed over...
    QTemporaryDir theirs;
    ASSERT_TRUE(QFile::link(theirs.path(), fallback));
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), fallback + QStringLiteral("-1"));
    EXPECT_TRUE(QDir(theirs.path()).isEmpty()) << "nothing made through the link";
    ASSERT_TRUE(QFile::remove(fallback));
    ASSERT_TRUE(QDir(fallback + QStringLiteral("-1")).removeRecursively());
    // ...and so is a folder of another user's, left as it is.
    if (::geteuid() == 0) {
        makeDir(fallback, 0777);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), fallback + QStringLiteral("-1"));
        EXPECT_EQ(modeOf(fallback), 0777u);
    }
}

// Keeps the log lines of a scope.
struct RecordingLogger : test::LogLines {
    RecordingLogger()
    {
        // The logger lives on the test's stack, so the shared pointer gets a deleter that does
        // nothing; the default one would delete a stack object.
        BoardLogger::install(std::shared_ptr<LoggerInterface>(this, [](LoggerInterface *) {}));
    }
    // Uninstalls before the object's memory goes, or later log calls would reach a dead logger.
    ~RecordingLogger() override { BoardLogger::install(nullptr); }
};

// Without XDG_RUNTIME_DIR, someone who made every name in the shared temporary folder first (here as links, which
// any user can plant) no longer switches the runtime folder off in silence: the user's home holds it, owner-only,
// and the log says so once.
TEST(OwnerOnlyFiles, EveryTemporaryNameTakenFallsBackToTheHomeFolderAndSaysSoOnce)
{
    QTemporaryDir temp;
    QTemporaryDir theirs;
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
    const ScopedEnv tmp("TMPDIR", temp.path().toUtf8());
    const ScopedEnv noXdg("XDG_RUNTIME_DIR", QByteArray());
    // Eight names: the plain one, then suffixes -1 to -7. All must be taken before the home folder
    // is used.
    const QStringList candidates = OwnerOnlyFiles::temporaryRuntimeCandidates();
    ASSERT_EQ(candidates.size(), 8);
    EXPECT_EQ(candidates.first(), temp.filePath(QStringLiteral("vesk-") + QString::number(::geteuid())));
    EXPECT_EQ(candidates.last(), candidates.first() + QStringLiteral("-7"));
    for (const QString &name : candidates) {
        ASSERT_TRUE(QFile::link(theirs.path(), name));
    }

    RecordingLogger log;
    const QString home = QDir(test::testHome()).filePath(QStringLiteral(".vesk-runtime"));
    EXPECT_EQ(OwnerOnlyFiles::homeRuntimePath(), home);
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), home);
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), home);
    EXPECT_TRUE(QDir(theirs.path()).isEmpty());
    // Two calls fell back to the home folder, yet only one line was logged.
    ASSERT_EQ(log.all.size(), 1) << log.all.join('\n').toStdString();
    EXPECT_TRUE(log.all[0].contains(home)) << log.all[0].toStdString();

    // The home's folder is held to the same rules: widened by hand it is tightened; a link there is never used, and
    // that is said too.
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), home);
    EXPECT_EQ(modeOf(home), 0700u);
    ASSERT_TRUE(QDir(home).removeRecursively());
    ASSERT_TRUE(QFile::link(theirs.path(), home));
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), std::nullopt);
    EXPECT_EQ(OwnerOnlyFiles::privateRuntimeFolder(), std::nullopt);
    // The tightening added no line and the two refusals together added one, hence 2 in total.
    ASSERT_EQ(log.all.size(), 2) << log.all.join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(home));
    // A home that others may write into is no place for it either.
    ASSERT_EQ(::chmod(QFile::encodeName(test::testHome()).constData(), 0777), 0);
    // Called directly, so the answer concerns the home folder alone: nothing is returned and
    // nothing made while its mode is 0777.
    EXPECT_EQ(OwnerOnlyFiles::homeRuntimeFolder(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(home));
    ASSERT_EQ(::chmod(QFile::encodeName(test::testHome()).constData(), 0700), 0);
    EXPECT_EQ(OwnerOnlyFiles::homeRuntimeFolder(), home);
}

TEST(OwnerOnlyFiles, OwnPlainFile)
{
    QTemporaryDir dir;
    make(dir.filePath("mine"), 0600);
    ASSERT_TRUE(QFile::link(dir.filePath("mine"), dir.filePath("link")));
    EXPECT_TRUE(OwnerOnlyFiles::isOwnPlainFile(dir.filePath("mine")));
    // The target is the user's own file, so it is being a link that makes the difference.
    EXPECT_FALSE(OwnerOnlyFiles::isOwnPlainFile(dir.filePath("link")));
    EXPECT_FALSE(OwnerOnlyFiles::isOwnPlainFile(dir.path()));
    EXPECT_FALSE(OwnerOnlyFiles::isOwnPlainFile(dir.filePath("missing")));
    if (::geteuid() == 0) {
        make(dir.filePath("theirs"), 0644);
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath("theirs")).constData(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(OwnerOnlyFiles::isOwnPlainFile(dir.filePath("theirs")));
    }
}

} // namespace
} // namespace vesk
