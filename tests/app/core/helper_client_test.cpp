/*
 * Tests the client that talks to the local helper and the installer that sets the helper up.
 * Requests travel over real loopback sockets to a scripted server, while timeouts run on a virtual
 * clock and external programs are replaced by a recorder. The client checks who owns the listening
 * port, then the digest from /ping, then its secret at /auth, and reports the first step that
 * fails as a diagnosis. The installer passes a new secret through a hand-over file; the fake
 * installer reads it and gives it to the scripted helper, so the next ping can succeed. The last
 * tests cover pure functions that build command lines and parse tool output.
 */
#include "core/helper_installer.h"
#include "core/helper_service_client.h"

#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// 64 hex digits, the length of a SHA-256 digest. Client options and the scripted /ping share it,
// so they agree unless a test changes one side.
const QString digest = QStringLiteral("ab").repeated(32);

// The permission bits as the kernel keeps them.
int unixMode(const QString &path)
{
    struct stat info {};
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
    // with 0600 is exact. A failed stat gives -1, which equals no mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class FakeOwner final : public platform::ListenerOwner {
public:
    // Root by default, which the client accepts. An empty value stands for a port whose owner
    // cannot be found.
    std::optional<uint> uid = 0;
    std::optional<uint> ownerOf(quint16) override { return uid; }
};

// A helper as the client sees it: /ping answers the digest, /auth accepts only `secret`.
struct ScriptedHelper {
    test::LoopbackHttpServer server;
    QString secret;
    int pingStatus = 200;
    QByteArray pingBody = digest.toUtf8();
    std::optional<int> authStatus;
    QByteArray startBody;
    int authCalls = 0;

    // The handlers capture this and read the fields on each request. A test may therefore change a
    // reply after construction, but the object must stay where it is while the server can still
    // call them.
    ScriptedHelper()
    {
        server.on("GET", QStringLiteral("/ping"), [this](const auto &) {
            return test::LoopbackHttpServer::Reply{pingStatus, pingBody, "text/plain; charset=utf-8", {}};
        });
        server.on("POST", QStringLiteral("/auth"), [this](const test::LoopbackHttpServer::Request &request) {
            ++authCalls;
            // Without the check for an empty secret, a request with no header would match it,
            // since both sides would be empty, and a helper that was never given a secret would
            // accept everyone.
            const bool accepted = !secret.isEmpty() && request.headers.value("x-vesk-helper") == secret.toUtf8();
            return test::LoopbackHttpServer::Reply{authStatus.value_or(accepted ? 200 : 403),
                                                   accepted ? QByteArray("ok") : QByteArray(),
                                                   "text/plain",
                                                   {}};
        });
        server.on("POST", QStringLiteral("/start"), [this](const auto &) {
            // An empty body means the core was started; any text is taken as the reason it was
            // not.
            return test::LoopbackHttpServer::Reply{200, startBody, "text/plain", {}};
        });
        server.on("POST", QStringLiteral("/stop"), [](const auto &) {
            return test::LoopbackHttpServer::Reply{200, {}, "text/plain", {}};
        });
    }
};

class HelperClientTest : public ::testing::Test {
protected:
    HelperClientOptions options(quint16 port)
    {
        return {.port = port, .coreExecutablePath = QStringLiteral("/opt/vesk/VeskCore"), .expectedDigest = digest};
    }
    bool ping(HelperServiceClient &client) { return test::await(client.pingHelper(), &clock); }

    test::VirtualClock clock;
    QTemporaryDir home;
    // Must stay below home: members are initialised in declaration order, and this one takes its
    // path from home.
    HelperSecret secret{home.path()};
    FakeOwner owner;
};

