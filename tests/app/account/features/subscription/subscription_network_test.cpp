/*
 * Exercises the download at two levels over real loopback connections. The pool adds the flag,
 * decrypts the body and falls back to SOCKS5, while fetchSubscriptionOverNetwork makes a single
 * request and reports time-outs, broken transfers and oversized bodies as exceptions. The
 * fixture's panel serves well-formed or scripted answers; a bare QTcpServer and a streaming server
 * stand in where the answer has to be malformed or huge. SetUp changes process-wide settings that
 * TearDown puts back.
 */
#include "account/features/subscription/services/subscribe_url_pool.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "common/yaml_to_json.h"
#include "runtime/exceptions.h"
#include "stand-ins/panel/socks5_stand_in.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "streaming_body_server.h"
#include "subscription_test_support.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// The pool's download over the network against the stand-in panel: the encrypted variant the flag asks for, the
// usage header, the SOCKS5 fall-back, and the fetch's own time limits and broken transfers.
namespace vesk::account {
namespace {

using vesk::test::await;

const QString clientKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv12");
// The panel's scripts are keyed by method and path; the query of subscribeUrl is not part of the
// key.
const char *subscribeRoute = "GET /api/v1/client/subscribe";

// Gets a port that refuses connections: listening on port 0 lets the system choose a free one, and
// the server closes when it goes out of scope at the return.
quint16 networkClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class SubscriptionNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoardDecryptHelper::setActiveKey(clientKey);
        // With encryption forced on, the pool asks for the encrypted variant, which the first test
        // sees as flag=vesk in the request target.
        SubscriptionUrlHelper::setEncryptionSettingForTesting(QStringLiteral("yes"));
        // Must be the key set as active above, as the panel encrypts with it and the client
        // decrypts with the active one.
        panel.setSubscription({{"key", clientKey.toStdString()}});
    }
    void TearDown() override
    {
        // The override and the active key outlive the fixture, so both go back to their defaults
        // for the tests that follow.
        SubscriptionUrlHelper::setEncryptionSettingForTesting(std::nullopt);
        BoardDecryptHelper::setActiveKey(BoardDecryptHelper::defaultKey());
    }
    QString subscribeUrl(const QString &base) const
    {
        return base + QStringLiteral("/api/v1/client/subscribe?token=demo-subscribe-token");
    }
    // Builds a new pool on every call, while the scripted API is shared through the fixture: what
    // a test sets on it holds for pools made later.
    std::shared_ptr<SubscribeUrlPool> pool() { return std::make_shared<SubscribeUrlPool>(nullptr, api, nullptr); }
    Task<SubscriptionFetchResponse> fetchWithin(std::chrono::milliseconds limit)
    {
        SubscriptionFetchRequest request;
        // This helper goes past the pool, which would choose the flag, so the flag is written into
        // the URL here.
        request.url = subscribeUrl(panel.baseUrl()) + QStringLiteral("&flag=meta");
        request.timeout = limit;
        // Nobody cancels this token, so the fetch ends by its answer, its failure or the limit.
        request.cancel = std::make_shared<CancelToken>();
        return fetchSubscriptionOverNetwork(request);
    }

    test::StubPanel panel{QStringLiteral("vuzuzi")};
    std::shared_ptr<subtest::ScriptedSubscriptionApi> api = std::make_shared<subtest::ScriptedSubscriptionApi>();
};

TEST_F(SubscriptionNetworkTest, RaceDownloadsTheEncryptedVariantAndItsUsage)
{
    api->repeatAfterScript = subscribeUrl(panel.baseUrl());
    const auto result = await(pool()->raceDownload(std::nullopt));
    EXPECT_TRUE(result.content.contains(QStringLiteral("Stand-in A")));
    // The result keeps the raw body in bytes and the decoded text in content. Were they equal, the
    // panel would have sent plain text and the decryption would not have been tested.
    EXPECT_NE(result.bytes, result.content.toUtf8()) << "the body was the encrypted payload";
    ASSERT_TRUE(result.subscriptionInfo);
    EXPECT_GT(result.subscriptionInfo->total, 0);
    const auto requests = panel.requests();
    const QString target = QString::fromStdString(requests.back()["target"].get<std::string>());
    // The URL handed out by the API has no flag, so the one seen by the panel was added on the
    // client side.
    EXPECT_TRUE(target.contains(QStringLiteral("flag=vesk"))) << target.toStdString();
}

