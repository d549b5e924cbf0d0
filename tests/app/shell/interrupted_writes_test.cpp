// A client killed (kill -9) at any step of saving its preferences, importing a subscription or deleting a profile
// leaves a state the next start can use: the current profile exists and reads, and the start removes every
// temporary and unreferenced file the kill left. The real import, deletion and preferences code runs in a child
// process of this program, which is killed right before a chosen step on disk (a rename or a removal in its folder);
// this process then does what the next start does and looks at what is left.

#include "account/features/profile/services/profile_import_service.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "app/shell/controller_fixture.h"
#include "common/app_path.h"
#include "core/network_transition_gate.h"
#include "platform/secure_store_fake.h"
#include "shell/boot.h"
#include "shell/shell_core.h"
#include "state/preferences.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr auto kDirEnv = "VESK_INTERRUPT_DIR";
constexpr auto kScenarioEnv = "VESK_INTERRUPT_SCENARIO";
constexpr auto kKillEnv = "VESK_INTERRUPT_KILL_BEFORE";
constexpr auto kTraceEnv = "VESK_INTERRUPT_TRACE";

// ---- The steps on disk, seen from inside the child

// Set by the child once its starting state is written; only steps in its folder count.
std::atomic<bool> armed{false};
std::atomic<int> steps{0};

const char *envOrNull(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool inOurFolder(const char *path)
{
    static const char *dir = envOrNull(kDirEnv);
    return dir && path && std::strncmp(path, dir, std::strlen(dir)) == 0;
}

// Called before each rename, link or removal in the child's folder: records it, and kills the process before the
// chosen one. Only async-signal-safe calls: it runs on whatever thread does the step.
void beforeStep(const char *kind, const char *path, const char *to = nullptr)
{
    if (!armed.load() || !(inOurFolder(path) || inOurFolder(to))) {
        return;
    }
    const int number = ++steps;
    if (const char *trace = envOrNull(kTraceEnv)) {
        const int fd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            char line[4096];
            const int n = std::snprintf(line, sizeof line, "%s %s%s%s\n", kind, path, to ? " " : "", to ? to : "");
            [[maybe_unused]] const auto written = ::write(fd, line, std::size_t(n));
            ::close(fd);
        }
    }
    static const char *killAt = envOrNull(kKillEnv);
    if (killAt && std::atoi(killAt) == number) {
        ::raise(SIGKILL);
    }
}

} // namespace