TEST_F(HelperClientTest, DiagnosisTable)
{
    struct Case {
        const char *what;
        std::function<void(ScriptedHelper &, FakeOwner &, HelperSecret &)> setUp;
        bool ok;
        std::optional<QString> diagnosis;
        // Shows how far the ping got: 0 means it stopped before the secret was sent to /auth.
        int authCalls;
    };
    const Case cases[] = {
        {"accepted", [](auto &h, auto &, auto &s) { s.setCached(h.secret = QStringLiteral("s1")); }, true, std::nullopt,
         1},
        {"token mismatch never reaches /auth", [](auto &h, auto &, auto &) { h.pingBody = "other"; }, false,
         QStringLiteral("token_mismatch"), 0},
        {"403 on /ping", [](auto &h, auto &, auto &) { h.pingStatus = 403; }, false, QStringLiteral("http_403"), 0},
        {"403 on /auth",
         [](auto &h, auto &, auto &s) {
             // The client sends "wrong" while the helper expects "s1", so /ping passes and /auth
             // answers 403.
             s.setCached(QStringLiteral("wrong"));
             h.secret = "s1";
         },
         false, QStringLiteral("auth_403"), 1},
        {"no secret file: refused at /auth", [](auto &h, auto &, auto &) { h.secret = "s1"; }, false,
         QStringLiteral("auth_403"), 1},
        {"another account's listener gets nothing",
         [](auto &h, auto &o, auto &s) {
             // The secrets match here, so the foreign uid alone must cause the refusal.
             s.setCached(h.secret = QStringLiteral("s1"));
             o.uid = 1000;
         },
         false, QStringLiteral("untrusted_listener"), 0},
    };
    for (const Case &tc : cases) {
        ScriptedHelper helper;
        FakeOwner caseOwner;
        // A new object for each case, so that a secret cached by one does not reach the next. The
        // "no secret file" case depends on that.
        HelperSecret caseSecret(home.path());
        tc.setUp(helper, caseOwner, caseSecret);
        HelperServiceClient client(caseSecret, options(helper.server.port()), caseOwner);
        EXPECT_EQ(ping(client), tc.ok) << tc.what;
        EXPECT_EQ(client.diagnosis(), tc.diagnosis) << tc.what;
        EXPECT_EQ(helper.authCalls, tc.authCalls) << tc.what;
        // authCalls alone would miss a stray /ping, and a listener of another account must not
        // receive even that.
        if (caseOwner.uid != 0) {
            EXPECT_TRUE(helper.server.requests().isEmpty()) << tc.what;
        }
    }
}

