#include "core/helper_installer.h"
#include "core/helper_service_client.h"

#include "app/core/live_core.h"
#include "common/core_digest.h"
#include "stand-ins/core/stub_core_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

const QString helperFolder = QStringLiteral("/var/lib/veskHelperService");
const QString unitFile = QStringLiteral("/etc/systemd/system/veskHelperService.service");

// The permission bits as the kernel keeps them.
int unixMode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

QString helperProgram()
{
    return QDir(qEnvironmentVariable("VESK_TEST_BIN_DIR")).absoluteFilePath(QStringLiteral("VeskHelperService"));
}

// Processes whose executable is `exe`, or lies in `folder`, and whose command line holds `needle`.
QList<pid_t> processes(const std::function<bool(const QString &exe, const QByteArray &cmdline)> &match)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == ::getpid())
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (exe.isEmpty() || !cmdline.open(QIODevice::ReadOnly))
            continue;
        if (match(exe, cmdline.readAll()))
            found << pid;
    }
    return found;
}

bool reachable(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Whatever the test leaves behind goes, whether it passed or not: the helper it started (found by its port), the
// cores that helper started (they run from the helper's folder) and the folder itself.
struct Cleanup {
    quint16 port = 0;
    bool unitExisted = QFile::exists(unitFile);

    ~Cleanup()
    {
        const QByteArray portArgument = QByteArray("--port") + '\0' + QByteArray::number(port);
        const auto ours = [&](const QString &exe, const QByteArray &cmdline) {
            return (QFileInfo(exe).fileName() == u"VeskHelperService" && cmdline.contains(portArgument)) ||
                   exe.startsWith(helperFolder + u'/');
        };
        for (const pid_t pid : processes(ours))
            ::kill(pid, SIGKILL);
        QDir(helperFolder).removeRecursively();
        if (!unitExisted)
            QFile::remove(unitFile);
    }
};

// Moves this thread, and the programs it starts, into a mount namespace of its own with empty file systems over root's
// folders for the helper, its unit and systemd's runtime: the machine's own installation is never touched, and
// tests of other builds on the same machine never meet this one. False when the namespace cannot be made here.
bool privateRootFolders()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const char *over : {"/var/lib", "/etc/systemd/system", "/run/systemd"}) {
        if (QFileInfo(QString::fromLatin1(over)).isDir() && ::mount("tmpfs", over, "tmpfs", 0, "mode=0755") != 0)
            return false;
    }
    return true;
}

TEST(HelperInstallAsRoot, InstallsTheRealHelperWhichStartsAndStopsTheCore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the helper needs root";
    if (!VESK_HELPER_TEST_HOOKS)
        GTEST_SKIP() << "the helper takes --port only in builds with VESK_HELPER_TEST_HOOKS";
    // Without a namespace of its own the test would reach the machine's folders: the checks below guard them.
    privateRootFolders();
    if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
        GTEST_SKIP() << "systemd runs here: the test would install a real system service";
    if (QFileInfo::exists(helperFolder))
        GTEST_SKIP() << helperFolder.toStdString() << " exists: a real installation would be replaced";
    if (!QFileInfo(helperProgram()).isExecutable())
        GTEST_SKIP() << "the helper program is not built at " << helperProgram().toStdString();

    test::VirtualClock clock;
    test::StubCore core;
    Cleanup cleanup;
    cleanup.port = test::StubCore::freePort();
    QTemporaryDir home;
    // The core the client asks for lies in the client's own folder, as in the product.
    const QString corePath = QDir(home.path()).filePath(QFileInfo(test::StubCore::executablePath()).fileName());
    ASSERT_TRUE(QFile::copy(test::StubCore::executablePath(), corePath));
    HelperSecret secret(home.path());
    HelperServiceClient client(secret, {.port = cleanup.port,
                                        .coreExecutablePath = corePath,
                                        .expectedDigest = QString::fromLatin1(build::coreSha256)});
    QStringList logs;
    const HelperInstallerOptions installOptions{.helperPath = helperProgram(),
                                                .serviceName = QStringLiteral("veskHelperService"),
                                                .port = cleanup.port,
                                                .runningAsRoot = true,
                                                .log = [&](const QString &line) { logs << line; }};
    HelperInstaller installer(client, installOptions);

    ASSERT_EQ(test::driveLive(installer.authorizeCore(), clock), models::AuthorizeCode::success)
        << logs.join(u'\n').toStdString();
    // Without systemd the service phase ends early and the console helper is what answers.
    EXPECT_TRUE(logs.contains(QStringLiteral("registerService: service phase failed, trying fallback")));
    EXPECT_FALSE(QFile::exists(secret.handOverPath()));
    const QFileInfo folder(helperFolder);
    EXPECT_EQ(folder.ownerId(), 0U);
    EXPECT_EQ(unixMode(helperFolder), 0700);
    EXPECT_EQ(unixMode(helperFolder + QStringLiteral("/helper.auth")), 0600);
    const auto shared = secret.helperAuth();
    ASSERT_TRUE(shared);
    QFile helperCopy(helperFolder + QStringLiteral("/helper.auth"));
    ASSERT_TRUE(helperCopy.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(helperCopy.readAll()).trimmed(), *shared);
    // What runs as root is root's copy of the helper, not the program beside the client.
    const QByteArray portArgument = QByteArray("--port") + '\0' + QByteArray::number(cleanup.port);
    const QString installed = helperFolder + QStringLiteral("/VeskHelperService");
    EXPECT_EQ(processes([&](const QString &exe, const QByteArray &cmdline) {
                  return exe == helperProgram() && cmdline.contains(portArgument);
              }).size(),
              0);
    EXPECT_EQ(processes([&](const QString &exe, const QByteArray &cmdline) {
                  return exe == installed && cmdline.contains(portArgument);
              }).size(),
              1);
    EXPECT_EQ(QFileInfo(installed).ownerId(), 0U);

    // A fresh client reads the secret from its file.
    HelperSecret reread(home.path());
    HelperServiceClient fresh(reread, client.options());
    EXPECT_TRUE(test::driveLive(fresh.pingHelper(), clock)) << fresh.diagnosis().value_or("").toStdString();

    // The helper's core must listen where the test looks: a fixed port instead of the stand-in's port 0.
    core.setControllerPort(test::StubCore::freePort());
    core.writeConfig(core.baseConfig());
    ASSERT_TRUE(test::driveLive(
        fresh.startCoreByHelper({QStringLiteral("-d"), core.homeDir(), QStringLiteral("-f"), core.configPath()}),
        clock));
    test::driveLiveUntil(clock, [&] { return reachable(core.controllerPort()); });
    EXPECT_TRUE(test::driveLive(fresh.stopCore(), clock));
    test::driveLiveUntil(clock, [&] { return !reachable(core.controllerPort()); });

    // An installation when the helper already works changes nothing.
    EXPECT_EQ(test::driveLive(installer.authorizeCore(), clock), models::AuthorizeCode::none);

    // A client that lost its secret installs again: the old helper on the port is ours, so it is replaced.
    ASSERT_TRUE(QFile::remove(secret.helperAuthPath()));
    HelperSecret lost(home.path());
    HelperServiceClient again(lost, client.options());
    HelperInstaller reinstall(again, installOptions);
    ASSERT_EQ(test::driveLive(reinstall.authorizeCore(), clock), models::AuthorizeCode::success)
        << logs.join(u'\n').toStdString();
    const auto renewed = lost.helperAuth();
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *shared);
    EXPECT_TRUE(test::driveLive(again.pingHelper(), clock));
}

} // namespace
} // namespace vesk
