#include "desktop/link_manager.h"

#include "support/child_process.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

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

const char *serverEnv = "VESK_LINK_SERVER";
const char *linkEnv = "VESK_LINK_TO_SEND";

// Run in a child process: the second instance, which hands its link over and exits.
TEST(LinkHandoverChild, SendAndExit)
{
    const QString server = qEnvironmentVariable(serverEnv);
    if (server.isEmpty()) {
        GTEST_SKIP() << "only runs as a child process";
    }
    const bool sent = LinkHandover::sendToRunning(server, QUrl(qEnvironmentVariable(linkEnv)));
    std::cout << (sent ? "SENT" : "NOBODY") << std::endl;
}

QByteArray runSecondInstance(const QString &server, const QString &link)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(serverEnv, server);
    env.insert(linkEnv, link);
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
    EXPECT_FALSE(LinkHandover::sendToRunning(name, QUrl("vesk://x?" + QString(LinkHandover::kMaxLinkBytes, 'a'))));
}

} // namespace
} // namespace vesk
