/*
 * Tests the core's WebSocket streams in layers: parsing one JSON frame, then a single reconnecting
 * subscription, then the object that runs the traffic, memory and log streams together. Two small
 * local servers play the core for the back-off tests, one aborting its connections and one handing
 * them to the test; the fixture tests talk to a scripted stub core instead. Sockets do real
 * loopback I/O while back-off delays run on a VirtualClock, so a test first waits for an attempt
 * to settle and then moves time on. Connection times are stamped in virtual milliseconds, which
 * lets the reconnect schedule be compared exactly.
 */
#include "controller_fixture.h"

#include "core/core_event_subscriptions.h"
#include "core/mihomo_streams.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <vector>

namespace vesk::test {
namespace {

// Accepts TCP connections and closes them at once: a port where no core answers the handshake.
class RefusingServer {
public:
    RefusingServer()
    {
        // Port 0 lets the system pick a free port, so tests never clash over a fixed one; url()
        // and port() read the chosen number back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several queued connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                // Stamped on accept: a test that advances the clock while a connection is still in
                // flight would record it too late.
                times.push_back(Clock::instance().monotonicMs());
                socket->abort();
                // The socket is a child of the server and would otherwise stay until the server
                // dies. Deletion is put off because this code still runs inside the server's
                // signal.
                socket->deleteLater();
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    quint16 port() const { return server.serverPort(); }
    int accepted = 0;
    std::vector<qint64> times; // virtual time of each connection

private:
    QTcpServer server;
};

// A WebSocket server whose every connection is handed to the test.
class FakeStreamServer {
public:
    // The callback runs after the socket, time and request are stored, so it may look them up by
    // its index; the first connection is 0.
    explicit FakeStreamServer(std::function<void(QWebSocket *, int index)> onConnect)
        : server(QStringLiteral("fake core"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this, onConnect] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server); // the caller owns accepted sockets; they go with the server
                sockets.push_back(socket);
                times.push_back(Clock::instance().monotonicMs());
                requests.push_back(socket->request());
                onConnect(socket, static_cast<int>(sockets.size()) - 1);
            }
        });
    }
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    std::vector<QWebSocket *> sockets;
    std::vector<QNetworkRequest> requests;
    std::vector<qint64> times; // virtual time of each connection

private:
    // Declared last and so destroyed first: its child sockets go while the vectors that its
    // handler fills still exist.
    QWebSocketServer server;
};

// Moves virtual time on a second at a time (the back-off's unit), letting each attempt finish first, until
// `enough` holds or the subscription gives up.
void drive(VirtualClock &clock, const CoreStreamSubscription &sub, const std::function<bool()> &enough)
{
    // The cap is two minutes of virtual time, enough for the 40 s it takes to give up. Reaching it
    // is no failure here, so callers must check the outcome themselves.
    for (int step = 0; step < 120 && !enough(); ++step) {
        // Advancing during a connection attempt would shift the recorded times. A failed assertion
        // only leaves this helper; the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return sub.isWaiting() || sub.isDone(); }));
        if (sub.isDone())
            return;
        clock.advance(std::chrono::seconds(1));
    }
}

TEST(CoreStreamSamples, ParseNumbersTextsAndDefaults)
{
    // Fractions are cut, not rounded: 1.9 becomes 1, and 0.5 below becomes 0.
    EXPECT_EQ(MihomoStreams::parseTraffic(Json::parse(R"({"up": 1.9, "down": 7})")), (TrafficSample{1, 7}));
    EXPECT_EQ(MihomoStreams::parseTraffic(Json::object()), (TrafficSample{0, 0}));
    EXPECT_EQ(MihomoStreams::parseMemory(Json::parse(R"({"inuse": 5, "oslimit": 0.5})")), (MemorySample{5, 0}));
    // A missing type reads as "info" and a missing payload as empty text, so a partial log frame
    // still gives a sample.
    EXPECT_EQ(MihomoStreams::parseLog(Json::parse(R"({"payload": "p"})")), (LogSample{"info", "p"}));
    EXPECT_EQ(MihomoStreams::parseLog(Json::parse(R"({"type": "error"})")), (LogSample{"error", ""}));
    EXPECT_THROW(MihomoStreams::parseTraffic(Json::parse(R"({"up": "1"})")), std::exception);
    // Numbers no counter can hold are refused like non-numbers, never converted.
    for (const char *frame : {R"({"up": 1e30})", R"({"up": -1e19})", R"({"down": 18446744073709551615})"})
        EXPECT_THROW(MihomoStreams::parseTraffic(Json::parse(frame)), std::exception) << frame;
    // The accepted edge: 2^53 arrives as a floating-point number because of its ".0", and 2^63-1
    // as an integer, the largest that a signed 64-bit counter holds.
    EXPECT_EQ(MihomoStreams::parseTraffic(Json::parse(R"({"up": 9007199254740992.0, "down": 9223372036854775807})")),
              (TrafficSample{9007199254740992, 9223372036854775807}));
    // A key that is present but null is refused, unlike the missing traffic keys above, which read
    // as 0.
    EXPECT_THROW(MihomoStreams::parseMemory(Json::parse(R"({"inuse": null})")), std::exception);
    EXPECT_THROW(MihomoStreams::parseLog(Json::parse(R"({"type": 3})")), std::exception);
}