TEST_F(SubscriptionNetworkTest, RefusedDirectRouteSucceedsThroughTheSocksFallback)
{
    const quint16 blocked = networkClosedPort();
    stub::Socks5StandIn socks({{QStringLiteral("u"), QStringLiteral("p")}});
    // The same URL gives two outcomes: connecting directly to the blocked port is refused, while
    // the proxy sends a connection for that port on to the panel.
    socks.redirectPort(blocked, QUrl(panel.baseUrl()).port());
    const QString url = subscribeUrl(QStringLiteral("http://127.0.0.1:") + QString::number(blocked));
    const auto result = await(pool()->downloadOne(url, std::make_shared<CancelToken>(), socks.url()));
    EXPECT_TRUE(result.content.contains(QStringLiteral("Stand-in B")));
    // One recorded target shows that the proxy was used, and for a single connection.
    EXPECT_EQ(socks.seen().targets.size(), 1);
}

TEST_F(SubscriptionNetworkTest, TimeLimitsBrokenTransfersAndErrorStatuses)
{
    // A head that does not come in time, then a body that does not.
    const std::pair<nlohmann::ordered_json, QString> slow[] = {
        {{{"status", 200}, {"body", "x"}, {"delayMs", 2000}}, QStringLiteral("下载超时")},
        {{{"status", 200}, {"body", std::string(4000, 'x')}, {"bodyDelayMs", 2000}}, QStringLiteral("读取超时")},
    };
    // Both delays are 2000 ms against a limit of 150 ms, so the limit strikes first. The messages
    // tell the phases apart: one for a head that is late, another for a body that stalls after its
    // head arrived.
    for (const auto &[route, message] : slow) {
        panel.script({{subscribeRoute, route}});
        try {
            (void)await(fetchWithin(std::chrono::milliseconds(150)));
            ADD_FAILURE() << "no time-out";
        } catch (const TimeoutException &e) {
            EXPECT_EQ(e.message(), message);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
    }
    // The connection is reset after 10 of the 4000 bytes. The limit of 5 s leaves room for the
    // reset to be what ends the fetch.
    panel.script({{subscribeRoute, {{"status", 200}, {"body", std::string(4000, 'x')}, {"resetAfterBytes", 10}}}});
    // The lambda is called on the spot and turns the thrown exception into a pointer, the form in
    // which isTransportError takes it. A fetch that succeeds gives a null pointer.
    EXPECT_TRUE(SubscribeUrlPool::isTransportError([this] {
        try {
            (void)await(fetchWithin(std::chrono::seconds(5)));
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }()));
    // An error status is not an exception at this level: the fetch returns the status with its
    // body and leaves the judgement to its caller.
    panel.script({{subscribeRoute, {{"status", 502}, {"body", "bad gateway"}}}});
    const auto response = await(fetchWithin(std::chrono::seconds(5)));
    EXPECT_EQ(response.statusCode, 502);
    EXPECT_EQ(response.bytes, QByteArray("bad gateway"));
}

// A server whose head lies about the body's size: a chunk or a length far beyond what follows, then the end of the
// connection. The fetch fails as a broken transfer (so the SOCKS5 fall-back may try again), or, for a chunk size no
// 64-bit count holds, reads it as the end of the body and answers an empty one (which the download step diagnoses as
// empty); it never waits or allocates for the size it was promised.
TEST(SubscriptionFetchLyingSizes, APromisedBodyThatNeverComesIsNeverTaken)
{
    struct Case {
        const char *name;
        QByteArray answer;
        // True where the fetch has to throw a transport error, false where it has to return an
        // empty body.
        bool brokenTransfer;
    };
    // The first size, 7fffffffffffffff, is the largest signed 64-bit number, so it parses and then
    // the bytes are missing. The last has more than the sixteen hex digits that 64 bits hold, so
    // it does not parse as a count.
    const Case cases[] = {
        {"a chunk of 2^63 - 1 bytes",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nproxies: []\r\n", true},
        {"a length of 5000 for 12 bytes", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nproxies: []\r\n", true},
        {"a chunk size past 64 bits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\nproxies: []\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The answer is copied into the lambda, and the server as context object ends the
        // connection when it is destroyed.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, answer = c.answer] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    socket->readAll();
                    socket->write(answer);
                    // disconnectFromHost sends what is still buffered before it closes, so the
                    // client gets the full answer and then the end of the connection.
                    socket->disconnectFromHost();
                });
            }
        });
        SubscriptionFetchRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/s?token=t").arg(server.serverPort());
        request.timeout = std::chrono::seconds(10);
        request.cancel = std::make_shared<CancelToken>();
        std::exception_ptr failure;
        try {
            const auto response = await(fetchSubscriptionOverNetwork(request));
            EXPECT_FALSE(c.brokenTransfer) << "answered " << response.statusCode;
            EXPECT_TRUE(response.bytes.isEmpty()) << response.bytes.size() << " bytes";
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.brokenTransfer) {
            EXPECT_TRUE(SubscribeUrlPool::isTransportError(failure)) << describeError(failure).toStdString();
        }
    }
}