TEST_F(HelperClientTest, NothingListeningGivesNoListener)
{
    quint16 port = 0;
    {
        // Listening once lets the system choose a free port. When the scope ends the server
        // closes, which leaves a port number with nothing behind it.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    HelperServiceClient client(secret, options(port), owner);
    // The owner lookup still answers root here, so the diagnosis has to come from the failed
    // connection.
    EXPECT_FALSE(ping(client));
    EXPECT_EQ(client.diagnosis(), QStringLiteral("no_listener"));

    owner.uid.reset(); // the socket table shows nothing either
    EXPECT_FALSE(ping(client));
    EXPECT_EQ(client.diagnosis(), QStringLiteral("no_listener"));
}

TEST_F(HelperClientTest, AListenerThatNeverAnswersIsGivenUpAfterTwoSeconds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Connections are taken but never answered. The sockets are children of the server and go away
    // with it.
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    HelperServiceClient client(secret, options(silent.serverPort()), owner);
    bool done = false;
    // Starts as true so that the final check for false can pass only if the coroutine has assigned
    // it.
    bool result = true;
    // A coroutine lambda reaches its captures through the lambda object. It has to be a named
    // local that outlives the task, because captures of a temporary would dangle after the first
    // suspension.
    auto run = [&]() -> Task<void> {
        result = co_await client.pingHelper();
        done = true;
    };
    Task<void> task = run();
    // Sockets work in real time, whatever the virtual clock says. Events are pumped until the
    // server holds the connection, for 50 rounds at most, so that the time moved below passes
    // while the client is waiting for an answer.
    for (int i = 0; i < 50 && held.isEmpty(); ++i)
        test::drainEvents(), QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // 1999 ms is one short of the limit and must change nothing; the next millisecond makes the
    // full 2000.
    clock.advance(1999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    // The timeout may need several turns of the event loop to reach the coroutine. The bound makes
    // a missing timeout fail the test instead of hanging it.
    for (int i = 0; i < 50 && !done; ++i)
        test::drainEvents();
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
    EXPECT_EQ(client.diagnosis(), QStringLiteral("error"));
}

TEST_F(HelperClientTest, StartAndStopRequests)
{
    ScriptedHelper helper;
    secret.setCached(helper.secret = QStringLiteral("s1"));
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    const QStringList arguments{QStringLiteral("-d"), QStringLiteral("/home/u"), QStringLiteral("-f"),
                                QStringLiteral("/home/u/running_config.yaml")};
    EXPECT_TRUE(test::await(client.startCoreByHelper(arguments), &clock));
    const auto &start = helper.server.requests().last();
    EXPECT_EQ(start.headers.value("x-vesk-helper"), "s1");
    EXPECT_EQ(start.headers.value("content-type"), "application/json");
    // The program path comes from the client's options. The arguments travel as a JSON array, so
    // an argument with a space in it needs no quoting.
    const QJsonObject body = QJsonDocument::fromJson(start.body).object();
    EXPECT_EQ(body.value(QStringLiteral("path")).toString(), QStringLiteral("/opt/vesk/VeskCore"));
    EXPECT_EQ(body.value(QStringLiteral("arg")).toString(), QString());
    EXPECT_EQ(body.value(QStringLiteral("args")).toVariant().toStringList(), arguments);

    // The status is still 200, so the client has to judge by the body: any text there is a
    // refusal.
    helper.startBody = "core digest mismatch";
    EXPECT_FALSE(test::await(client.startCoreByHelper(arguments), &clock));
    EXPECT_TRUE(test::await(client.stopCore(), &clock));
    EXPECT_TRUE(helper.server.requests().last().body.isEmpty());

    // The same client was served a moment ago. The owner is looked up again for this call, so the
    // secret does not go to a process that has taken over the port since.
    owner.uid = 1000;
    const auto before = helper.server.requests().size();
    EXPECT_FALSE(test::await(client.startCoreByHelper(arguments), &clock));
    EXPECT_EQ(helper.server.requests().size(), before);
}

TEST_F(HelperClientTest, SecretFilesAreOwnerOnlyAndReadTrimmed)
{
    EXPECT_FALSE(secret.helperAuth());
    // Port 1 is only a filler: the headers are read without sending a request.
    EXPECT_TRUE(HelperServiceClient(secret, options(1), owner).helperHeaders().isEmpty());
    const QString fresh = HelperSecret::generateHelperAuth();
    // Two hex digits for each of 32 bytes.
    EXPECT_EQ(fresh.size(), 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fresh).hasMatch());
    EXPECT_NE(fresh, HelperSecret::generateHelperAuth());

    // The line ending must be gone when the secret is read back, because it would otherwise end up
    // in the header value and no longer match.
    ASSERT_TRUE(secret.persistHelperAuth(fresh + QStringLiteral("\r\n")));
    ASSERT_TRUE(secret.writeHandOver(fresh));
    for (const QString &path : {secret.helperAuthPath(), secret.handOverPath()})
        EXPECT_EQ(unixMode(path), 0600) << path.toStdString();
    EXPECT_EQ(secret.helperAuth(), fresh);
    EXPECT_EQ(HelperServiceClient(secret, options(1), owner).helperHeaders().value(0).second, fresh.toUtf8());

    // A link planted where the hand-over copy goes is replaced, never followed.
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    {
        QFile target(elsewhere);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("untouched");
    }
    // QFile::link does not overwrite an existing name, so the copy written above has to go first.
    ASSERT_TRUE(QFile::remove(secret.handOverPath()));
    ASSERT_TRUE(QFile::link(elsewhere, secret.handOverPath()));
    ASSERT_TRUE(secret.writeHandOver(fresh));
    // Two checks are needed: the name must now be a plain file, and the former target must still
    // have its old content.
    EXPECT_FALSE(QFileInfo(secret.handOverPath()).isSymLink());
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("untouched"));
    secret.removeHandOver();
    EXPECT_FALSE(QFile::exists(secret.handOverPath()));
    secret.removeHandOver(); // already gone: nothing to do

    // Nothing in this test creates the directory, yet the write below has to succeed.
    HelperSecret empty(home.path() + QStringLiteral("/other"));
    // Trimming leaves nothing, and that counts as having no secret, not as an empty one.
    ASSERT_TRUE(empty.persistHelperAuth(QStringLiteral("  \n")));
    EXPECT_FALSE(empty.helperAuth());
}