TEST(CoreStream, BacksOffOneToFiveSecondsAndGivesUpAfterTenReconnects)
{
    VirtualClock clock;
    RefusingServer server;
    bool ended = false;
    CoreStreamSubscription sub(
        QUrl(server.url("/traffic")), QStringLiteral("s"), [](const Json &) {}, [&ended] { ended = true; });
    // The condition never holds, so this runs until the subscription gives up.
    drive(clock, sub, [] { return false; });
    // The waits are 1, 2, 3 and 4 s, then 5 s six times. Ten reconnects after the first attempt
    // make eleven entries, the last at 40 s.
    EXPECT_EQ(server.times,
              (std::vector<qint64>{0, 1000, 3000, 6000, 10000, 15000, 20000, 25000, 30000, 35000, 40000}));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sub.isDone());
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(server.accepted, 11);
}

TEST(CoreStream, AGoodSampleResetsTheBackOff)
{
    VirtualClock clock;
    FakeStreamServer server([](QWebSocket *socket, int index) {
        if (index == 2)
            socket->sendTextMessage(QStringLiteral("{\"up\": 3, \"down\": 4}\n"));
        // The close follows the text on the same connection, so the third client reads its sample
        // before it is dropped.
        socket->close();
    });
    std::vector<TrafficSample> samples;
    int connections = 0;
    MihomoStreams streams(QStringLiteral("127.0.0.1"), server.url("").port(), QStringLiteral("s"));
    auto sub = streams.traffic([&samples](const TrafficSample &s) { samples.push_back(s); });
    // Connections 0 and 1 fail (1 s, 2 s), 2 delivers a sample before closing, so the next wait is 1 s again.
    drive(clock, *sub, [&] { return server.times.size() >= 4; });
    connections = static_cast<int>(server.sockets.size());
    // The fourth connection comes at 4000. Had the sample not cleared the count, a third wait of 3
    // s would have put it at 6000.
    EXPECT_EQ(server.times, (std::vector<qint64>{0, 1000, 3000, 4000}));
    EXPECT_EQ(samples, (std::vector<TrafficSample>{{3, 4}}));
    EXPECT_GE(connections, 4);
}

TEST(CoreStream, SkipsEmptyAndNonObjectMessagesButDropsOnABadSample)
{
    VirtualClock clock;
    FakeStreamServer server([](QWebSocket *, int) {});
    std::vector<TrafficSample> samples;
    MihomoStreams streams(QStringLiteral("127.0.0.1"), server.url("").port(), QString());
    auto sub = streams.traffic([&samples](const TrafficSample &s) { samples.push_back(s); });
    // Must be an assertion that stops the test, as the lines below index the first request and
    // socket.
    ASSERT_TRUE(waitUntil([&] { return server.sockets.size() == 1; }));
    // No Authorization header without a secret.
    EXPECT_FALSE(server.requests[0].hasRawHeader("Authorization"));
    EXPECT_EQ(server.requests[0].url().path(), QStringLiteral("/traffic"));
    QWebSocket *socket = server.sockets[0];
    // An array, an empty text and a binary frame must all leave the connection up. The binary one
    // holds a valid object, yet the final comparison shows that it gave no sample.
    socket->sendTextMessage(QStringLiteral("[]"));
    socket->sendTextMessage(QString());
    socket->sendBinaryMessage(QByteArray("{\"up\": 1}"));
    socket->sendTextMessage(QStringLiteral("{\"up\": 5, \"down\": 6}"));
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 1; }));
    EXPECT_FALSE(sub->isWaiting());
    // An object whose value fails to parse is treated as a broken connection: the stream drops it
    // and enters its back-off.
    socket->sendTextMessage(QStringLiteral("{\"up\": \"x\"}"));
    ASSERT_TRUE(waitUntil([&] { return sub->isWaiting(); }));
    EXPECT_EQ(sub->attempts(), 1);
    // One failure means a wait of 1 s, so 999 ms must not end it and the next millisecond must.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(sub->isWaiting());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return server.sockets.size() == 2; }));
    EXPECT_EQ(samples, (std::vector<TrafficSample>{{5, 6}}));
}

