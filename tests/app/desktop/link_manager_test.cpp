#include "desktop/link_manager.h"

#include "support/child_process.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk {
namespace {

class FailingRegistrar final : public platform::UrlSchemeRegistrar {
public:
    QCoro::Task<void> registerScheme(QString, QString) override
    {
        throw std::runtime_error("access denied");
        co_return;
    }
};

TEST(Protocol, AFailedRegistrationIsLoggedAndStartUpGoesOn)
{
    FailingRegistrar registrar;
    QStringList log;
    Protocol protocol(registrar, [&](const QString &line) { log << line; });
    test::await(protocol.registerScheme("vesk", "/x"));
    EXPECT_EQ(log, QStringList{"[Protocol.register] scheme=vesk 失败 (跳过, 不影响启动): access denied"});
}

TEST(LinkManager, OnlyInstallConfigLinksWithAUrlReachTheHandler)
{
    struct Case {
        const char *link;
        QStringList delivered;
        QStringList logged;
    };
    const std::vector<Case> cases = {
        {"vesk://install-config?url=https%3A%2F%2Fsub.example.com%2Fs%3Ftoken%3Dabc",
         {"https://sub.example.com/s?token=abc"},
         {}},
        {"vesk://install-config?url=", {}, {}},
        {"vesk://install-config", {}, {}},
        {"other://install-config?url=https%3A%2F%2Fa.b", {"https://a.b"}, {}},
        {"vesk://open?url=https%3A%2F%2Fa.b", {}, {"onAppLink: ignored unknown host=open"}},
    };
    for (const Case &c : cases) {
        LinkSource source;
        QStringList log;
        LinkManager manager(source, [&](const QString &line) { log << line; });
        QStringList delivered;
        manager.dispatchUri(QUrl(c.link), [&](const QString &url) { delivered << url; });
        EXPECT_EQ(delivered, c.delivered) << c.link;
        EXPECT_EQ(log, c.logged) << c.link;
    }
}

TEST(LinkManager, ListeningTwiceDeliversEachLinkOnce)
{
    LinkSource source;
    QStringList log;
    LinkManager manager(source, [&](const QString &line) { log << line; });
    QStringList delivered;
    manager.initAppLinksListen([&](const QString &url) { delivered << "first " + url; });
    manager.initAppLinksListen([&](const QString &url) { delivered << "second " + url; });
    emit source.linkReceived(QUrl("vesk://install-config?url=https%3A%2F%2Fa.b"));
    EXPECT_EQ(delivered, QStringList{"second https://a.b"});
    EXPECT_EQ(log.first(), "initAppLinksListen");
    EXPECT_TRUE(log.last().startsWith("onAppLink: "));

    manager.destroy();
    emit source.linkReceived(QUrl("vesk://install-config?url=https%3A%2F%2Fa.b"));
    EXPECT_EQ(delivered.size(), 1);
}

// A link that started the client waits for the controller's listener and reaches it once.
TEST(LinkManager, ALinkThatStartedTheClientReachesTheFirstListenerOnce)
{
    LinkSource source;
    LinkManager manager(source, [](const QString &) {});
    source.holdUntilListened({QUrl("vesk://install-config?url=https%3A%2F%2Fa.b")});
    QStringList delivered;
    manager.initAppLinksListen([&](const QString &url) { delivered << "first " + url; });
    EXPECT_EQ(delivered, QStringList{"first https://a.b"});
    manager.initAppLinksListen([&](const QString &url) { delivered << "second " + url; });
    EXPECT_EQ(delivered.size(), 1);
}

const char *serverEnv = "VESK_LINK_SERVER";
const char *linkEnv = "VESK_LINK_TO_SEND";
// The runtime folder the second start has ("-" for none): the test kit gives every test a runtime folder of its
// own, which the child takes back to what its parent chose.
const char *runtimeEnv = "VESK_LINK_RUNTIME";
// The parent's home, which the kit's home of the child's own would otherwise hide: both starts are one user's.
const char *homeEnv = "VESK_LINK_HOME";

// Run in a child process: the second instance, which hands its link over and exits.
TEST(LinkHandoverChild, SendAndExit)
{
    const QString server = qEnvironmentVariable(serverEnv);
    if (server.isEmpty()) {
        GTEST_SKIP() << "only runs as a child process";
    }
    if (qEnvironmentVariableIsSet(runtimeEnv)) {
        const QByteArray runtime = qgetenv(runtimeEnv);
        runtime == "-" ? (void)qunsetenv("XDG_RUNTIME_DIR") : (void)qputenv("XDG_RUNTIME_DIR", runtime);
    }
    if (qEnvironmentVariableIsSet(homeEnv)) {
        qputenv("HOME", qgetenv(homeEnv));
    }
    // "default": the names a second start works out for itself. No link: a plain second start.
    const QUrl link(qEnvironmentVariable(linkEnv));
    const QStringList servers =
        server == QStringLiteral("default") ? LinkHandover::runningServerNames() : QStringList{server};
    const bool sent =
        link.isEmpty() ? LinkHandover::activateRunning(servers) : LinkHandover::sendToRunning(servers, link);
    std::cout << (sent ? "SENT" : "NOBODY") << std::endl;
}

// With no `runtimeDir` given, the second start has this process's runtime folder (or none).
QByteArray runSecondInstance(const QString &server, const QString &link,
                             std::optional<std::optional<QString>> runtimeDir = std::nullopt)
{
    if (!runtimeDir) {
        runtimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                         ? std::optional(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                         : std::nullopt;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(serverEnv, server);
    env.insert(linkEnv, link);
    env.insert(runtimeEnv, runtimeDir->value_or(QStringLiteral("-")));
    env.insert(homeEnv, QDir::homePath());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LinkHandoverChild.SendAndExit"});
    // The first instance must keep serving its event loop while the second one talks to it; the second one's
    // start may be slow, and only its answer is judged.
    (void)test::waitForChild(child, [] { return false; });
    const QByteArray out = child.readAllStandardOutput();
    return out.contains("SENT") ? "SENT" : out.contains("NOBODY") ? "NOBODY" : out;
}

TEST(LinkHandover, ALinkOpenedInASecondProcessReachesTheFirst)
{
    const QString name = "vesk-links-test-" + QString::number(QCoreApplication::applicationPid());
    LinkHandover first(name);
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    QSignalSpy received(&first, &LinkSource::linkReceived);

    const QString link = "vesk://install-config?url=https%3A%2F%2Fsub.example.com%2Fs%3Ftoken%3Dabc";
    EXPECT_EQ(runSecondInstance(name, link), QByteArray("SENT"));
    ASSERT_TRUE(received.count() == 1 || received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).toUrl(), QUrl(link));

    QStringList delivered;
    LinkManager manager(first, [](const QString &) {});
    manager.initAppLinksListen([&](const QString &url) { delivered << url; });
    EXPECT_EQ(runSecondInstance(name, link), QByteArray("SENT"));
    (void)QTest::qWaitFor([&] { return !delivered.isEmpty(); }, 5000);
    EXPECT_EQ(delivered, QStringList{"https://sub.example.com/s?token=abc"});
}

// A second start with or without a link asks the running instance to bring its window forward; only a link is
// delivered as one.
TEST(LinkHandover, ASecondStartAsksTheFirstToShowItself)
{
    const QString name = "vesk-links-show-" + QString::number(QCoreApplication::applicationPid());
    LinkHandover first(name);
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    QSignalSpy shown(&first, &LinkHandover::activationRequested);
    QSignalSpy received(&first, &LinkSource::linkReceived);

    EXPECT_EQ(runSecondInstance(name, QString()), QByteArray("SENT"));
    ASSERT_TRUE(shown.count() == 1 || shown.wait(5000));
    EXPECT_EQ(received.count(), 0);

    EXPECT_EQ(runSecondInstance(name, "vesk://install-config?url=https%3A%2F%2Fsub.example.com%2Fs"),
              QByteArray("SENT"));
    ASSERT_TRUE(shown.count() == 2 || shown.wait(5000));
    EXPECT_TRUE(received.count() == 1 || received.wait(5000));

    EXPECT_FALSE(LinkHandover::activateRunning(
        {"vesk-links-nobody-" + QString::number(QCoreApplication::applicationPid())}, std::chrono::milliseconds(200)));
}

// A second start beside a first that holds the lock but does not listen yet waits for it: the window is asked for and
// each link arrives once, also when the first appears only after the second began to look.
TEST(LinkHandover, ASecondStartWaitsForAFirstThatIsStillStarting)
{
    const QString name = "vesk-links-late-" + QString::number(QCoreApplication::applicationPid());
    for (const QList<QUrl> &links :
         {QList<QUrl>{}, QList<QUrl>{QUrl("vesk://install-config?url=a"), QUrl("vesk://install-config?url=b")}}) {
        LinkHandover first(name);
        QSignalSpy shown(&first, &LinkHandover::activationRequested);
        QSignalSpy received(&first, &LinkSource::linkReceived);
        std::atomic<int> result{-1};
        std::atomic<int> looked{0};
        std::thread second([&] {
            result = LinkHandover::handOver(
                         [&] {
                             ++looked;
                             return QStringList{name};
                         },
                         links)
                         ? 1
                         : 0;
        });
        // The first listens only once the second has looked for it in vain and is looking again.
        const bool missed = QTest::qWaitFor([&] { return looked >= 2; }, 10000);
        ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
        const bool ended = QTest::qWaitFor([&] { return result != -1; }, 10000);
        second.join();
        ASSERT_TRUE(missed);
        ASSERT_TRUE(ended);
        EXPECT_EQ(result, 1);
        (void)QTest::qWaitFor([&] { return shown.count() >= std::max<qsizetype>(1, links.size()); }, 5000);
        EXPECT_EQ(shown.count(), std::max<qsizetype>(1, links.size()));
        ASSERT_EQ(received.count(), links.size());
        for (qsizetype i = 0; i < links.size(); ++i) {
            EXPECT_EQ(received.at(i).at(0).toUrl(), links.at(i));
        }
    }
    // Nobody ever listens: the second gives up once its wait is over.
    EXPECT_FALSE(
        LinkHandover::handOver([&] { return QStringList{name + "-nobody"}; }, {}, std::chrono::milliseconds(300)));
}

TEST(LinkHandover, WithNoRunningInstanceTheSecondProcessIsToldSo)
{
    EXPECT_FALSE(LinkHandover::sendToRunning("vesk-links-nobody-" + QString::number(QCoreApplication::applicationPid()),
                                             QUrl("vesk://install-config?url=x"), std::chrono::milliseconds(200)));
}

TEST(LinkHandover, GarbageAndOversizedInputFromPeersIsDropped)
{
    const QString name = "vesk-links-garbage-" + QString::number(QCoreApplication::applicationPid());
    LinkHandover first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &LinkSource::linkReceived);
    QSignalSpy activations(&first, &LinkHandover::activationRequested);

    QLocalSocket endless;
    endless.connectToServer(name);
    ASSERT_TRUE(endless.waitForConnected(2000));
    endless.write(QByteArray(LinkHandover::kMaxLinkBytes + 10, 'a'));
    (void)QTest::qWaitFor([&] { return endless.state() == QLocalSocket::UnconnectedState; }, 5000);
    EXPECT_EQ(endless.state(), QLocalSocket::UnconnectedState);

    QLocalSocket junk;
    junk.connectToServer(name);
    ASSERT_TRUE(junk.waitForConnected(2000));
    junk.write("not a link at all\n");
    (void)QTest::qWaitFor([&] { return junk.state() == QLocalSocket::UnconnectedState; }, 5000);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(activations.count(), 1) << "only the ended line asks for the window, the endless input does not";
    EXPECT_FALSE(LinkHandover::sendToRunning(name, QUrl("vesk://x?" + QString(LinkHandover::kMaxLinkBytes, 'a'))));
}

// Sets an environment variable (or removes it) for the life of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<QString> &value)
        : name(name), old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        value ? (void)qputenv(name, QFile::encodeName(*value)) : (void)qunsetenv(name);
    }
    ~ScopedEnv() { old ? (void)qputenv(name, *old) : (void)qunsetenv(name); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name;
    std::optional<QByteArray> old;
};