// The elevated installer as the client sees it: each run is recorded; an accepted one gives the scripted helper
// the secret from the hand-over file, as the real installer gives it to the real helper.
class FakeInstaller final : public platform::ToolRunner {
public:
    // Held by reference, so the scripted helper has to be declared before the runner and outlive
    // it.
    ScriptedHelper &helper;
    QList<QStringList> runs;
    // Receives the whole command with the program first, so a test can answer by flag. It is not
    // asked about systemctl.
    std::function<int(const QStringList &)> exitCodeFor = [](const QStringList &) { return 0; };
    QString systemctlShow = QStringLiteral("ActiveState=active\nResult=success\n");
    std::optional<QString> handOverSeen;

    explicit FakeInstaller(ScriptedHelper &helper) : helper(helper) {}

    QCoro::Task<platform::ToolResult> run(QString program, QStringList arguments, QByteArray,
                                          std::chrono::milliseconds) override
    {
        const QStringList command = QStringList{program} + arguments;
        runs << command;
        platform::ToolResult result{.started = true, .finished = true};
        if (program == QStringLiteral("systemctl")) {
            // Only "show" succeeds; any other systemctl verb exits with 1.
            result.exitCode = arguments.value(0) == QStringLiteral("show") ? 0 : 1;
            result.standardOutput = systemctlShow.toUtf8();
            co_return result;
        }
        result.exitCode = exitCodeFor(command);
        const qsizetype source = command.indexOf(QStringLiteral("--auth-source"));
        // The file is read during the run because the installer deletes it afterwards, so this is
        // the one chance to see its content. A failed run leaves the helper's secret as it was.
        if (result.exitCode == 0 && source >= 0) {
            // If the flag were the last argument, value() would give an empty name and the open
            // would simply fail.
            QFile file(command.value(source + 1));
            if (file.open(QIODevice::ReadOnly)) {
                handOverSeen = QString::fromUtf8(file.readAll());
                helper.secret = *handOverSeen;
            }
        }
        co_return result;
    }
    // Each program counts as installed and keeps its bare name, which is why the expected commands
    // say "pkexec" without a path.
    std::optional<QString> find(const QString &program) override { return program; }
};

// One line per run, which lets a test search all commands at once. This is a substring search:
// "--install" would also be found inside "--install-console", so the tests look for the longer
// flag.
QString flatten(const QList<QStringList> &runs)
{
    QStringList all;
    for (const QStringList &run : runs)
        all << run.join(u' ');
    return all.join(u'\n');
}

class HelperInstallerTest : public HelperClientTest {
protected:
    void SetUp() override
    {
        // An empty file is enough: the program has to exist at the path given in the options, but
        // the fake runner never executes it.
        QFile helperProgram(home.filePath(QStringLiteral("VeskHelperService")));
        ASSERT_TRUE(helperProgram.open(QIODevice::WriteOnly));
    }
    // Not being root makes the installer go through pkexec. The log callback captures the fixture,
    // whose logs outlive the installers made in the test bodies.
    HelperInstallerOptions installerOptions()
    {
        return {.helperPath = home.filePath(QStringLiteral("VeskHelperService")),
                .serviceName = QStringLiteral("veskHelperService"),
                .port = std::nullopt,
                .runningAsRoot = false,
                .log = [this](const QString &line) { logs << line; }};
    }
    QStringList logs;
};