TEST(CoreStream, CancellingClosesAndStopsReconnecting)
{
    VirtualClock clock;
    RefusingServer server;
    // Held by pointer so that the test can destroy it in the middle of a wait. The end callback
    // fails the test, because cancelling is not the same as giving up.
    auto sub = std::make_unique<CoreStreamSubscription>(
        QUrl(server.url("/memory")), std::nullopt, [](const Json &) {}, [] { ADD_FAILURE() << "ended"; });
    ASSERT_TRUE(waitUntil([&] { return sub->isWaiting(); }));
    sub.reset();
    clock.advance(std::chrono::seconds(60));
    // Lets a connection that was wrongly started reach the server before the count is read.
    drainEvents();
    EXPECT_EQ(server.accepted, 1);
}

class StandInStreams : public StubCoreFixture {
protected:
    // The log stream has nothing to say until the core logs, so a line may come before it is connected:
    // log until the line is heard, moving virtual time on (for a reconnect) when a clock is given.
    bool sayUntilHeard(const OJson &line, const std::function<bool()> &heard, VirtualClock *clock = nullptr)
    {
        // Each try sends the line again, so a callback may see it more than once; callers must not
        // rely on an exact number of lines.
        for (int i = 0; i < 8; ++i) {
            if (!core.script(OJson{{"logs", OJson::array({line})}}))
                return false;
            if (waitUntil(heard, 500))
                return true;
            // A back-off wait is at most 5 s, and seven advances come before the last try, so a
            // waiting log stream gets its chance to reconnect.
            if (clock)
                clock->advance(std::chrono::seconds(1));
        }
        return false;
    }

    void SetUp() override
    {
        StubCoreFixture::SetUp();
        // Has to come after the base SetUp, and is sent again by the restart test once its new
        // core is up.
        ASSERT_TRUE(core.script(OJson{{"tickMs", 20}}));
    }
    // Reads port and secret at each call, so a new subscription gets the core's current values.
    std::optional<CoreStreamEndpoint> endpoint() const
    {
        return CoreStreamEndpoint{QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret()};
    }
};

TEST_F(StandInStreams, DeliverTrafficMemoryAndLogsWithTheSecret)
{
    MihomoStreams streams(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret());
    int traffic = 0;
    std::vector<MemorySample> memory;
    std::vector<LogSample> logs;
    auto t = streams.traffic([&traffic](const TrafficSample &) { ++traffic; });
    auto m = streams.memory([&memory](const MemorySample &s) { memory.push_back(s); });
    auto l = streams.logs([&logs](const LogSample &s) { logs.push_back(s); });
    // The log stream is left out of this wait, since it stays silent until a line is scripted.
    ASSERT_TRUE(waitUntil([&] { return traffic >= 2 && memory.size() >= 2; }));
    EXPECT_EQ(memory.front().inuse, 0); // the core's first memory frame
    ASSERT_TRUE(sayUntilHeard(OJson{{"level", "debug"}, {"payload", "dns lookup"}}, [&] { return !logs.empty(); }));
    EXPECT_EQ(logs.back(), (LogSample{"debug", "dns lookup"}));
    EXPECT_FALSE(t->isWaiting());

    // Without the secret the core refuses the upgrade, which the stream takes as a failed attempt.
    MihomoStreams refused(QStringLiteral("127.0.0.1"), core.controllerPort(), QStringLiteral("wrong"));
    // Back-off timers started from here on use virtual time, which this test never advances, so
    // the refused stream stays in its wait and can be observed.
    VirtualClock clock;
    auto r = refused.traffic([](const TrafficSample &) { ADD_FAILURE() << "sample without the secret"; });
    ASSERT_TRUE(waitUntil([&] { return r->isWaiting(); }));
}

TEST_F(StandInStreams, LogLinesReachTheSelfHealAndTheBusOnlyWhenForwarding)
{
    CoreEventSubscriptions subs([this] { return endpoint(); });
    QStringList healed;
    std::vector<Json> bus;
    subs.setSelfHealCheck([&healed](const QString &payload) { healed << payload; });
    subs.setMessageBus([&bus](const Json &message) { bus.push_back(message); });
    subs.subscribeStreams();
    ASSERT_TRUE(waitUntil([&] { return subs.lastTraffic() && subs.lastMemory(); }));
    ASSERT_TRUE(sayUntilHeard(OJson{{"level", "warning"}, {"payload", "quiet"}},
                              [&] { return healed.contains(QStringLiteral("quiet")); }));
    // The self-heal check has already had the line, so an empty bus means it was held back, not
    // that it is still on its way.
    EXPECT_TRUE(bus.empty());

    subs.startLog();
    ASSERT_TRUE(sayUntilHeard(OJson{{"level", "error"}, {"payload", "loud"}}, [&] { return !bus.empty(); }));
    // The bus message wraps the sample in "type" and "data" and uses other key names than the
    // core: level becomes LogLevel and payload becomes Payload.
    EXPECT_EQ(bus.front(), Json::parse(R"({"type": "log", "data": {"LogLevel": "error", "Payload": "loud"}})"));

    // Stopping the core drops the streams and the samples.
    subs.stop();
    EXPECT_FALSE(subs.hasStreams());
    EXPECT_EQ(subs.lastTraffic(), std::nullopt);
    // With no sample stored, the JSON getters answer zeros, not null.
    EXPECT_EQ(subs.trafficJson(), Json::parse(R"({"up": 0, "down": 0})"));
    EXPECT_EQ(subs.memoryJson(), Json::parse(R"({"inuse": 0, "oslimit": 0})"));
    // stop() leaves the forwarding switch as startLog() set it.
    EXPECT_TRUE(subs.logForwarding());
}