constexpr uid_t kOtherUser = 65534;

// A local socket listener of another user (nobody), run in a child process; it reports what reached it.
// With `folder`, the other user makes that folder first (open to everyone) and listens inside it.
class ForeignListener {
public:
    ForeignListener(const QString &socketPath, const QString &folder = {})
    {
        const QByteArray path = QFile::encodeName(socketPath);
        const QByteArray dir = QFile::encodeName(folder);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            serve(path, dir, fds[1]);
        }
        ::close(fds[1]);
        out = fds[0];
        pollfd p{out, POLLIN, 0};
        char c = 0;
        ready = pid > 0 && ::poll(&p, 1, 5000) == 1 && ::read(out, &c, 1) == 1 && c == 'R';
    }
    ~ForeignListener()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            ::close(out);
        }
    }
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    bool isReady() const { return ready; }
    // Everything that reached the listener; waits for it to give up (a few seconds without a caller).
    QByteArray received()
    {
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        QByteArray all;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out, buffer, sizeof buffer)) > 0) {
            all.append(buffer, n);
        }
        return all;
    }

private:
    // Only system calls from here on: this is a fork of a threaded process.
    [[noreturn]] static void serve(const QByteArray &path, const QByteArray &dir, int out)
    {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(2);
        }
        if (!dir.isEmpty() && (::mkdir(dir.constData(), 0777) != 0 || ::chmod(dir.constData(), 0777) != 0)) {
            ::_exit(3);
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min<size_t>(static_cast<size_t>(path.size()), sizeof address.sun_path - 1));
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
            ::_exit(4);
        }
        (void)!::write(out, "R", 1);
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 4000) == 1) {
            const int c = ::accept(s, nullptr, nullptr);
            pollfd q{c, POLLIN, 0};
            char buffer[4096];
            while (c >= 0 && ::poll(&q, 1, 2000) == 1) {
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                (void)!::write(out, buffer, static_cast<size_t>(n));
            }
        }
        ::_exit(0);
    }

    pid_t pid = -1;
    int out = -1;
    bool ready = false;
};

