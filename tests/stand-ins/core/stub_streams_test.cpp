/*
 * Checks the controller's streaming routes, over WebSocket and as chunked HTTP. The fixture
 * shortens the tick, opens sockets with or without the Bearer header and gathers their text frames
 * in one list, in order of arrival. Tests wait until the list is long enough and then parse single
 * entries. Handshakes that should be refused are sent as raw bytes, so that the HTTP status and
 * body can be read.
 */
#include "stub_fixture.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

namespace vesk::test {
namespace {

class StreamTest : public StubCoreFixture {
protected:
    void SetUp() override
    {
        StubCoreFixture::SetUp();
        ASSERT_TRUE(core.script(OJson{{"tickMs", 20}}));
    }

    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(core.controllerPort()).arg(pathAndQuery));
    }

    // Opens a stream with the Bearer header; messages land in `messages`.
    void open(QWebSocket &ws, const QString &pathAndQuery, bool bearer = true)
    {
        QNetworkRequest request(url(pathAndQuery));
        if (bearer)
            request.setRawHeader("Authorization", "Bearer " + core.secret().toUtf8());
        // Handler and spy are in place before open(), so neither the first frame nor the connected
        // signal can be missed. Calling this twice on one socket would store its messages twice.
        QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws,
                         [this](const QString &text) { messages.push_back(text); });
        QSignalSpy connected(&ws, &QWebSocket::connected);
        ws.open(request);
        // ASSERT_TRUE leaves this helper but not the test that called it; the test is marked as
        // failed and goes on.
        ASSERT_TRUE(connected.wait(3000));
    }

    bool waitForMessages(size_t count, int timeoutMs = 3000)
    {
        // The wait runs the event loop, which delivers the frames. More messages than asked for
        // may be present when it returns.
        return QTest::qWaitFor([&] { return messages.size() >= count; }, timeoutMs);
    }

    // Text that is not JSON gives a discarded value instead of an exception, but an index past the
    // end does throw, so wait for enough messages first.
    OJson message(size_t i) const { return OJson::parse(messages.at(i).toStdString(), nullptr, false); }

    std::vector<QString> messages;
};

TEST_F(StreamTest, BothWebSocketAuthenticationForms)
{
    QWebSocket byToken;
    open(byToken, QStringLiteral("/traffic?token=") + core.secret(), false);
    QWebSocket byHeader;
    QObject::connect(&byHeader, &QWebSocket::textMessageReceived, &byHeader,
                     [this](const QString &text) { messages.push_back(text); });
    open(byHeader, QStringLiteral("/traffic"));
    ASSERT_TRUE(waitForMessages(4));
    // One JSON document per text frame, each ending in a line break.
    EXPECT_TRUE(messages[0].endsWith(u'\n'));
    EXPECT_EQ(message(0), OJson::parse(R"({"up":0,"down":0})"));
}

TEST_F(StreamTest, WrongSecretIsRefusedBeforeTheUpgrade)
{
    const QByteArray handshake = "GET /traffic?token=wrong HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n";
    const StubReply reply = StubCore::exchange(core.controllerPort(), handshake);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json(), OJson::parse(R"({"message":"Unauthorized"})"));

    QByteArray withHeader = handshake;
    // The secret moves from the query to a header and stays wrong, which covers the second way of
    // signing in.
    withHeader.replace("?token=wrong", "").replace("Host:", "Authorization: Bearer wrong\r\nHost:");
    EXPECT_EQ(StubCore::exchange(core.controllerPort(), withHeader).status, 401);
    QByteArray right = handshake;
    // With nothing but the secret replaced the same bytes get 101, so the earlier 401 answers were
    // due to the secret and not to a faulty handshake.
    right.replace("wrong", core.secret().toUtf8());
    EXPECT_EQ(StubCore::exchange(core.controllerPort(), right).status, 101);
}