// The encrypted service's requests carry "accept: */*" to the server.
TEST_F(SubscriptionNetworkTest, TheAcceptHeaderGoesOutWhenAsked)
{
    panel.script({{subscribeRoute, {{"status", 200}, {"body", "x"}}}});
    // Fetches once with the given accept value and looks it up in the headers of the panel's
    // latest request. Header names have no fixed case in HTTP, hence the case-insensitive
    // comparison; without such a header the result is nullopt.
    const auto acceptSent = [this](const QString &accept) {
        SubscriptionFetchRequest request;
        request.url = subscribeUrl(panel.baseUrl()) + QStringLiteral("&flag=meta");
        request.accept = accept;
        (void)await(fetchSubscriptionOverNetwork(request));
        const auto requests = panel.requests();
        for (const auto &[name, value] : requests.back()["headers"].items())
            if (QString::fromStdString(name).compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0)
                return std::optional(QString::fromStdString(value.get<std::string>()));
        return std::optional<QString>();
    };
    EXPECT_EQ(acceptSent(QStringLiteral("*/*")), QStringLiteral("*/*"));
}

// The fetch of the pool and of the encrypted service refuses a body over its cap as it streams in, declared or not.
TEST(SubscriptionFetchSizeCap, ABodyOverTheCapAbortsTheRequest)
{
    // 4 << 20 is 4194304 bytes, the 4 MiB that the error message below has to name.
    const qint64 cap = qint64(4) << 20;
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "length declared" : "no length");
        // The server offers 1 GiB, 256 times the cap, so a fetch that read to the end would be
        // plain to see in the count of bytes sent.
        test::StreamingBodyServer server(qint64(1) << 30, declared);
        SubscriptionFetchRequest request;
        request.url = server.url();
        request.timeout = std::chrono::seconds(10);
        request.maxBodyBytes = cap;
        try {
            (void)await(fetchSubscriptionOverNetwork(request));
            ADD_FAILURE() << "accepted";
        } catch (const ProfileTooLargeException &e) {
            EXPECT_EQ(e.detail(), "订阅内容超过 4 MiB 上限，已中止下载");
        }
        // Bytes already in socket buffers count as sent though the client never read them, so 16
        // MiB of slack is allowed: the bound is 20 MiB out of the 1024 on offer.
        EXPECT_LT(server.sent(), cap + (qint64(16) << 20)) << "the reply was not aborted";
    }
    // The product's cap takes a body of its own size.
    test::StreamingBodyServer fits(kMaxSubscriptionBodyBytes, true);
    // maxBodyBytes keeps its default here. A body of exactly that size passes, so the limit
    // refuses what is larger, not what is equal.
    SubscriptionFetchRequest request;
    request.url = fits.url();
    EXPECT_EQ(await(fetchSubscriptionOverNetwork(request)).bytes.size(), kMaxSubscriptionBodyBytes);
}

} // namespace
} // namespace vesk::account