TEST(LinkHandover, TheSocketLivesInAFolderOnlyThisUserCanEnter)
{
    QTemporaryDir temp;
    QTemporaryDir runtime;
    ASSERT_TRUE(temp.isValid() && runtime.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    ScopedEnv tmpdir("TMPDIR", temp.path());
    const QString fallback = QDir::cleanPath(temp.path()) + QStringLiteral("/vesk-") + QString::number(::geteuid());

    const QString open = temp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString link = temp.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(runtime.path(), link));
    const QString foreign = temp.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), kOtherUser, kOtherUser), 0);
    }

    struct Case {
        const char *what;
        std::optional<QString> runtimeDir;
        bool usesIt;
    };
    const std::vector<Case> cases = {
        {"this user's private runtime folder", runtime.path(), true},
        {"no runtime folder", std::nullopt, false},
        {"a relative runtime folder", QStringLiteral("run/user"), false},
        {"a runtime folder open to everyone", open, false},
        {"a link to a private folder", link, false},
        {"another user's folder", foreign, !root},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtimeDir);
        const QString name = LinkHandover::defaultServerName();
        const QString folder = QFileInfo(name).path();
        EXPECT_EQ(folder, c.usesIt ? QDir::cleanPath(*c.runtimeDir) : fallback);
        EXPECT_TRUE(LinkHandover::isPrivateFolder(folder));
        LinkHandover first(name);
        EXPECT_TRUE(first.listen()) << first.errorString().toStdString();
    }
}