// The C library's calls, seen first by this program: the client's writers (Qt's and its own) reach them through
// these. Everything is passed on unchanged to the system call.
extern "C" int rename(const char *from, const char *to) noexcept
{
    beforeStep("rename", from, to);
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    beforeStep("rename", from, to);
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    beforeStep("link", from, to);
    return int(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int unlink(const char *path) noexcept
{
    beforeStep("unlink", path);
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString kNodes = QStringLiteral(
    "proxies:\n  - {name: HK, type: ss, server: 203.0.113.7, port: 443, cipher: aes-128-gcm, password: x}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [HK]}\nrules:\n  - MATCH,Proxy\n");
const QString kOldUrl = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=old");
const QString kNewUrl = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=new");
const QString kToken = QStringLiteral("token-that-must-stay-private");

void writeText(const QString &path, const QString &text)
{
    test::putFile(path, text.toUtf8());
}

QString readText(const QString &path)
{
    return QString::fromUtf8(test::fileBytes(path));
}

// The URL pool's race, won by the new subscription.
class WonRace final : public account::SubscriptionPoolAccess {
public:
    void adoptSubscription(const QString &) override {}
    bool hasUrls() const override { return true; }
    Task<account::PoolWinner> raceDownload(QString) override
    {
        co_return account::PoolWinner{.url = kNewUrl, .content = kNodes, .fileName = QStringLiteral("Plan")};
    }
    void reportContentInvalid(const QString &) override {}
};

// The child: a controller over the client's own preferences, profile files and import, in a folder the parent
// names; the fakes of the fixture stand only for the core.
class InterruptedWritesChild : public test::ControllerFixture {
protected:
    ControllerHooks hooks() override
    {
        ControllerHooks h = ControllerFixture::hooks();
        h.saveConfig = [](models::Config config) -> Task<bool> {
            co_return co_await Preferences::instance().saveConfig(std::move(config));
        };
        h.deleteProfileFile = [](const QString &id) {
            if (const auto path = AppPath::instance().getProfilePath(id)) {
                QFile::remove(*path);
            }
        };
        h.deleteProfileFiles = [](const QString &id) {
            if (const auto path = AppPath::instance().getProfilePath(id)) {
                QFile::remove(*path);
            }
            if (const auto folder = AppPath::instance().getProvidersDirPath(id)) {
                QDir(*folder).removeRecursively();
            }
        };
        return h;
    }

    void waitUntil(const std::function<bool()> &done)
    {
        for (int round = 0; round < 500 && !done(); ++round) {
            clock.advance(10ms);
            test::drainEvents();
            QThread::msleep(5);
        }
    }
};

TEST_F(InterruptedWritesChild, Run)
{
    const QString dir = qEnvironmentVariable(kDirEnv);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "only runs as a child process";
    }
    // Before the client's folders are first resolved: they are to be in the parent's folder.
    qputenv("XDG_DATA_HOME", dir.toUtf8());
    const AppPath &paths = AppPath::instance();
    ASSERT_TRUE(paths.homeDirPath().startsWith(dir)) << paths.homeDirPath().toStdString();
    writeText(dir + QStringLiteral("/home.txt"), paths.homeDirPath());

    platform::FakeSecureStore secure;
    // The profile key goes to its file, where the parent finds it.
    secure.failWrites = true;
    account::ProfileKey key(
        account::ProfileKey::Hooks{&secure, paths.homeDirPath() + QStringLiteral("/.vesk_pfk"), {}});
    account::ProfileKey::setInstance(&key);
    Preferences preferences(paths.preferencesFilePath(), &secure);
    Preferences::setInstance(&preferences);
    account::EncryptedProfileFiles files(&key);

    // The start: one subscription profile in use, saved, with its file; a second one for the deletion.
    const models::Profile old = models::Profile::normal(kOldUrl, 1000);
    models::Profile local = models::Profile::normal(QString(), 2000);
    QDir().mkpath(paths.profilesPath());
    run(files.writeAsString(*paths.getProfilePath(old.id), kNodes));
    run(files.writeAsString(*paths.getProfilePath(local.id), kNodes));
    updateConfig([&](models::Config &config) {
        config.profiles = {old, local};
        config.currentProfileId = old.id;
    });
    ASSERT_TRUE(preferences.store()->setString(QString::fromLatin1(boot::tokenKey), kToken));
    ASSERT_TRUE(run(preferences.saveConfig(globalState().config())));
    core->groups = {test::group(QStringLiteral("Proxy"), models::GroupType::Selector, {QStringLiteral("HK")},
                                QStringLiteral("HK"))};

    armed = true;
    const QString scenario = qEnvironmentVariable(kScenarioEnv);
    if (scenario == QStringLiteral("import")) {
        account::ProfileImportPorts ports = clientProfileImportPorts([this] { return controller.get(); });
        const auto race = std::make_shared<WonRace>();
        ports.pool = [race]() -> Task<std::shared_ptr<account::SubscriptionPoolAccess>> { co_return race; };
        NetworkTransitionGate gate;
        ports.gate = &gate;
        ports.reportIssue = [](const QString &, const QString &) {};
        account::BoardProfileImportService service(c, ports);
        const account::ImportResult result = run(service.importSubscription(kNewUrl, {}, {}));
        ASSERT_TRUE(result.succeeded) << result.message.value_or(QString()).toStdString();
    } else if (scenario == QStringLiteral("delete")) {
        run(controller->deleteProfile(old.id));
    } else {
        FAIL() << "unknown scenario " << scenario.toStdString();
    }
    waitUntil([&] { return !QFile::exists(*paths.getProfilePath(old.id)); });
    EXPECT_FALSE(QFile::exists(*paths.getProfilePath(old.id)));
    armed = false;
    Preferences::setInstance(nullptr);
    account::ProfileKey::setInstance(nullptr);
}

// ---- The parent

struct ChildRun {
    bool killed = false;
    // The steps on disk, in order ("rename <from> <to>", "unlink <path>").
    QStringList trace;
    // The client's home folder in the child's folder.
    QString home;
};

ChildRun runChild(const QString &folder, const QString &scenario, int killBefore)
{
    ChildRun out;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDirEnv), folder);
    env.insert(QString::fromLatin1(kScenarioEnv), scenario);
    env.insert(QString::fromLatin1(kTraceEnv), folder + QStringLiteral("/trace"));
    if (killBefore > 0) {
        env.insert(QString::fromLatin1(kKillEnv), QString::number(killBefore));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=InterruptedWritesChild.Run")});
    EXPECT_TRUE(child.waitForStarted(test::childStartLimitMs));
    EXPECT_TRUE(child.waitForFinished(test::childStartLimitMs));
    const QByteArray output = child.readAll();
    out.killed = child.exitStatus() == QProcess::CrashExit;
    if (!out.killed) {
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
    out.trace = readText(folder + QStringLiteral("/trace")).split(u'\n', Qt::SkipEmptyParts);
    out.home = readText(folder + QStringLiteral("/home.txt"));
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// What the next start finds, after its sweep: preferences that read whole, a current profile whose file reads
// with its nodes, and nothing but the preferences, the key and the referenced profiles.
void expectUsableAtNextStart(const QString &home)
{
    ASSERT_FALSE(home.isEmpty());
    const QString preferencesPath = home + QStringLiteral("/shared_preferences.json");
    const QString profiles = home + QStringLiteral("/profiles");

    // What holds the token is for the user alone, also while it is only a temporary (the child runs with the test's
    // umask, not the client's owner-only one: the writer itself sees to it).
    for (const QFileInfo &file :
         QDir(home).entryInfoList({QStringLiteral("shared_preferences.json*")}, QDir::Files | QDir::Hidden)) {
        EXPECT_EQ(test::fileMode(file.filePath()), 0600u) << file.filePath().toStdString();
    }

    platform::FakeSecureStore secure;
    secure.failWrites = true;
    Preferences preferences(preferencesPath, &secure);
    const std::optional<models::Config> config = test::await(preferences.getConfig());
    ASSERT_TRUE(config);
    EXPECT_TRUE(preferences.configReadWhole());
    EXPECT_EQ(preferences.store()->getString(QString::fromLatin1(boot::tokenKey)), kToken);
    QSet<QString> referenced;
    QStringList expectedProfiles;
    for (const models::Profile &profile : config->profiles) {
        referenced.insert(profile.id);
        expectedProfiles << profile.id + QStringLiteral(".yaml");
    }
    boot::sweepDebris({preferencesPath, profiles, QDateTime::currentDateTime(), referenced});

    const models::Profile *current = config->currentProfile();
    ASSERT_TRUE(current) << "no current profile";
    account::ProfileKey key(account::ProfileKey::Hooks{&secure, home + QStringLiteral("/.vesk_pfk"), {}});
    account::EncryptedProfileFiles files(&key);
    const QString text = test::await(files.readAsString(profiles + u'/' + current->id + QStringLiteral(".yaml")));
    EXPECT_EQ(text, kNodes);

    EXPECT_EQ(sorted(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              (QStringList{QStringLiteral(".vesk_pfk"), QStringLiteral("profiles"),
                           QStringLiteral("shared_preferences.json")}));
    EXPECT_EQ(sorted(QDir(profiles).entryList(QDir::Files | QDir::Hidden)), sorted(expectedProfiles));
}

// The index of the first step whose text contains every part; -1 when none does.
qsizetype stepIndex(const QStringList &trace, const QStringList &parts, qsizetype from = 0)
{
    for (qsizetype i = from; i < trace.size(); ++i) {
        if (std::all_of(parts.begin(), parts.end(), [&](const QString &p) { return trace[i].contains(p); })) {
            return i;
        }
    }
    return -1;
}

void killAtEveryStep(const QString &scenario, const std::function<void(const QStringList &trace)> &checkOrder)
{
    QTemporaryDir whole(test::testHome() + QStringLiteral("/whole-XXXXXX"));
    const ChildRun uninterrupted = runChild(whole.path(), scenario, 0);
    ASSERT_FALSE(uninterrupted.killed);
    ASSERT_FALSE(uninterrupted.trace.isEmpty());
    checkOrder(uninterrupted.trace);
    {
        SCOPED_TRACE("not interrupted");
        expectUsableAtNextStart(uninterrupted.home);
    }
    for (qsizetype step = 1; step <= uninterrupted.trace.size(); ++step) {
        SCOPED_TRACE(("killed before " + uninterrupted.trace[step - 1]).toStdString());
        QTemporaryDir folder(test::testHome() + QStringLiteral("/killed-XXXXXX"));
        const ChildRun killed = runChild(folder.path(), scenario, int(step));
        EXPECT_TRUE(killed.killed);
        expectUsableAtNextStart(killed.home);
    }
}

TEST(InterruptedWrites, AnImportKilledAtAnyStepLeavesAStateTheNextStartUses)
{
    killAtEveryStep(QStringLiteral("import"), [](const QStringList &trace) {
        // The new profile's file is complete before the preferences name it, and the old one goes only after
        // preferences without it are saved.
        const qsizetype newFile = stepIndex(trace, {QStringLiteral("rename"), QStringLiteral(".tmp")});
        const qsizetype oldGone = stepIndex(trace, {QStringLiteral("unlink"), QStringLiteral("/1000.yaml")});
        ASSERT_GE(newFile, 0) << trace.join(u'\n').toStdString();
        ASSERT_GE(oldGone, 0) << trace.join(u'\n').toStdString();
        EXPECT_GE(stepIndex(trace, {QStringLiteral("shared_preferences.json")}, newFile), 0);
        const qsizetype lastSave = [&] {
            qsizetype last = -1;
            for (qsizetype i = 0; i < oldGone; ++i) {
                if (trace[i].startsWith(QStringLiteral("rename")) &&
                    trace[i].endsWith(QStringLiteral("/shared_preferences.json"))) {
                    last = i;
                }
            }
            return last;
        }();
        EXPECT_GT(lastSave, newFile) << trace.join(u'\n').toStdString();
    });
}

TEST(InterruptedWrites, ADeletionKilledAtAnyStepLeavesAStateTheNextStartUses)
{
    killAtEveryStep(QStringLiteral("delete"), [](const QStringList &trace) {
        const qsizetype save = stepIndex(trace, {QStringLiteral("rename"), QStringLiteral("shared_preferences.json")});
        const qsizetype oldGone = stepIndex(trace, {QStringLiteral("unlink"), QStringLiteral("/1000.yaml")});
        ASSERT_GE(save, 0) << trace.join(u'\n').toStdString();
        EXPECT_GT(oldGone, save) << trace.join(u'\n').toStdString();
    });
}

} // namespace
} // namespace vesk
