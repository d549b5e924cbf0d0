/*
 * Drives the controller's HTTP client over real loopback sockets and checks paths, headers,
 * replies, error classes, time-outs and closing. Tests on the fixture talk to a stub core and read
 * back both its state and the paths it received; the others use small servers that answer once,
 * never answer, or are already gone. A request starts when its task is created, not when it is
 * awaited, and several tests rely on this to close the controller or move the clock in between.
 * Plain requests report failure by throwing, while the version probe returns an empty value and
 * keeps the error class for a later look.
 */
#include "controller_fixture.h"

#include "runtime/exceptions.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QThread>

#include <chrono>
#include <string>

namespace vesk::test {
namespace {

TEST(ControllerPath, EncodesEachSegmentAsAWhole)
{
    // The slash inside a segment becomes %2F, so "../configs" stays one name and cannot lead to
    // another resource.
    EXPECT_EQ(controllerPath({"proxies", "../configs", "delay"}), QStringLiteral("/proxies/..%2Fconfigs/delay"));
    EXPECT_EQ(controllerPath({"proxies", "a?b#c"}), QStringLiteral("/proxies/a%3Fb%23c"));
    // A dot needs no escaping in a URL as a rule, but a segment that is just "." or ".." would be
    // taken as a step in the path and removed. These two are therefore escaped in full, while the
    // dots in "..%2Fconfigs" stay.
    EXPECT_EQ(controllerPath({"proxies", ".."}), QStringLiteral("/proxies/%2E%2E"));
    EXPECT_EQ(controllerPath({"proxies", "."}), QStringLiteral("/proxies/%2E"));
    // The percent sign is escaped as well, otherwise the "50%" in the name could be read as the
    // start of an escape.
    EXPECT_EQ(controllerPath({"connections", "50%/x y"}), QStringLiteral("/connections/50%25%2Fx%20y"));
    // A bare "&" or "=" would split the value into further parameters, "#" would end the query,
    // and "+" is often decoded as a space.
    EXPECT_EQ(encodeQuery({{"name", "a&b=c+d#e"}, {"type", "AAAA"}}),
              QStringLiteral("name=a%26b%3Dc%2Bd%23e&type=AAAA"));
}

TEST_F(ControllerTest, NamesThatLookLikePathsAddressOnlyTheirOwnNode)
{
    for (const char *name : {"..", "../configs", "a?b#c", "50%/x y"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(await(controller->changeProxy(QStringLiteral("Odd/Group"), QString::fromUtf8(name))));
        // Reads the group back from the core: the selected name must match the original exactly,
        // after all encoding and decoding.
        const OJson group = core.get(QStringLiteral("/proxies/Odd%2FGroup")).json();
        EXPECT_EQ(group["now"], name);
    }
    // Nothing reached /configs or another resource: every request named the group itself.
    for (const QString &path : receivedPaths())
        EXPECT_TRUE(path.startsWith(QStringLiteral("PUT /proxies/Odd%2FGroup")) || path.startsWith(u"GET"))
            << path.toStdString();
    // The mode is still "rule", so the name "../configs" did not change the core's settings.
    const OJson configs = core.get(QStringLiteral("/configs")).json();
    EXPECT_EQ(configs["mode"], "rule");
}

TEST_F(ControllerTest, VersionProbeAndItsErrorClasses)
{
    EXPECT_EQ(await(controller->getVersion()), QStringLiteral("v1.19.2"));
    EXPECT_EQ(controller->lastProbeError(), std::nullopt);

    // The core answers 401 to a wrong secret. The probe does not throw: it returns nothing and
    // keeps the status in the error class.
    MihomoController wrongSecret(QStringLiteral("127.0.0.1"), core.controllerPort(), QStringLiteral("nope"));
    EXPECT_EQ(await(wrongSecret.getVersion()), std::nullopt);
    EXPECT_EQ(wrongSecret.lastProbeError(), QStringLiteral("http_401"));

    // Port 0 lets the system pick a free port. The listener is destroyed at the end of the block,
    // so the number then belongs to a port where a connection is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    MihomoController nobody(QStringLiteral("127.0.0.1"), closedPort, core.secret());
    EXPECT_EQ(await(nobody.getVersion()), std::nullopt);
    EXPECT_EQ(nobody.lastProbeError(), QStringLiteral("connection_refused"));

    // A later good probe clears the class.
    EXPECT_TRUE(await(controller->getVersion()).has_value());
    EXPECT_EQ(controller->lastProbeError(), std::nullopt);
}

TEST(ControllerProbeErrors, ClassifiesEveryKind)
{
    using K = HttpClientException::Kind;
    // A bad response carries its status into the class, and one built without a status gives
    // "http_0". Connection errors are told apart by their message without regard to case, as
    // "Connection Refused" shows, and an unknown message falls back to "connection_error". Send,
    // receive and general time-outs share one class.
    const struct {
        std::exception_ptr error;
        const char *expected;
    } cases[] = {
        {std::make_exception_ptr(HttpClientException(K::connectionTimeout, "x")), "connect_timeout"},
        {std::make_exception_ptr(HttpClientException(K::sendTimeout, "x")), "receive_timeout"},
        {std::make_exception_ptr(HttpClientException(K::receiveTimeout, "x")), "receive_timeout"},
        {std::make_exception_ptr(HttpClientException(K::badResponse, "x", 503)), "http_503"},
        {std::make_exception_ptr(HttpClientException(K::badResponse, "x")), "http_0"},
        {std::make_exception_ptr(HttpClientException(K::cancel, "x")), "cancelled"},
        {std::make_exception_ptr(HttpClientException(K::connectionError, "Connection Refused")), "connection_refused"},
        {std::make_exception_ptr(HttpClientException(K::connectionError, "connection reset by peer")),
         "connection_reset"},
        {std::make_exception_ptr(HttpClientException(K::connectionError, "network unreachable")), "connection_error"},
        {std::make_exception_ptr(HttpClientException(K::badCertificate, "x")), "client_error"},
        {std::make_exception_ptr(SocketException("x")), "socket_error"},
        {std::make_exception_ptr(TimeoutException("x")), "receive_timeout"},
        {std::make_exception_ptr(std::runtime_error("x")), "other"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MihomoController::classifyProbeError(c.error), QString::fromLatin1(c.expected)) << c.expected;
}

TEST_F(ControllerTest, YesOrNoOperationsAndReads)
{
    EXPECT_TRUE(await(controller->patchConfigs(Json::object())));
    EXPECT_TRUE(receivedPaths().isEmpty()); // an empty patch sends nothing
    EXPECT_TRUE(await(controller->patchConfigs(Json{{"mode", "global"}})));
    // A refused patch is reported as false, not thrown, unlike the refused proxy change at the end
    // of this test.
    EXPECT_FALSE(await(controller->patchConfigs(Json{{"mode", "sideways"}}))); // 400 from the core
    // The mode is the one from the accepted patch, so the refused one left no trace.
    EXPECT_EQ(core.get(QStringLiteral("/configs")).json()["mode"], "global");
    EXPECT_TRUE(await(controller->closeConnections()));
    EXPECT_TRUE(await(controller->flushDnsCache()));

    const auto configs = await(controller->getConfigs());
    ASSERT_TRUE(configs.has_value());
    EXPECT_EQ((*configs)["mode"], "global");
    const auto rules = await(controller->getRules());
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 3);
    EXPECT_EQ((*rules)[0]["payload"], "example.com");

    // A member the group does not have: the core answers 400, which reaches the caller.
    EXPECT_THROW(await(controller->changeProxy(QStringLiteral("Proxy"), QStringLiteral("nope"))), HttpClientException);
    // The controller stays usable after the exception, and a member name with a slash is accepted.
    EXPECT_TRUE(await(controller->changeProxy(QStringLiteral("Proxy"), QStringLiteral("JP/02"))));
}

TEST_F(ControllerTest, SnapshotListsGroupsInTheCoresOrder)
{
    const ProxiesSnapshot snapshot = await(controller->getProxies());
    QStringList names;
    for (const MihomoGroup &group : snapshot)
        names << group.name;
    for (const char *group : {"Proxy", "Auto", "Pool", "GLOBAL", "Odd/Group"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(group))) << group;
    // "HK 01" is a single node, and nodes do not belong in the snapshot.
    EXPECT_FALSE(names.contains(QStringLiteral("HK 01")));

    // Only "G" and "Lb" count as groups. "N" and "NoAll" have no "all" list, "Lower" has its type
    // in the wrong case, and "Odd" is not a map.
    const Json reply = Json::parse(R"({"proxies": {
        "G": {"type": "Selector", "now": "a", "all": ["a"]},
        "N": {"type": "Shadowsocks"},
        "NoAll": {"type": "URLTest", "now": "x"},
        "Lb": {"type": "LoadBalance", "all": []},
        "Lower": {"type": "selector", "all": []},
        "Odd": 3}})");
    // A group without "now" is kept with an empty selection, as "Lb" shows.
    EXPECT_EQ(MihomoController::parseProxies(reply),
              (ProxiesSnapshot{{"G", QStringLiteral("a")}, {"Lb", std::nullopt}}));
    // A reply whose "proxies" is not a map gives an empty snapshot instead of an exception.
    EXPECT_TRUE(MihomoController::parseProxies(Json::parse(R"({"proxies": []})")).isEmpty());
}

TEST_F(ControllerTest, CloseAbortsRequestsInFlightAndRefusesLaterOnes)
{
    // The slow delay answer of 3000 ms, below the 5000 ms given in the query, leaves time to close
    // while the request is still open.
    ASSERT_TRUE(core.script(OJson{{"delays", {{"HK 01", {{"slow", 3000}}}}}}));
    Task<MihomoController::Reply> pending = controller->request("GET", controllerPath({"proxies", "HK 01", "delay"}),
                                                                {{"url", "http://x"}, {"timeout", "5000"}});
    // The request must have reached the core before the close; otherwise the test would not cover
    // one in flight.
    ASSERT_TRUE(waitUntil([&] { return receivedPaths().size() == 1; }));
    controller->close();
    EXPECT_THROW(await(std::move(pending)), HttpClientException);
    EXPECT_THROW(await(controller->request("GET", QStringLiteral("/version"))), HttpClientException);
    // The same cancellation that makes a plain request throw comes out of the probe as an empty
    // value and an error class.
    EXPECT_EQ(await(controller->getVersion()), std::nullopt);
    EXPECT_EQ(controller->lastProbeError(), QStringLiteral("cancelled"));
}

// A core that went away has its requests' failures on their way when the controller closes: each request still
// ends once, cancelled, and the failure Qt had queued is not delivered as a second ending (the test kit fails on
// Qt's report of one).
TEST(ControllerClose, ARequestWhoseFailureIsQueuedEndsOnce)
{
    quint16 port = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    // How far the network thread gets is a matter of timing, so the scenario runs several times,
    // each with a new controller.
    for (int round = 0; round < 3; ++round) {
        MihomoController controller(QStringLiteral("127.0.0.1"), port, QStringLiteral("s"));
        Task<MihomoController::Reply> pending = controller.request("GET", QStringLiteral("/proxies"));
        // The request leaves; the network thread meets the refused connection and queues the failure, which
        // nothing here delivers before the close.
        QCoreApplication::processEvents();
        QThread::msleep(100);
        controller.close();
        try {
            await(std::move(pending));
            ADD_FAILURE() << "a closed controller answered";
        } catch (const HttpClientException &e) {
            EXPECT_EQ(e.kind(), HttpClientException::Kind::cancel);
        }
        // Delivers whatever is still queued while the controller exists, so a second ending would
        // show up in this round and not in a later test.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Answers every request with one reply of its own making, written at once, then closes the connection.
class AnsweringServer {
public:
    explicit AnsweringServer(QByteArray reply) : reply(std::move(reply))
    {
        // Port 0 picks a free port, which the tests read through port().
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request head can arrive in pieces, so it is collected until the blank
                    // line that ends it.
                    head += socket->readAll();
                    if (!head.contains("\r\n\r\n") || answered)
                        return;
                    // Set before writing, so that more bytes from the client cannot trigger a
                    // second reply.
                    answered = true;
                    // The member has to be named through this: plain "reply" would mean the
                    // constructor's parameter, which has already been moved from.
                    socket->write(this->reply);
                    // Closes only after the pending bytes have been written, so the whole body
                    // goes out first. The close also marks the end of a reply sent without a
                    // length.
                    socket->disconnectFromHost();
                });
                // Becomes true once the socket's own buffer is empty. The bytes are then with the
                // system, which does not mean that the client has read them.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                                 [this, socket] { written = socket->bytesToWrite() == 0; });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    bool written = false;

private:
    QByteArray reply;
    QByteArray head;
    // Belongs to the server, not to a connection, so one server gives one reply; the tests make a
    // new server for each request.
    bool answered = false;
    QTcpServer server;
};

// A node map far larger than what one turn of the event loop reads, as the core sends it: with its length announced
// or ended by the closed connection.
QByteArray largeNodeMap(Json &expected)
{
    // Builds the JSON by hand: 3000 entries with 1200 characters of history each make at least
    // 3,600,000 bytes. The comma goes before every entry but the first.
    std::string text = "{";
    const std::string history(1200, 'h');
    for (int i = 0; i < 3000; ++i)
        text += (i ? ",\"node " : "\"node ") + std::to_string(i) + R"(":{"type":"Shadowsocks","history":")" + history +
                "\"}";
    text += "}";
    // Parsed from the very text that is sent, so a reply read in full must compare equal to it.
    expected = Json::parse(text);
    return QByteArray::fromStdString(text);
}

TEST(ControllerReplies, ALargeReplyIsReadWholeInPieces)
{
    Json expected;
    const QByteArray body = largeNodeMap(expected);
    // Guards the premise of the test: the body must exceed 3 MiB (3,145,728 bytes), or it might be
    // read in one piece.
    ASSERT_GT(body.size(), 3 << 20);
    for (const bool announced : {true, false}) {
        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (announced)
            reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        AnsweringServer server(reply + "\r\n" + body);
        MihomoController controller(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("s"));
        const MihomoController::Reply answer = await(controller.request("GET", QStringLiteral("/proxies")));
        EXPECT_EQ(answer.status, 200);
        // Compares inside EXPECT_TRUE, so a mismatch prints the short note and not two maps of
        // several megabytes.
        EXPECT_TRUE(answer.body == expected) << "length announced: " << announced;
    }
}

// A close while a finished reply is still being read ends the request once, with the whole reply or cancelled,
// never cut short and never left waiting.
TEST(ControllerReplies, ACloseWhileAReplyIsReadEndsTheRequest)
{
    Json expected;
    const QByteArray body = largeNodeMap(expected);
    for (int round = 0; round < 3; ++round) {
        AnsweringServer server("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                               body);
        MihomoController controller(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("s"));
        Task<MihomoController::Reply> pending = controller.request("GET", QStringLiteral("/proxies"));
        // Waits until the server has handed over the whole reply, so what remains open is how much
        // of it the client has read.
        ASSERT_TRUE(waitUntil([&] { return server.written; }));
        // Some rounds close before the reply has all arrived, some after, while it is read piece by piece.
        for (int turn = 0; turn < round * 2; ++turn)
            QCoreApplication::processEvents();
        // Rounds 0, 1 and 2 get here after 0, 2 and 4 further turns of the event loop.
        controller.close();
        try {
            const MihomoController::Reply answer = await(std::move(pending), nullptr, std::chrono::seconds(20));
            EXPECT_TRUE(answer.body == expected);
        } catch (const HttpClientException &e) {
            EXPECT_EQ(e.kind(), HttpClientException::Kind::cancel);
        }
    }
}

TEST_F(ControllerTest, NeverGoesThroughTheApplicationProxy)
{
    // The application proxy is a setting of the whole process, so it is saved here and put back
    // before the result is checked.
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    // Nothing is expected to listen on port 1, so a request sent through this proxy would fail and
    // the probe would return no version.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1));
    const auto version = await(controller->getVersion());
    QNetworkProxy::setApplicationProxy(saved);
    EXPECT_EQ(version, QStringLiteral("v1.19.2"));
}

TEST(ControllerHeaders, SendsTheBearerOnlyWithASecret)
{
    // Covers no secret, an empty one and a real one; the first two must both leave the header out.
    for (const auto &secret :
         {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral("s3"))}) {
        HangingServer server;
        MihomoController controller(QStringLiteral("127.0.0.1"), server.port(), secret);
        Task<std::optional<QString>> probe = controller.getVersion();
        ASSERT_TRUE(server.waitForRequest());
        // Header names ignore case, so the search is done in lower case. The leading line break
        // ties the match to the start of a header line.
        const bool hasHeader = server.received.toLower().contains("\r\nauthorization:");
        EXPECT_EQ(hasHeader, secret && !secret->isEmpty());
        if (hasHeader) {
            EXPECT_TRUE(server.received.contains("Authorization: Bearer s3\r\n"));
        }
        // The server never answers, so closing is what ends the probe before it is awaited.
        controller.close();
        EXPECT_EQ(await(std::move(probe)), std::nullopt);
    }
}

TEST(ControllerTimeouts, ReceiveLimitsRunOnTheClock)
{
    // The limits follow this clock, which moves only through advance, so the test can check both
    // sides of a limit to the millisecond without really waiting.
    VirtualClock clock;
    HangingServer server;
    MihomoController controller(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("s"));
    // The version probe gives up after 1 s without an answer.
    Task<std::optional<QString>> probe = controller.getVersion();
    // The request must be out before the clock moves, so that the time is counted against the wait
    // for an answer.
    ASSERT_TRUE(server.waitForRequest());
    clock.advance(std::chrono::milliseconds(999));
    // At 999 ms the probe is still waiting; the next millisecond reaches the limit of 1000.
    EXPECT_FALSE(probe.isReady());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(await(std::move(probe)), std::nullopt);
    EXPECT_EQ(controller.lastProbeError(), QStringLiteral("receive_timeout"));

    // Other requests wait 10 s.
    server.received.clear();
    Task<MihomoController::Reply> rules = controller.request("GET", QStringLiteral("/rules"));
    ASSERT_TRUE(server.waitForRequest());
    clock.advance(std::chrono::milliseconds(9999));
    EXPECT_FALSE(rules.isReady());
    clock.advance(std::chrono::milliseconds(1));
    try {
        await(std::move(rules));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpClientException &e) {
        // A plain request hands the time-out to its caller as an exception, where the probe turned
        // it into "receive_timeout".
        EXPECT_EQ(e.kind(), HttpClientException::Kind::receiveTimeout);
    }
}

} // namespace
} // namespace vesk::test