// A temporary folder open to everyone, as /tmp is, with no runtime folder: the link socket's folder is made there.
class SharedTemp {
public:
    SharedTemp()
    {
        ready = temp.isValid() && ::chmod(QFile::encodeName(temp.path()).constData(), 0777) == 0;
        tmpdir.emplace("TMPDIR", temp.path());
        xdg.emplace("XDG_RUNTIME_DIR", std::nullopt);
    }
    bool isReady() const { return ready; }
    // This user's fallback folder of the given attempt.
    QString folder(int attempt = 0) const
    {
        const QString base = QDir::cleanPath(temp.path()) + QStringLiteral("/vesk-") + QString::number(::geteuid());
        return attempt == 0 ? base : base + QLatin1Char('-') + QString::number(attempt);
    }

private:
    QTemporaryDir temp;
    std::optional<ScopedEnv> tmpdir;
    std::optional<ScopedEnv> xdg;
    bool ready = false;
};

const QString squattedLink = "vesk://install-config?url=https%3A%2F%2Fsub.example.com%2Fs%3Ftoken%3Dabc";

// The first start listens; a second start, with the given runtime folder, hands it the link.
void expectHandedOver(LinkHandover &first, std::optional<std::optional<QString>> secondRuntimeDir = std::nullopt)
{
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    QSignalSpy received(&first, &LinkSource::linkReceived);
    EXPECT_EQ(runSecondInstance(QStringLiteral("default"), squattedLink, secondRuntimeDir), QByteArray("SENT"));
    ASSERT_TRUE(received.count() == 1 || received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).toUrl(), QUrl(squattedLink));
}