TEST_F(StandInStreams, StreamsSurviveACoreRestart)
{
    VirtualClock clock;
    CoreEventSubscriptions subs([this] { return endpoint(); });
    int logLines = 0;
    subs.setSelfHealCheck([&logLines](const QString &) { ++logLines; });
    subs.subscribeStreams();
    ASSERT_TRUE(waitUntil([&] { return subs.lastTraffic().has_value(); }));
    // Kept for the restart: a subscription reconnects to the URL it was built with, so the new
    // core must listen on the same port.
    const quint16 port = core.controllerPort();

    core.stop();
    ASSERT_TRUE(waitUntil([&] { return subs.trafficSubscription()->isWaiting(); }));
    // The last samples stay while the core is away.
    EXPECT_TRUE(subs.lastTraffic().has_value());
    ASSERT_TRUE(core.start({QStringLiteral("-ext-ctl"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    // The restarted core knows nothing of the script sent in SetUp.
    ASSERT_TRUE(core.script(OJson{{"tickMs", 20}}));
    // Lines heard before the restart must not count as proof that the log stream is back.
    const int before = logLines;
    // The streams reconnect by themselves within their back-off.
    for (int i = 0; i < 5 && subs.trafficSubscription()->isWaiting(); ++i)
        clock.advance(std::chrono::seconds(1));
    // Each stream has its own back-off: keep saying something until the log stream is back too.
    EXPECT_TRUE(sayUntilHeard(
        OJson("back again"), [&] { return logLines > before; }, &clock));
    // A sample after the restart clears the back-off count.
    EXPECT_TRUE(waitUntil([&] { return subs.trafficSubscription()->attempts() == 0; }));
    // The traffic stream never used up its reconnects, so the heavier path that subscribes all
    // three again was not needed.
    EXPECT_FALSE(subs.isResubscribePending());
}

TEST(CoreEventSubscriptionsResubscribe, AllThreeAgainThreeSecondsAfterTrafficGivesUp)
{
    VirtualClock clock;
    RefusingServer server;
    bool serviceExists = true;
    // Asked again for each round of subscriptions; an empty answer means there is no core service
    // to connect to.
    CoreEventSubscriptions subs([&]() -> std::optional<CoreStreamEndpoint> {
        if (!serviceExists)
            return std::nullopt;
        return CoreStreamEndpoint{QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("s")};
    });
    subs.subscribeStreams();
    // A borrowed pointer, used only up to the give-up; after the resubscribe the test asks subs
    // for the current one.
    const CoreStreamSubscription *first = subs.trafficSubscription();
    ASSERT_NE(first, nullptr);
    drive(clock, *first, [] { return false; });
    ASSERT_TRUE(first->isDone());
    EXPECT_EQ(clock.monotonicMs(), 40000);
    EXPECT_TRUE(subs.isResubscribePending());
    const qint64 gaveUp = clock.monotonicMs();
    // The delay counts from the give-up at 40000: at 42999 the finished subscription is still in
    // place, and at 43000 a new one has replaced it.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(subs.trafficSubscription()->isDone());
    const size_t before = server.times.size();
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(subs.trafficSubscription()->isDone());
    // Traffic, memory and logs all connect again at once, with fresh attempt counts.
    ASSERT_TRUE(waitUntil([&] { return server.times.size() >= before + 3; }));
    EXPECT_EQ(server.times.back(), gaveUp + 3000);
    // Either 0 or 1 is right, depending on whether the server's refusal has come back yet.
    EXPECT_LE(subs.trafficSubscription()->attempts(), 1);

    // Without a core service nothing is scheduled, and a pending resubscribe does nothing.
    subs.scheduleResubscribe();
    // The service goes away after the timer was set, so the timer really fires and has to find
    // that out by itself. The unchanged pointer below shows that it left the old subscription
    // alone.
    serviceExists = false;
    const CoreStreamSubscription *second = subs.trafficSubscription();
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(subs.trafficSubscription(), second);
    subs.scheduleResubscribe();
    EXPECT_FALSE(subs.isResubscribePending());
}

} // namespace
} // namespace vesk::test