TEST_F(HelperInstallerTest, AWorkingHelperNeedsNoInstallation)
{
    ScriptedHelper helper;
    // Client and helper get the same secret, so the first ping succeeds and the installer has
    // nothing to run.
    ASSERT_TRUE(secret.persistHelperAuth(helper.secret = QStringLiteral("s1")));
    FakeInstaller runner(helper);
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_EQ(test::await(installer.authorizeCore(), &clock), models::AuthorizeCode::none);
    EXPECT_TRUE(runner.runs.isEmpty());
}

TEST_F(HelperInstallerTest, TheServicePathInstallsWithANewSecret)
{
    ScriptedHelper helper;
    // The client has no secret yet, so its first ping is refused and the installation starts.
    helper.secret = QStringLiteral("old");
    FakeInstaller runner(helper);
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_EQ(test::await(installer.authorizeCore(), &clock), models::AuthorizeCode::success);
    ASSERT_GE(runner.runs.size(), 2);
    // The elevated command is the second run; one unprivileged call comes before it.
    EXPECT_EQ(runner.runs.at(1),
              (QStringList{QStringLiteral("pkexec"), installerOptions().helperPath, QStringLiteral("--install"),
                           QStringLiteral("--auth-source"), secret.handOverPath()}));
    ASSERT_TRUE(runner.handOverSeen);
    // What the client keeps must equal what the helper was given, or later requests would be
    // refused.
    EXPECT_EQ(secret.helperAuth(), *runner.handOverSeen);
    EXPECT_NE(*runner.handOverSeen, QStringLiteral("old"));
    EXPECT_FALSE(QFile::exists(secret.handOverPath())); // gone after a success as well
    EXPECT_EQ(unixMode(secret.helperAuthPath()), 0600);
    EXPECT_FALSE(flatten(runner.runs).contains(QStringLiteral("--install-console")));
}

TEST_F(HelperInstallerTest, ADeclinedElevationFallsBackToTheConsoleHelper)
{
    ScriptedHelper helper;
    FakeInstaller runner(helper);
    // contains() on a list compares whole entries, so "--install-console" does not match. The
    // service installation gets 126, the code pkexec gives when the user dismisses the dialog, and
    // the console variant gets 0.
    runner.exitCodeFor = [](const QStringList &command) { return command.contains(u"--install") ? 126 : 0; };
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_EQ(test::await(installer.authorizeCore(), &clock), models::AuthorizeCode::success);
    QList<QStringList> elevations;
    // Other tools are run in between, so only the elevated commands are compared: first the
    // service, then the console helper.
    for (const QStringList &run : runner.runs) {
        if (run.front() == u"pkexec")
            elevations << run;
    }
    ASSERT_EQ(elevations.size(), 2);
    EXPECT_EQ(elevations.at(1),
              (QStringList{QStringLiteral("pkexec"), installerOptions().helperPath, QStringLiteral("--install-console"),
                           QStringLiteral("--auth-source"), secret.handOverPath()}));
    EXPECT_TRUE(logs.contains(QStringLiteral("registerService: service phase failed, trying fallback")));
    EXPECT_TRUE(logs.contains(QStringLiteral("registerService: launching helper as elevated process")));
    EXPECT_FALSE(QFile::exists(secret.handOverPath()));
}

TEST_F(HelperInstallerTest, AFailedInstallationKeepsNoSecretAnywhere)
{
    ScriptedHelper helper;
    FakeInstaller runner(helper);
    // Both elevations are declined, so the helper never learns a secret.
    runner.exitCodeFor = [](const QStringList &) { return 126; };
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_EQ(test::await(installer.authorizeCore(), &clock), models::AuthorizeCode::error);
    EXPECT_FALSE(QFile::exists(secret.handOverPath()));
    // A secret left here would be sent from then on although no helper knows it.
    EXPECT_FALSE(QFile::exists(secret.helperAuthPath()));
    EXPECT_FALSE(secret.helperAuth());
    // The scripted helper still answers /ping with the right digest, so the last diagnosis comes
    // from /auth.
    EXPECT_TRUE(logs.contains(QStringLiteral("[windows helper] 授权后 helper 未就绪 ping=auth_403")))
        << logs.join(u'\n').toStdString();
}