// Another user got to the shared temporary folder first: made the folder this user would take and listens in
// it. The client passes that folder over, listens in one of its own, and a second start finds it there.
TEST(LinkHandover, AFolderAnotherUserMadeFirstIsPassedOver)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    SharedTemp temp;
    ASSERT_TRUE(temp.isReady());
    ForeignListener squatter(temp.folder() + QStringLiteral("/vesk-links"), temp.folder());
    ASSERT_TRUE(squatter.isReady());

    const QString name = LinkHandover::defaultServerName();
    EXPECT_EQ(QFileInfo(name).path(), temp.folder(1));
    LinkHandover first(name);
    expectHandedOver(first);
    EXPECT_TRUE(squatter.received().isEmpty());
}

// The other user's folder is gone by the time of the second start, which would itself take the first name now:
// it still finds the first start in the later folder, and leaves no one else's listener a chance meanwhile.
TEST(LinkHandover, TheSecondStartFindsTheFirstAfterTheSquattedFolderIsGone)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    SharedTemp temp;
    ASSERT_TRUE(temp.isReady());
    std::optional<ForeignListener> squatter(std::in_place, temp.folder() + QStringLiteral("/vesk-links"),
                                            temp.folder());
    ASSERT_TRUE(squatter->isReady());
    LinkHandover first(LinkHandover::defaultServerName());
    squatter.reset();
    ASSERT_TRUE(QDir(temp.folder()).removeRecursively());

    expectHandedOver(first);
    EXPECT_FALSE(QFileInfo::exists(temp.folder())) << "a second start that hands its link over makes no folder";
}

// The two starts need not share a runtime folder (one from a desktop session, one from a shell without it): the
// second still finds the first in the temporary folder's fallback.
TEST(LinkHandover, TheSecondStartFindsTheFirstWithoutTheSameRuntimeFolder)
{
    SharedTemp temp;
    ASSERT_TRUE(temp.isReady());
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    LinkHandover first(LinkHandover::defaultServerName());
    EXPECT_EQ(QFileInfo(LinkHandover::defaultServerName()).path(), temp.folder());
    expectHandedOver(first, runtime.path());
}

// Someone planted every name this user would take in the shared temporary folder (links, which any user can make):
// the link socket goes to the user's own home instead of switching hand-over off, and a second start finds it there.
TEST(LinkHandover, EveryTemporaryNameTakenMovesTheSocketIntoTheHome)
{
    SharedTemp temp;
    ASSERT_TRUE(temp.isReady());
    QTemporaryDir theirs;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ASSERT_TRUE(QFile::link(theirs.path(), temp.folder(attempt)));
    }
    const QString name = LinkHandover::defaultServerName();
    const QString home = QDir(test::testHome()).filePath(QStringLiteral(".vesk-runtime"));
    EXPECT_EQ(QFileInfo(name).path(), home);
    EXPECT_TRUE(LinkHandover::isPrivateFolder(home));
    LinkHandover first(name);
    expectHandedOver(first);
    EXPECT_TRUE(QDir(theirs.path()).isEmpty());
}

// A listener that is not this user's never gets the link, wherever it sits.
TEST(LinkHandover, AListenerOfAnotherUserIsNeverHandedTheLink)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0777), 0);
    const QString socket = temp.filePath(QStringLiteral("links"));
    ForeignListener other(socket);
    ASSERT_TRUE(other.isReady());
    EXPECT_FALSE(LinkHandover::sendToRunning(
        socket, QUrl("vesk://install-config?url=https%3A%2F%2Fsub.example%2Fs%3Ftoken%3Dabc")));
    EXPECT_TRUE(other.received().isEmpty());
}

} // namespace
} // namespace vesk
