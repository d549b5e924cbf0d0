#include "account/config/remote_config_manager.h"
#include "runtime/clock.h"

#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;
using test::StubObjectStorage;

const Json document = Json::parse(R"({"domains":["https://panel.example"],"panel_type":"vuzuzi"})");

QByteArray xorBase64(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out.toBase64();
}

class RemoteConfigFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile pem(StubObjectStorage::certificate("pinned").certificate);
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        SimpleHttpClient::setExtraTrustedRoots(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
    }
    void TearDown() override { SimpleHttpClient::setExtraTrustedRoots({}); }

    static std::unique_ptr<StubObjectStorage> tlsStorage()
    {
        return std::make_unique<StubObjectStorage>(StubObjectStorage::certificate("pinned"));
    }
    static RemoteSourceConfig source(const QString &name, const QString &url, std::optional<QString> key = {})
    {
        return {name, url, std::nullopt, std::nullopt, key};
    }
    static RemoteConfigSettings settings(QList<RemoteSourceConfig> sources, int retries = 0)
    {
        RemoteConfigSettings s;
        s.sources = std::move(sources);
        s.maxRetries = retries;
        s.timeout = 10s;
        s.retryDelay = 2s;
        return s;
    }
    // Real network under virtual time: the event loop runs until `ready` holds (the code under test has done what
    // the test waits for), then virtual time moves by `by`, and the task runs to its end with time standing still.
    // A busy machine only makes this slower: no time-out expires before the test moves time.
    template <typename T, typename Ready> T run(Task<T> task, Ready ready, std::chrono::milliseconds by)
    {
        while (!ready()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        clock.advance(by);
        return test::await(std::move(task));
    }

    test::VirtualClock clock;
};

TEST_F(RemoteConfigFetchTest, FirstTwoSuccessesInListOrderArePrimaryAndBackup)
{
    auto a = tlsStorage();
    auto b = tlsStorage();
    auto c = tlsStorage();
    a->put({{"/2.json", {{"status", 404}, {"body", "<html>   <body>\n NoSuchKey </body></html>"}}}});
    // The second source answers later than the third, yet stays ahead of it.
    b->put({{"/2.json", {{"json", document}, {"delayMs", 150}}}});
    c->put({{"/2.json", {{"body", "  " + document.dump() + "\n "}}}});
    auto manager = RemoteConfigManager::fromSettings(
        settings({source("a", a->url("/2.json")), source("b", b->url("/2.json")), source("c", c->url("/2.json"))}));
    const auto result = test::await(manager->fetchAllConfigs());
    EXPECT_EQ(result.primary.source, "b");
    EXPECT_EQ(result.backup.source, "c");
    EXPECT_EQ(result.primary.data, document);
    EXPECT_EQ(result.backup.data, document);
    EXPECT_EQ(result.toString(),
              "MultiConfigResult{primary: RemoteConfigStatus.success, backup: RemoteConfigStatus.success}");
    // The source asked without headers of the client's own.
    EXPECT_FALSE(a->requests()[0]["headers"].contains("authorization"));
}

TEST_F(RemoteConfigFetchTest, EncryptedDocumentsAreDecryptedWithTheSourceKey)
{
    auto storage = tlsStorage();
    storage->put({{"/enc.json", {{"json", document}, {"xorKey", "k3y-of-the-source"}}},
                  {"/one.json", {{"json", document}, {"xorKey", "Z"}}},
                  {"/wrong.json", {{"json", document}, {"xorKey", "another-key"}}}});
    auto manager = RemoteConfigManager::fromSettings(
        settings({source("enc", storage->url("/enc.json"), "k3y-of-the-source"),
                  source("wrong", storage->url("/wrong.json"), "k3y"), source("one", storage->url("/one.json"), "Z")}));
    const auto result = test::await(manager->fetchAllConfigs());
    EXPECT_EQ(result.primary.source, "enc");
    EXPECT_EQ(result.primary.data, document);
    EXPECT_EQ(result.backup.source, "one");
}

TEST_F(RemoteConfigFetchTest, PerSourceFailuresAreNamed)
{
    auto storage = tlsStorage();
    storage->put({{"/blank.json", {{"body", "   \n  "}}},
                  {"/array.json", {{"body", "[1,2]"}}},
                  {"/nobrace.json", {{"body", R"("panel_type":"vuzuzi"})"}}}});
    struct Case {
        const char *path;
        QString error;
    } cases[] = {
        {"/blank.json", "OSS 配置数据为空"},
        {"/missing.json", "OSS 配置数据为空"},
        {"/array.json", "OSS 配置源异常: TypeError (array)"},
        {"/nobrace.json", "OSS 配置解密/解析失败（XOR密钥不匹配或文件内容异常）"},
    };
    for (const auto &c : cases) {
        OssConfigSource s(storage->url(c.path), "s", 10s, std::nullopt);
        const auto r = test::await(s.fetchConfig());
        EXPECT_FALSE(r.success) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.status, RemoteConfigStatus::error);
    }
}

