#include "stub_fixture.h"

#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace vesk::test {
namespace {

// A loopback target: echoes raw bytes, or answers one HTTP request with "hello".
class Target : public QObject {
public:
    explicit Target(bool http) : http(http)
    {
        // Port 0 lets the system pick a free port, which port() reports afterwards.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // drained until it returns null.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray data = s->readAll();
                    // Bytes are gathered across reads, because a request may arrive in pieces and
                    // the blank line that ends its header may be split between two of them.
                    received += data;
                    if (!this->http) {
                        s->write(data);
                    } else if (received.contains("\r\n\r\n")) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
                        // disconnectFromHost() closes after the pending bytes are written, so the
                        // "hello" is not cut off.
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    QByteArray received;
    bool http;
};

class MixedPortTest : public StubCoreFixture {
protected:
    // Connects to the mixed port and sends `bytes`; waits until the reply contains `expect`.
    bool send(QTcpSocket &client, const QByteArray &bytes, const QByteArray &expect)
    {
        // A connected socket is used again as it is. That lets a test send CONNECT first and then
        // tunnel bytes over the same connection, and it keeps the read handler from being attached
        // twice.
        if (client.state() != QAbstractSocket::ConnectedState) {
            client.connectToHost(QHostAddress::LocalHost, core.mixedPort());
            if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 3000))
                return false;
            QObject::connect(&client, &QTcpSocket::readyRead, &client, [this, &client] { reply += client.readAll(); });
        }
        client.write(bytes);
        // The search covers the whole buffer since it was last cleared, not just the answer to
        // these bytes. An expected text that is already there makes the wait succeed at once.
        return QTest::qWaitFor([&] { return reply.contains(expect); }, 3000);
    }

    QByteArray reply;
};

TEST_F(MixedPortTest, ConnectTunnelIsTrackedAndCounted)
{
    ASSERT_TRUE(core.script(OJson{{"tickMs", 20}}));
    QWebSocket traffic;
    std::vector<OJson> frames;
    QObject::connect(&traffic, &QWebSocket::textMessageReceived, &traffic,
                     [&frames](const QString &text) { frames.push_back(OJson::parse(text.toStdString())); });
    traffic.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic?token=%2").arg(core.controllerPort()).arg(core.secret())));
    // The first frame proves that the traffic stream is running before the tunnel opens, so the
    // per-tick counts that follow include the tunnel's bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.empty(); }, 3000));

    Target target(false);
    QTcpSocket client;
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(target.port());
    ASSERT_TRUE(send(client, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n", "\r\n\r\n"));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 Connection established\r\n\r\n"));
    ASSERT_TRUE(send(client, "ping through the tunnel", "ping through the tunnel"));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A frame holds the bytes of its own tick, so the frames are added up. The ping text
            // is 23 bytes long and is echoed, which gives 23 in each direction, possibly spread
            // over several frames.
            int up = 0;
            int down = 0;
            for (const OJson &f : frames) {
                up += f["up"].get<int>();
                down += f["down"].get<int>();
            }
            return up >= 23 && down >= 23;
        },
        3000));

    const OJson snapshot = core.get("/connections").json();
    // Just the tunnel is listed; the traffic WebSocket goes to the controller port and does not
    // count as a proxied connection.
    ASSERT_EQ(snapshot["connections"].size(), 1u);
    const OJson &c = snapshot["connections"][0];
    // The counters hold the payload alone: the CONNECT header and the 200 answer are not part of
    // the 23 bytes.
    EXPECT_EQ(c["upload"], 23);
    EXPECT_EQ(c["download"], 23);
    EXPECT_EQ(c["chains"], OJson::parse(R"(["DIRECT"])"));
    EXPECT_EQ(c["rule"], "Match");
    EXPECT_EQ(c["metadata"]["type"], "HTTPS");
    EXPECT_EQ(c["metadata"]["destinationIP"], "127.0.0.1");
    // Ports in the metadata are strings, hence std::to_string on the expected side.
    EXPECT_EQ(c["metadata"]["destinationPort"], std::to_string(target.port()));
    EXPECT_EQ(c["metadata"]["inboundPort"], std::to_string(core.mixedPort()));
    EXPECT_GE(snapshot["uploadTotal"].get<int>(), 23);

    // Closing it through the controller drops the client's connection.
    EXPECT_EQ(core.del(QStringLiteral("/connections/") + QString::fromStdString(c["id"].get<std::string>())).status,
              204);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_TRUE(core.get("/connections").json()["connections"].is_null());
}

TEST_F(MixedPortTest, PlainRequestsAreForwardedInOriginForm)
{
    ASSERT_EQ(core.patch("/configs", OJson{{"mode", "global"}}).status, 204);
    // In global mode GLOBAL decides the route. It starts on DIRECT, so Proxy has to be selected
    // for the longer chain checked below.
    ASSERT_EQ(core.put("/proxies/GLOBAL", OJson{{"name", "Proxy"}}).status, 204);
    Target target(true);
    QTcpSocket client;
    const QByteArray host = "127.0.0.1:" + QByteArray::number(target.port());
    ASSERT_TRUE(send(client,
                     "GET http://" + host + "/path?q=1 HTTP/1.1\r\nHost: " + host +
                         "\r\nProxy-Connection: keep-alive\r\nX-Test: 1\r\n\r\n",
                     "hello"));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n"));
    // The client sends an absolute URL, as HTTP proxies expect, and the target must see just the
    // path and query.
    EXPECT_TRUE(target.received.startsWith("GET /path?q=1 HTTP/1.1\r\n"));
    // The header passes through with its name in lower case. Proxy-Connection is meant for the
    // proxy and must be dropped, and toLower() makes that check hold for any spelling.
    EXPECT_TRUE(target.received.contains("x-test: 1\r\n"));
    EXPECT_FALSE(target.received.toLower().contains("proxy-connection"));
    EXPECT_GT(core.get("/connections").json()["downloadTotal"].get<int>(), 0);

    // A tunnel in global mode runs through GLOBAL and its selections, innermost first.
    Target echo(false);
    QTcpSocket tunnel;
    // The buffer still holds the earlier response with its blank line, so without this the wait
    // for the CONNECT answer would end before that answer came.
    reply.clear();
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(echo.port());
    ASSERT_TRUE(send(tunnel, "CONNECT " + authority + " HTTP/1.1\r\n\r\n", "\r\n\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core.get("/connections").json()["connections"].is_null(); }, 3000));
    const OJson c = core.get("/connections").json()["connections"][0];
    // Proxy has made no choice of its own, so it stands on its first member, HK 01. No rule is
    // consulted in global mode, which leaves the rule empty.
    EXPECT_EQ(c["chains"], OJson::parse(R"(["HK 01","Proxy","GLOBAL"])"));
    EXPECT_EQ(c["rule"], "");
}

TEST_F(MixedPortTest, UnreachableTargetGivesBadGateway)
{
    // The number comes from freePort() and the test opens no listener on it, so the forwarded
    // request finds nobody to connect to.
    const quint16 closed = StubCore::freePort();
    QTcpSocket client;
    const QByteArray host = "127.0.0.1:" + QByteArray::number(closed);
    ASSERT_TRUE(send(client, "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "\r\n\r\n"));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 502 Bad Gateway\r\n"));
}

} // namespace
} // namespace vesk::test