TEST_F(HelperInstallerTest, APortConflictStopsWithoutFallback)
{
    ScriptedHelper helper;
    FakeInstaller runner(helper);
    // Unlike a declined dialog, this exit code ends the attempt without trying the console helper.
    runner.exitCodeFor = [](const QStringList &) { return HelperInstaller::kPortConflict; };
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_EQ(test::await(installer.authorizeCore(), &clock), models::AuthorizeCode::error);
    EXPECT_FALSE(flatten(runner.runs).contains(QStringLiteral("--install-console")));
}

TEST_F(HelperInstallerTest, AServiceThatFailsEndsTheWaitAtOnce)
{
    ScriptedHelper helper;
    FakeInstaller runner(helper);
    runner.systemctlShow = QStringLiteral("ActiveState=failed\nResult=exit-code\n");
    HelperServiceClient client(secret, options(helper.server.port()), owner);
    HelperInstaller installer(client, installerOptions(), runner);
    EXPECT_FALSE(test::await(installer.waitForServiceRunning(), &clock));
    // A single query is enough: "failed" is final, so the wait does not go on to its time limit.
    // The logged result is taken from the Result line.
    EXPECT_EQ(runner.runs.size(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("registerService: service STOPPED result=exit-code")));
}

TEST(HelperInstallerCommands, ElevationAndInstallArguments)
{
    // The false selects the service flag instead of the console one, and the port is added as a
    // separate pair at the end.
    const QStringList install = HelperInstaller::installArguments(QStringLiteral("/opt/v/VeskHelperService"),
                                                                  QStringLiteral("/h/.x"), false, 41000);
    EXPECT_EQ(install, (QStringList{QStringLiteral("/opt/v/VeskHelperService"), QStringLiteral("--install"),
                                    QStringLiteral("--auth-source"), QStringLiteral("/h/.x"), QStringLiteral("--port"),
                                    QStringLiteral("41000")}));
    // With root rights the command stays unchanged; otherwise pkexec is put in front of it.
    EXPECT_EQ(HelperInstaller::elevatedCommand(install, true), install);
    EXPECT_EQ(HelperInstaller::elevatedCommand(install, false), QStringList{QStringLiteral("pkexec")} + install);
}

TEST(HelperInstallerCommands, WindowsCommandLine)
{
    WindowsInstallInputs in;
    in.staleServices = {QStringLiteral("old.helper")};
    in.servicePresent = true;
    in.serviceName = QStringLiteral("veskHelperService");
    in.helperFolder = HelperInstaller::windowsHelperFolder(in.serviceName);
    in.handOverPath = QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\vesk\\.helper_auth_install");
    in.helperExe = QStringLiteral("C:\\Program Files\\Vesk\\VeskHelperService.exe");
    const QString dir = QStringLiteral("\"C:\\ProgramData\\veskHelperService\"");
    // Kept without quotes because the command adds them at each place; dir already includes its
    // own.
    const QString key = QStringLiteral("C:\\ProgramData\\veskHelperService\\helper.auth");
    // The order matters. Services are stopped and deleted first, followed by two seconds for them
    // to let go of their files. Ownership and permissions are then reset so that the old folder
    // can be removed, and the new one is restricted before the secret is copied in. A single &
    // goes on after a failure, as when a service is already gone, while && starts the service only
    // if creating it worked. S-1-5-18 is the system account and S-1-5-32-544 the administrators
    // group; unlike their names, these do not vary with the Windows language.
    const QString expected =
        QStringLiteral("/c sc stop old.helper & sc delete old.helper & sc stop veskHelperService & sc delete "
                       "veskHelperService & timeout /t 2 /nobreak >nul & takeown /F ") +
        dir + QStringLiteral(" /R /D Y >nul 2>&1 & icacls ") + dir +
        QStringLiteral(" /reset /T /C >nul 2>&1 & rmdir /S /Q ") + dir + QStringLiteral(" >nul 2>&1 & mkdir ") + dir +
        QStringLiteral(" & icacls ") + dir +
        QStringLiteral(
            " /inheritance:r /grant:r \"*S-1-5-18:(OI)(CI)F\" /grant:r \"*S-1-5-32-544:(OI)(CI)F\" & copy /Y "
            "\"C:\\Users\\u\\AppData\\Roaming\\vesk\\.helper_auth_install\" \"") +
        key + QStringLiteral("\" & icacls \"") + key +
        QStringLiteral(
            "\" /inheritance:r /grant:r \"*S-1-5-18:(R)\" /grant:r \"*S-1-5-32-544:(R)\" & sc create "
            "veskHelperService binPath= \"\"C:\\Program Files\\Vesk\\VeskHelperService.exe\" --auth-file \"") +
        key + QStringLiteral("\"\" start= auto && sc start veskHelperService");
    EXPECT_EQ(HelperInstaller::windowsInstallCommand(in), expected);

    // With no service to remove, the stop, delete and waiting steps drop out and the command
    // begins with the folder.
    in.staleServices.clear();
    in.servicePresent = false;
    EXPECT_TRUE(HelperInstaller::windowsInstallCommand(in)->startsWith(QStringLiteral("/c takeown /F ")));
    // cmd expands %NAME% even inside quotes, so such a path could turn into another one. No
    // command is returned for it.
    in.handOverPath = QStringLiteral("C:\\Users\\%USERNAME%\\x");
    EXPECT_FALSE(HelperInstaller::windowsInstallCommand(in));
}

