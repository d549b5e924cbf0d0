#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "core/core_launcher.h"
#include "core/core_service.h"
#include "core/profile_file_exception.h"
#include "platform/atomic_file.h"
#include "platform/registry_values.h"
#include "platform/secure_store.h"
#include "platform/secure_store_fake.h"
#include "runtime/json.h"
#include "state/preferences.h"
#include "support/child_process.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

namespace vesk {
namespace {

using test::await;

const char *childEnv = "VESK_FULL_DISK_CHILD";

// The running configuration's rewrite fails before any core is started; none may be.
class NoCoreLauncher final : public CoreLauncher {
public:
    Task<bool> start(QString) override
    {
        ADD_FAILURE() << "a core was started over a configuration that was not written";
        co_return false;
    }
    Task<void> stop() override { co_return; }
    MihomoState state() const override { return MihomoState::idle; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    QMap<QString, QString> diagnosticTags() const override { return {}; }
    QString typeName() const override { return QStringLiteral("NoCoreLauncher"); }
};

// Takes every byte the file system has left; the file stays until the test removes it.
void fill(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(64 * 1024, 'f');
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}

QStringList temporariesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (platform::isAtomicWriteTemporary(name)) {
            found << name;
        }
    }
    return found;
}

// The body, in a child process that has a mount namespace of its own: the small file system it mounts is seen by
// no one else and goes away with it.
TEST(FullDiskChild, EveryRewriteKeepsTheOldFileAndTellsTheUserOnce)
{
    const QString folder = qEnvironmentVariable(childEnv);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "only runs as a child process";
    }
    const QString disk = folder + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
        std::cout << "NO-MOUNT " << std::strerror(errno) << std::endl;
        return;
    }
    platform::resetSaveFailureReportForTesting();
    QStringList told;
    platform::setSaveFailureSink([&told](const QString &path, const QString &) { told << path; });

    // Every file as a user has it before the disk fills up.
    const QString preferencesPath = disk + QStringLiteral("/shared_preferences.json");
    auto opened = PreferencesStore::open(preferencesPath);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    PreferencesStore &preferences = **opened;
    ASSERT_TRUE(preferences.setString(QStringLiteral("theme"), QStringLiteral("dark")));

    platform::FakeSecureStore keyStore;
    account::ProfileKey::Hooks keyHooks;
    keyHooks.secureStore = &keyStore;
    keyHooks.keyFilePath = disk + QStringLiteral("/key-in-store/.vesk_pfk");
    keyHooks.removeLegacyPreference = [](const QString &) {};
    account::ProfileKey key(keyHooks);
    account::EncryptedProfileFiles profiles(&key);
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/profiles")));
    const QString profilePath = disk + QStringLiteral("/profiles/1.yaml");
    await(profiles.writeAsString(profilePath, QStringLiteral("proxies:\n  - name: old\n")));

    platform::FileSecureStore secure(disk + QStringLiteral("/secure-store"));
    ASSERT_TRUE(secure.write(QStringLiteral("token"), QStringLiteral("old")));

    platform::JsonFileRegistryValues registry(disk + QStringLiteral("/registry.json"));
    ASSERT_TRUE(registry.setString(QStringLiteral("Software\\Vesk"), QStringLiteral("Path"), QStringLiteral("old")));

    const QString runningPath = disk + QStringLiteral("/running_config.yaml");
    ASSERT_TRUE(platform::writeFileAtomically(runningPath, "mode: rule\n"));

    const std::map<QString, QByteArray> before{
        {preferencesPath, test::fileBytes(preferencesPath)},
        {profilePath, test::fileBytes(profilePath)},
        {secure.storeFilePath(), test::fileBytes(secure.storeFilePath())},
        {registry.filePath(), test::fileBytes(registry.filePath())},
        {runningPath, test::fileBytes(runningPath)},
    };
    for (const auto &[path, bytes] : before) {
        ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
    }
    const QString filler = disk + QStringLiteral("/filler");
    fill(filler);
    ASSERT_TRUE(told.isEmpty());

    // Each writer tries a rewrite: an error, and the old file as it was.
    EXPECT_FALSE(preferences.setString(QStringLiteral("theme"), QStringLiteral("light")));
    EXPECT_EQ(preferences.getString(QStringLiteral("theme")), QStringLiteral("dark"));

    EXPECT_THROW(await(profiles.writeAsString(profilePath, QStringLiteral("proxies: []\n"))), ProfileFileException);

    EXPECT_FALSE(secure.write(QStringLiteral("token"), QStringLiteral("new")));

    EXPECT_FALSE(registry.setString(QStringLiteral("Software\\Vesk"), QStringLiteral("Path"), QStringLiteral("new")));

    test::VirtualClock clock;
    auto service = std::make_shared<CoreService>(
        [](std::shared_ptr<MihomoController>) { return std::make_shared<NoCoreLauncher>(); }, 7777);
    EXPECT_FALSE(await(service->start(Json{{"mode", "global"}}, runningPath, false, false), &clock));
    EXPECT_TRUE(service->lastError().value_or(QString()).contains(QStringLiteral("FileSystemException")))
        << service->lastError().value_or(QString()).toStdString();

    // A first run: neither the secure store nor the key file can take a new profile key. No key file is left that
    // a later start would take for the key.
    platform::FileSecureStore freshStore(disk + QStringLiteral("/first-run-store"));
    account::ProfileKey::Hooks firstRunHooks = keyHooks;
    firstRunHooks.secureStore = &freshStore;
    firstRunHooks.keyFilePath = disk + QStringLiteral("/.vesk_pfk");
    account::ProfileKey firstRunKey(firstRunHooks);
    EXPECT_EQ(await(firstRunKey.get()).size(), 16);
    EXPECT_FALSE(QFile::exists(firstRunHooks.keyFilePath));
    EXPECT_FALSE(QFile::exists(freshStore.keyFilePath()));

    for (const auto &[path, bytes] : before) {
        EXPECT_EQ(test::fileBytes(path), bytes) << path.toStdString();
        EXPECT_EQ(temporariesIn(QFileInfo(path).absolutePath()), QStringList()) << path.toStdString();
    }
    // Told once, of the first failure, however many followed.
    EXPECT_EQ(told, QStringList{preferencesPath});

    // With room again, writes succeed, and nothing more is told this run.
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(preferences.setString(QStringLiteral("theme"), QStringLiteral("light")));
    EXPECT_TRUE(secure.write(QStringLiteral("token"), QStringLiteral("new")));
    EXPECT_EQ(secure.read(QStringLiteral("token")).value_or(std::nullopt), QStringLiteral("new"));
    EXPECT_EQ(told.size(), 1);
    platform::setSaveFailureSink({});
}

TEST(FullDisk, EveryRewriteKeepsTheOldFileAndTellsTheUserOnce)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "cannot mount a small file system here: not root";
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        GTEST_SKIP() << "cannot mount a small file system here: no unshare(1) for a mount namespace of its own";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childEnv), folder.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare,
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=FullDiskChild.EveryRewriteKeepsTheOldFileAndTellsTheUserOnce")});
    ASSERT_TRUE(child.waitForStarted(test::childStartLimitMs));
    QByteArray out;
    test::waitForChild(child, [&] {
        out += child.readAll();
        return child.state() == QProcess::NotRunning;
    });
    child.waitForFinished(test::childStartLimitMs);
    out += child.readAll();
    if (out.contains("NO-MOUNT") || out.contains("unshare failed")) {
        GTEST_SKIP() << "cannot mount a small file system here: " << out.toStdString();
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace
} // namespace vesk