TEST_F(RemoteConfigFetchTest, RedirectsAreFollowedButNeverDownToPlainHttp)
{
    auto secure = tlsStorage();
    auto plain = std::make_unique<StubObjectStorage>();
    plain->put({{"/2.json", {{"json", document}}}});
    secure->put({{"/2.json", {{"json", document}}},
                 {"/moved.json", {{"redirect", secure->url("/2.json").toStdString()}}},
                 {"/down.json", {{"redirect", plain->url("/2.json").toStdString()}}}});
    SimpleHttpClient client;
    EXPECT_TRUE(test::await(client.getString(secure->url("/moved.json"), 10s)));
    EXPECT_FALSE(test::await(client.getString(secure->url("/down.json"), 10s)));
    EXPECT_EQ(plain->requests().size(), 0u);
}

// A scripted object whose field has the wrong type is answered with an error; the stand-in goes on serving.
TEST_F(RemoteConfigFetchTest, MistypedScriptFailsOnlyItsOwnRequest)
{
    auto storage = tlsStorage();
    storage->put({{"/bad.json", {{"status", "not a number"}}}, {"/2.json", {{"json", document}}}});
    SimpleHttpClient client;
    EXPECT_FALSE(test::await(client.getString(storage->url("/bad.json"), 10s)));
    EXPECT_TRUE(test::await(client.getString(storage->url("/2.json"), 10s)));
}

// The body of a refusal is only wanted for the log: a peer that stalls after the head is given 3 s, not the
// source's whole time-out.
TEST_F(RemoteConfigFetchTest, StalledRefusalBodyIsWaitedForThreeSeconds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Timed from the head: under load the virtual clock can run well ahead of the real connection.
    qint64 headSent = -1;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &headSent] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &headSent] {
            socket->readAll();
            if (!socket->property("answered").toBool()) {
                socket->setProperty("answered", true);
                headSent = Clock::instance().monotonicMs();
                socket->write(
                    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<html>");
            }
        });
    });
    SimpleHttpClient client;
    const auto body = test::await(
        client.getString(QStringLiteral("http://127.0.0.1:%1/2.json").arg(server.serverPort()), 10s), &clock);
    ASSERT_GE(headSent, 0);
    const qint64 spent = Clock::instance().monotonicMs() - headSent;
    EXPECT_FALSE(body);
    EXPECT_GE(spent, 3000);
    EXPECT_LT(spent, 4000);
}

TEST_F(RemoteConfigFetchTest, UntrustedCertificatesAreRefused)
{
    auto storage = std::make_unique<StubObjectStorage>(StubObjectStorage::certificate("unpinned"));
    storage->put({{"/2.json", {{"json", document}}}});
    SimpleHttpClient client;
    EXPECT_FALSE(test::await(client.getString(storage->url("/2.json"), 10s)));
}