TEST(HelperInstallerCommands, WindowsToolOutputs)
{
    // The pair holds the service state and its exit code, here 4 and 0; the words and the hex
    // value after them are ignored.
    EXPECT_EQ(HelperInstaller::parseScQuery(QStringLiteral("SERVICE_NAME: x\n        STATE              : 4  RUNNING\n"
                                                           "        WIN32_EXIT_CODE    : 0  (0x0)\n")),
              (ScQuery{4, 0}));
    EXPECT_EQ(HelperInstaller::parseScQuery(QStringLiteral("STATE : 1 STOPPED\nWIN32_EXIT_CODE : 1067")),
              (ScQuery{1, 1067}));
    // Text that cannot be parsed gives zeros, not an error.
    EXPECT_EQ(HelperInstaller::parseScQuery(QStringLiteral("nothing here")), (ScQuery{0, 0}));

    // Process 4242 appears in three rows for port 47890 but must be returned once. The ESTABLISHED
    // row is a connection, not a listener, and process 77 listens on a different port.
    const QString netstat = QStringLiteral("  TCP    127.0.0.1:47890   0.0.0.0:0   LISTENING   4242\n"
                                           "  TCP    127.0.0.1:47890   127.0.0.1:5000   ESTABLISHED   4242\n"
                                           "  TCP    0.0.0.0:47890   0.0.0.0:0   LISTENING   4242\n"
                                           "  TCP    127.0.0.1:8080   0.0.0.0:0   LISTENING   77\n");
    EXPECT_EQ(HelperInstaller::parseNetstatListeners(netstat, 47890), QList<qint64>{4242});
    // The third column is itself a comma-separated list inside quotes, so cutting the line at each
    // comma would break it. A line with too few columns is skipped.
    EXPECT_EQ(HelperInstaller::parseTasklistServices(
                  QStringLiteral("\"svchost.exe\",\"4242\",\"old.helper,OtherHelperService\"\nshort,line\n")),
              (QStringList{QStringLiteral("old.helper"), QStringLiteral("OtherHelperService")}));
    // Spaces around the name and its case do not matter.
    EXPECT_TRUE(
        HelperInstaller::isStaleServiceName(QStringLiteral(" Old.Helper "), QStringLiteral("veskHelperService")));
    // The current service is not stale; the install command handles it through servicePresent.
    EXPECT_FALSE(
        HelperInstaller::isStaleServiceName(QStringLiteral("veskHelperService"), QStringLiteral("veskHelperService")));
}

} // namespace
} // namespace vesk