TEST_F(StreamTest, LogsAreFilteredByLevel)
{
    QWebSocket plain;
    open(plain, QStringLiteral("/logs?level=warning"));
    // The stream is opened before the lines are scripted, so the listener is there when they are
    // sent. Its level is a lower bound: warning and error pass, debug and info do not.
    ASSERT_TRUE(core.script(OJson{{"logs",
                                   {{{"level", "debug"}, {"payload", "noise"}},
                                    {{"level", "info"}, {"payload", "skipped"}},
                                    {{"level", "warning"}, {"payload", "kept"}},
                                    {{"level", "error"}, {"payload", "also kept"}}}}}));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(message(0), OJson::parse(R"({"type":"warning","payload":"kept"})"));
    EXPECT_EQ(message(1), OJson::parse(R"({"type":"error","payload":"also kept"})"));
    // The pause gives a line that should have been filtered time to arrive; without it the count
    // could be right merely because the test looked too early.
    QTest::qWait(50);
    EXPECT_EQ(messages.size(), 2u);

    plain.close();
    // The first socket must be closed before the list is cleared, or its frames would mix with
    // those of the structured stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 2000));
    messages.clear();
    QWebSocket structured;
    open(structured, QStringLiteral("/logs?level=debug&format=structured"));
    ASSERT_TRUE(core.script(OJson{{"logs", {{{"level", "warning"}, {"payload", "w"}}}}}));
    ASSERT_TRUE(waitForMessages(1));
    // The structured format has its own names: the level is "warn" instead of "warning", the text
    // sits under "message", and "fields" is an empty array.
    EXPECT_EQ(message(0)["level"], "warn");
    EXPECT_EQ(message(0)["message"], "w");
    EXPECT_EQ(message(0)["fields"], OJson::array());

    EXPECT_EQ(core.get("/logs?level=loud").json(), OJson::parse(R"({"message":"Body invalid"})"));
    // The scripted lines also reach standard output, as the core prints its log.
    EXPECT_TRUE(core.waitForOutput(QStringLiteral("level=warning msg=kept")));
    EXPECT_FALSE(core.output().contains(u"msg=noise"));
}

TEST_F(StreamTest, MemoryStartsAtZeroAndConnectionsStartAtOnce)
{
    QWebSocket memory;
    open(memory, QStringLiteral("/memory"));
    ASSERT_TRUE(waitForMessages(2));
    // The first frame holds zeros in place of a measurement, and real usage follows from the
    // second one on.
    EXPECT_EQ(message(0), OJson::parse(R"({"inuse":0,"oslimit":0})"));
    EXPECT_GT(message(1)["inuse"].get<std::uint64_t>(), 0u);

    messages.clear();
    QWebSocket connections;
    open(connections, QStringLiteral("/connections?interval=10000"));
    ASSERT_TRUE(waitForMessages(1, 1000)); // the snapshot comes without waiting for the interval
    EXPECT_TRUE(message(0)["connections"].is_null());

    QWebSocket badInterval;
    QSignalSpy closed(&badInterval, &QWebSocket::disconnected);
    open(badInterval, QStringLiteral("/connections?interval=soon"));
    EXPECT_TRUE(closed.count() > 0 || closed.wait(2000));
}

TEST_F(StreamTest, StreamsWithoutUpgradeAreChunked)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, core.controllerPort());
    ASSERT_TRUE(socket.waitForConnected(2000));
    // Without the upgrade headers this is an ordinary GET whose answer does not end, so the test
    // reads until the first record has come and does not wait for the close.
    socket.write("GET /memory HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + core.secret().toUtf8() + "\r\n\r\n");
    QByteArray data;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            socket.waitForReadyRead(20);
            data += socket.readAll();
            return data.contains("\"inuse\":0");
        },
        3000));
    EXPECT_TRUE(data.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(data.contains("Transfer-Encoding: chunked\r\n"));
    // The record forms a chunk of its own: a line break ends the size line before it, and another
    // follows the data. The JSON text is 23 bytes and its own line break makes 24.
    EXPECT_TRUE(data.contains("\r\n{\"inuse\":0,\"oslimit\":0}\n\r\n"));
}

} // namespace
} // namespace vesk::test