TEST_F(RemoteConfigFetchTest, SlowSourceTimesOutOnTheClock)
{
    auto storage = tlsStorage();
    storage->put({{"/slow.json", {{"json", document}, {"delayMs", 60000}}}, {"/2.json", {{"json", document}}}});
    auto manager = RemoteConfigManager::fromSettings(
        settings({source("slow", storage->url("/slow.json")), source("fast", storage->url("/2.json"))}));
    // Both requests are timed from their start; the fast one's limit goes once it has its answer.
    const auto result = run(
        manager->fetchAllConfigs(), [this] { return clock.pendingTimers() == 1; }, 10s);
    EXPECT_EQ(result.primary.source, "fast");
    EXPECT_EQ(result.backup.error, "未配置");
    EXPECT_EQ(result.backup.source, "none");
}

TEST_F(RemoteConfigFetchTest, OneRetryPassAfterTheDelayWhenEverySourceFailed)
{
    auto storage = tlsStorage();
    auto manager = RemoteConfigManager::fromSettings(settings({source("a", storage->url("/2.json"))}, 5));
    auto task = manager->fetchAllConfigs();
    // The first pass failed once the only pending timer is the delay before the retry pass (due at 2 s).
    const auto retryWaits = [this] { return clock.dueTimes() == std::vector<qint64>{2000}; };
    while (!retryWaits()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The retry pass waits for the delay; the document appears meanwhile.
    storage->put({{"/2.json", {{"json", document}}}});
    test::drainEvents();
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(storage->requests().size(), 1u);
    const auto result = run(
        std::move(task), [] { return true; }, 2s);
    EXPECT_TRUE(result.primary.success);
    EXPECT_EQ(storage->requests().size(), 2u);

    // Refused everywhere: two passes, never more, whatever maxRetries says; no wait without retries.
    auto refused = RemoteConfigManager::fromSettings(settings({source("gone", "https://127.0.0.1:1/2.json")}, 0));
    EXPECT_FALSE(test::await(refused->fetchAllConfigs()).primary.success);
}

// A round in which every source failed is followed by exactly one more, and only when retries are allowed at all.
TEST_F(RemoteConfigFetchTest, FailedRoundsAreRetriedOnceWhateverMaxRetriesSays)
{
    const std::pair<int, size_t> cases[] = {{0, 1u}, {1, 2u}, {5, 2u}};
    for (const auto &[retries, rounds] : cases) {
        auto storage = tlsStorage();
        storage->put({{"/2.json", {{"status", 503}, {"body", "busy"}}}});
        auto manager = RemoteConfigManager::fromSettings(settings({source("a", storage->url("/2.json"))}, retries));
        // Time moves only for the delay before the retry pass, once that delay is all that is pending.
        const auto result =
            rounds == 1
                ? test::await(manager->fetchAllConfigs())
                : run(
                      manager->fetchAllConfigs(),
                      [this] { return clock.dueTimes() == std::vector<qint64>{clock.monotonicMs() + 2000}; }, 2s);
        EXPECT_FALSE(result.primary.success) << retries;
        EXPECT_EQ(result.primary.error, "未配置") << retries;
        EXPECT_EQ(storage->requests().size(), rounds) << retries;
    }
}

TEST_F(RemoteConfigFetchTest, NoSourcesIsAnError)
{
    RemoteConfigManager manager({}, 0, 0ms);
    EXPECT_THROW(test::await(manager.fetchAllConfigs()), std::runtime_error);
}

TEST(SmartDecrypt, PlainEncryptedAndBroken)
{
    EXPECT_EQ(smartDecrypt("  {\"a\":1}\n", QString("k")), "{\"a\":1}");
    const QByteArray text = R"({"panel_type":"x"})";
    EXPECT_EQ(smartDecrypt(QString::fromLatin1(xorBase64(text, "k")), QString("k")), QString::fromUtf8(text));
    EXPECT_EQ(smartDecrypt(QString::fromLatin1(xorBase64(text, "0123456789abcdefghijklmn")) + "\n",
                           QString("0123456789abcdefghijklmn")),
              QString::fromUtf8(text));
    const QString broken = " \"panel_type\": 1} ";
    EXPECT_EQ(smartDecrypt(broken, QString("k")), broken);
    EXPECT_EQ(placeholderXorKey().size(), 32);
}

} // namespace
} // namespace vesk::account
