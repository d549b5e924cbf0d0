#include "desktop/service_mode.h"
#include "desktop/unix_socket_controller.h"
#include "runtime/json_depth.h"

#include "state/global_state.h"
#include "support/virtual_clock.h"

#include "stand-ins/core/stub_core_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::VirtualClock;

class FakeVpnChannel final : public VpnChannel {
public:
    Handler handler;
    QList<std::pair<QString, Json>> sent;
    Json answer = true;

    void setHandler(Handler h) override { handler = std::move(h); }
    Task<Json> invoke(QString method, Json arguments) override
    {
        sent.append({method, arguments});
        co_return answer;
    }
};

class RecordingListener final : public VpnListener {
public:
    QStringList events;
    void onNetworkChanged(const QString &dns, const QString &best) override { events << dns + QLatin1Char('|') + best; }
};

class ServiceFlag : public ::testing::Test {
protected:
    void TearDown() override
    {
        resetVpnForTesting();
        globalState().isService = false;
    }
};

TEST_F(ServiceFlag, OutsideServiceModeThereIsNoTunnelChannel)
{
    FakeVpnChannel channel;
    setVpnChannel(&channel);
    globalState().isService = false;
    EXPECT_EQ(vpn(), nullptr);
    EXPECT_FALSE(channel.handler);

    globalState().isService = true;
    ASSERT_NE(vpn(), nullptr);
    EXPECT_EQ(vpn(), vpn());
    EXPECT_TRUE(channel.handler);
    // The tunnel goes before its channel; it takes its handler off again.
    resetVpnForTesting();
    EXPECT_FALSE(channel.handler);
}

TEST(Vpn, IncomingCallsAnswerAsTheChannelPromises)
{
    FakeVpnChannel channel;
    QStringList log;
    Vpn tunnel(channel, [&](const QString &line) { log << line; });
    RecordingListener first;
    RecordingListener second;
    tunnel.addListener(&first);
    tunnel.addListener(&second);
    tunnel.addListener(&first); // once only

    struct Case {
        const char *method;
        Json arguments;
        Json answer;
    };
    const Case cases[] = {
        {"gc", nullptr, nullptr},
        {"getStartForegroundParams", nullptr, ""},
        {"status", nullptr, false},
        {"log", "tun up", nullptr},
        {"networkChanged", Json{{"best", "wlan0"}}, nullptr},
        {"networkChanged", Json{{"dns", "1.1.1.1"}, {"best", "eth0"}}, nullptr},
        {"somethingElse", Json{{"x", 1}}, nullptr},
        // A malformed event still reaches the listeners, with nothing known.
        {"networkChanged", "garbage", nullptr},
        {"networkChanged", Json{{"dns", 5}, {"best", Json::array()}}, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(channel.handler(QString::fromLatin1(c.method), c.arguments), c.answer) << c.method;
    }
    EXPECT_EQ(first.events, QStringList({"|wlan0", "1.1.1.1|eth0", "|", "|"}));
    EXPECT_EQ(second.events, first.events);
    EXPECT_EQ(log, QStringList{"[vpn-native] tun up"});

    tunnel.setParamsProvider([] { return QStringLiteral(R"({"title":"Talmir"})"); });
    EXPECT_EQ(channel.handler(QStringLiteral("getStartForegroundParams"), nullptr), R"({"title":"Talmir"})");

    tunnel.removeListener(&second);
    channel.handler(QStringLiteral("networkChanged"), Json{{"best", "x"}});
    EXPECT_EQ(second.events.size(), 4);
    EXPECT_EQ(first.events.size(), 5);
}

TEST(Vpn, StartSendsTheOptionsAsJsonTextAndReadsABoolean)
{
    FakeVpnChannel channel;
    Vpn tunnel(channel);
    models::AndroidVpnOptions options;
    options.mtu = 1400;
    EXPECT_TRUE(test::await(tunnel.start(options)));
    ASSERT_EQ(channel.sent.size(), 1);
    EXPECT_EQ(channel.sent[0].first, "start");
    const Json data = Json::parse(channel.sent[0].second.at("data").get<std::string>());
    EXPECT_EQ(data, options.toJson());
    channel.answer = "yes";
    EXPECT_FALSE(test::await(tunnel.start(options)));
}

class Coordinator : public ::testing::Test {
protected:
    NetworkChangeCoordinator make()
    {
        return NetworkChangeCoordinator(
            [this](bool handover) -> Task<void> {
                runs << handover;
                ++active;
                maxActive = std::max(maxActive, active);
                co_await sleepFor(runTime);
                --active;
                if (fail) {
                    throw std::runtime_error("core gone");
                }
            },
            [this](const QString &line) { log << line; });
    }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        test::drainEvents();
    }

    VirtualClock clock;
    QList<bool> runs;
    QStringList log;
    std::chrono::milliseconds runTime{100};
    int active = 0;
    int maxActive = 0;
    bool fail = false;
};

TEST_F(Coordinator, EventsWithinASecondRunTheHandlerOnce)
{
    auto coordinator = make();
    coordinator.onNetworkEvent(QStringLiteral("wlan0"));
    advance(std::chrono::milliseconds(500));
    coordinator.onNetworkEvent(QStringLiteral("wlan0"));
    advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(runs.isEmpty());
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(runs, QList<bool>{false});
}

TEST_F(Coordinator, AnEventDuringARunGivesExactlyOneMoreRun)
{
    for (const auto handlerTime : {std::chrono::milliseconds(300), std::chrono::milliseconds(3000)}) {
        runs.clear();
        runTime = handlerTime;
        auto coordinator = make();
        coordinator.onNetworkEvent(QStringLiteral("wlan0"));
        advance(std::chrono::milliseconds(1100));
        ASSERT_EQ(runs.size(), 1);
        ASSERT_TRUE(coordinator.isRunning());
        coordinator.onNetworkEvent(QStringLiteral("wlan0"));
        coordinator.onNetworkEvent(QStringLiteral("wlan0"));
        advance(std::chrono::seconds(10));
        EXPECT_EQ(runs.size(), 2) << handlerTime.count();
        EXPECT_EQ(maxActive, 1);
        EXPECT_FALSE(coordinator.isRunning());
    }
}

TEST_F(Coordinator, OnlyAChangedKnownBestInterfaceIsAHandover)
{
    auto coordinator = make();
    const struct {
        std::optional<QString> best;
        bool handover;
    } steps[] = {
        {QStringLiteral("wlan0"), false}, // the first event never is
        {QStringLiteral("wlan0"), false},
        {QStringLiteral("eth0"), true},
        {std::nullopt, false}, // unknown keeps the last one
        {QStringLiteral("eth0"), false},
        {QStringLiteral("wlan0"), true},
    };
    QList<bool> expected;
    for (const auto &step : steps) {
        coordinator.onNetworkEvent(step.best);
        advance(std::chrono::seconds(2));
        expected << step.handover;
    }
    EXPECT_EQ(runs, expected);
}

TEST_F(Coordinator, AFailingOrHangingHandlerIsLoggedAndTheNextEventStillRuns)
{
    auto coordinator = make();
    fail = true;
    coordinator.onNetworkEvent(QStringLiteral("a"));
    advance(std::chrono::seconds(2));
    fail = false;
    runTime = std::chrono::seconds(60);
    coordinator.onNetworkEvent(QStringLiteral("a"));
    advance(std::chrono::seconds(17));
    EXPECT_FALSE(coordinator.isRunning());
    runTime = std::chrono::milliseconds(10);
    coordinator.onNetworkEvent(QStringLiteral("a"));
    advance(std::chrono::seconds(2));
    EXPECT_EQ(runs.size(), 3);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("[netchange] 处理失败/超时(忽略): ")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains("core gone"));
    EXPECT_TRUE(log[1].contains("TimeoutException")) << log[1].toStdString();
    advance(std::chrono::minutes(1));
}

// A core controller whose answers are scripted per path.
class ScriptedController final : public MihomoController {
public:
    ScriptedController() : MihomoController(QStringLiteral("127.0.0.1"), 1, std::nullopt) {}
    std::map<QString, Json> answers;
    QStringList requests;
    bool failAll = false;

    Task<Reply> request(QByteArray method, QString path, QueryItems, std::optional<Json> body,
                        std::chrono::milliseconds) override
    {
        requests << QString::fromLatin1(method) + QLatin1Char(' ') + path +
                        (body ? QLatin1Char(' ') + QString::fromStdString(body->dump()) : QString());
        if (failAll) {
            throw ControllerRequestError(HttpClientException::Kind::connectionError, QStringLiteral("refused"));
        }
        const auto found = answers.find(path);
        co_return Reply{found == answers.end() ? 204 : 200, found == answers.end() ? Json(nullptr) : found->second};
    }
};

Json group(const char *type, const char *now, std::initializer_list<const char *> all)
{
    Json members = Json::array();
    for (const char *m : all) {
        members.push_back(m);
    }
    return Json{{"type", type}, {"now", now}, {"all", members}};
}

QString titleOf(const QString &params)
{
    return QString::fromStdString(Json::parse(params.toStdString()).at("title").get<std::string>());
}

TEST(ServiceNotifications, TitleNamesTheNodeTheCoreReallyUses)
{
    const Json proxies = {{"proxies",
                           {{"GLOBAL", group("Selector", "Other", {"Proxy", "Other"})},
                            {"Proxy", group("Selector", "Auto", {"Auto", "B"})},
                            {"Auto", group("URLTest", "A", {"A", "B"})},
                            {"Other", group("Selector", "C", {"C"})},
                            {"A", Json{{"type", "Shadowsocks"}}}}}};
    const Json matchToProxy = {{"rules", Json::array({Json{{"type", "Domain"}, {"payload", "x"}, {"proxy", "Other"}},
                                                      Json{{"type", "Match"}, {"payload", ""}, {"proxy", "Proxy"}}})}};
    struct Case {
        const char *name;
        const char *mode;
        Json rules;
        QString title;
    };
    const Case cases[] = {
        {"direct shows the name alone", "direct", matchToProxy, "Talmir"},
        {"rule follows MATCH through two groups", "Rule", matchToProxy, "Talmir · A"},
        {"global starts at GLOBAL", "global", matchToProxy, "Talmir · C"},
        {"no MATCH rule falls back to GLOBAL", "rule", Json{{"rules", Json::array()}}, "Talmir · C"},
    };
    for (const Case &c : cases) {
        ScriptedController core;
        core.answers[QStringLiteral("/configs")] = Json{{"mode", c.mode}};
        core.answers[QStringLiteral("/rules")] = c.rules;
        core.answers[QStringLiteral("/proxies")] = proxies;
        ServiceNotificationSource source(core, {});
        source.buildParams();
        test::drainEvents();
        EXPECT_EQ(titleOf(source.buildParams()), c.title) << c.name;
    }
}

TEST(ServiceNotifications, GroupCyclesStopAndFailuresKeepTheLastName)
{
    ScriptedController core;
    core.answers[QStringLiteral("/configs")] = Json{{"mode", "global"}};
    core.answers[QStringLiteral("/proxies")] = Json{{"proxies",
                                                     {{"GLOBAL", group("Selector", "X", {"X"})},
                                                      {"X", group("Selector", "Y", {"Y"})},
                                                      {"Y", group("Selector", "X", {"X"})},
                                                      {"Z", group("Selector", "node-z", {"node-z"})}}}};
    ServiceNotificationSource source(core, {});
    test::await(source.refreshNode());
    // X and Y select each other: the first selection that is no group stands in.
    EXPECT_EQ(source.nodeName(), QStringLiteral("node-z"));
    core.failAll = true;
    test::await(source.refreshNode());
    EXPECT_EQ(source.nodeName(), QStringLiteral("node-z"));
}

TEST(ServiceNotifications, NodeIsRefreshedOnTheFirstCallAndEveryFifth)
{
    ScriptedController core;
    core.answers[QStringLiteral("/configs")] = Json{{"mode", "direct"}};
    ServiceNotificationSource source(core, {});
    for (int i = 0; i < 11; ++i) {
        source.buildParams();
        test::drainEvents();
    }
    EXPECT_EQ(core.requests.count(QStringLiteral("GET /configs")), 3);
}

TEST(ServiceNotifications, RatesFollowTheStreamAndResetWhenItEnds)
{
    VirtualClock clock;
    ScriptedController core;
    int subscriptions = 0;
    std::function<void(const TrafficSample &)> deliver;
    std::function<void()> end;
    ServiceNotificationSource source(core, [&](auto onSample, auto onDone) {
        ++subscriptions;
        deliver = onSample;
        end = onDone;
        return std::make_unique<QObject>();
    });
    source.start();
    source.start();
    EXPECT_EQ(subscriptions, 1);
    deliver(TrafficSample{2048, 1536000});
    const Json params = Json::parse(source.buildParams().toStdString());
    EXPECT_EQ(params.at("content"), "↓ 1.5 MB/s   ↑ 2 KB/s");
    end();
    EXPECT_EQ(source.lastSample(), TrafficSample{});
    clock.advance(std::chrono::milliseconds(2900));
    test::drainEvents();
    EXPECT_EQ(subscriptions, 1);
    clock.advance(std::chrono::milliseconds(200));
    test::drainEvents();
    EXPECT_EQ(subscriptions, 2);
}

TEST(ServiceNetChange, FlushesAlwaysClosesOnHandoverAndDropsIpv6WhenUnusable)
{
    struct Case {
        bool handover;
        std::optional<bool> ipv6; // none: the probe fails
        QStringList requests;
        QStringList log;
    };
    const Case cases[] = {
        {false, true, {"POST /cache/dns/flush"}, {"[netchange] 网络事件(非切网),只清 DNS 缓存: true"}},
        {true, true, {"POST /cache/dns/flush", "DELETE /connections"}, {"[netchange] 切网清理: dns=true conn=true"}},
        {false,
         false,
         {"POST /cache/dns/flush", R"(PATCH /configs {"ipv6":false})"},
         {"[netchange] 网络事件(非切网),只清 DNS 缓存: true",
          "[ipv6] 切网后底层无可用 IPv6 → 降级 ipv6=false (下发成功)"}},
        {false,
         std::nullopt,
         {"POST /cache/dns/flush"},
         {"[netchange] 网络事件(非切网),只清 DNS 缓存: true", "[ipv6] 切网重判失败(忽略,下次切网再试): probe broke"}},
    };
    for (const Case &c : cases) {
        ScriptedController core;
        QStringList log;
        const auto probe = [&c]() -> Task<bool> {
            if (!c.ipv6) {
                throw std::runtime_error("probe broke");
            }
            co_return *c.ipv6;
        };
        test::await(handleServiceNetChange(core, c.handover, probe, [&](const QString &line) { log << line; }));
        EXPECT_EQ(core.requests, c.requests);
        EXPECT_EQ(log, c.log);
    }
}

// The controller and the traffic stream over the stand-in core's Unix socket.
class UnixSocketCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("mihomo-ctl.sock"));
        core.writeConfig(core.baseConfig());
        ASSERT_TRUE(core.start({QStringLiteral("-ext-ctl-unix"), path})) << core.errorOutput().toStdString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(path) && waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(QFileInfo::exists(path));
    }

    QTemporaryDir dir;
    QString path;
    test::StubCore core;
};

TEST_F(UnixSocketCore, RestOperationsWorkWithoutTheSecret)
{
    UnixSocketController client(path);
    const std::optional<Json> configs = test::await(client.getConfigs());
    ASSERT_TRUE(configs.has_value());
    EXPECT_TRUE(configs->contains("mode"));
    EXPECT_TRUE(test::await(client.flushDnsCache()));
    EXPECT_TRUE(test::await(client.patchConfigs(Json{{"ipv6", false}})));
    EXPECT_FALSE(test::await(client.getConfigs())->at("ipv6").get<bool>());
    EXPECT_FALSE(test::await(client.getProxies()).isEmpty());
    // A path that would smuggle a header onto the request line is refused before anything is sent.
    EXPECT_THROW(test::await(client.request("GET", QStringLiteral("/configs HTTP/1.1\r\nX: y"))),
                 ControllerRequestError);
    try {
        test::await(client.request("GET", QStringLiteral("/no-such-route")));
        ADD_FAILURE() << "a 404 is an error";
    } catch (const ControllerRequestError &error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
}

TEST_F(UnixSocketCore, TrafficSamplesArriveAndTheEndIsReportedOnce)
{
    ASSERT_TRUE(core.script({{"tickMs", 20}}));
    QList<TrafficSample> samples;
    int ends = 0;
    auto stream = std::make_unique<UnixTrafficStream>(
        path, [&](const TrafficSample &s) { samples << s; }, [&] { ++ends; });
    QElapsedTimer waited;
    waited.start();
    while (samples.size() < 2 && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GE(samples.size(), 2);
    core.stop();
    waited.restart();
    while (ends == 0 && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(ends, 1);
}

TEST(UnixSocketController, NoCoreListeningIsAConnectionError)
{
    QTemporaryDir dir;
    UnixSocketController client(dir.filePath(QStringLiteral("absent.sock")));
    EXPECT_THROW(test::await(client.request("GET", QStringLiteral("/configs"))), ControllerRequestError);
    // The operations that answer a fixed value on failure do so here too.
    EXPECT_FALSE(test::await(client.getConfigs()).has_value());
    int ends = 0;
    UnixTrafficStream stream(dir.filePath(QStringLiteral("absent.sock")), {}, [&] { ++ends; });
    QElapsedTimer waited;
    waited.start();
    while (ends == 0 && waited.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(ends, 1);
}

// Whatever listens on the socket answers what it likes: a reply nested past the limit is kept as the text it is,
// never as a document that copying or writing out would walk one call per level.
TEST(UnixSocketController, RepliesNestedPastTheLimitAreTextNotDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("deep.sock"));
    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    QByteArray body;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
        QLocalSocket *peer = server.nextPendingConnection();
        const auto request = std::make_shared<QByteArray>();
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, request, &body] {
            *request += peer->readAll();
            if (!request->contains("\r\n\r\n")) {
                return;
            }
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            peer->disconnectFromServer();
        });
    });
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    struct Case {
        const char *what;
        QByteArray body;
        bool document;
    };
    const Case cases[] = {
        {"an object", R"({"mode":"rule"})", true},
        {"at the limit", nested(json::maxDepth), true},
        {"one past the limit", nested(json::maxDepth + 1), false},
        {"100,000 deep", nested(100'000), false},
    };
    UnixSocketController client(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        body = c.body;
        const MihomoController::Reply reply = test::await(client.request("GET", QStringLiteral("/configs")));
        EXPECT_EQ(reply.status, 200);
        if (c.document) {
            EXPECT_TRUE(reply.body.is_structured());
            EXPECT_EQ(json::dump(reply.body), c.body);
        } else {
            ASSERT_TRUE(reply.body.is_string());
            EXPECT_EQ(reply.body.get_ref<const std::string &>(), c.body.toStdString());
        }
    }
}

TEST(UnixHttpResponse, MalformedOrHugeAnswersAreErrorsNotCrashes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool closed;
        int outcome; // 0 incomplete, 1 complete, 2 error
        QByteArray body;
    };
    const Case cases[] = {
        {"plain with length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true, 1, "{}"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n", true, 1,
         "abc"},
        {"until close", "HTTP/1.0 404 Not Found\r\n\r\nmissing", true, 1, "missing"},
        {"head not ended yet", "HTTP/1.1 200 OK\r\nContent-", false, 0, ""},
        {"cut off body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 2, ""},
        {"bad status line", "SSH-2.0-OpenSSH\r\n\r\n", true, 2, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", true, 2, ""},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", true, 2, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n", true, 2, ""},
        {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFF\r\n", true, 2, ""},
        {"nothing at all", "", true, 2, ""},
    };
    for (const Case &c : cases) {
        try {
            const auto response = parseUnixHttpResponse(c.bytes, c.closed);
            EXPECT_EQ(response.has_value() ? 1 : 0, c.outcome) << c.name;
            if (response) {
                EXPECT_EQ(response->body, c.body) << c.name;
            }
        } catch (const ControllerRequestError &) {
            EXPECT_EQ(c.outcome, 2) << c.name;
        }
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

class ServiceEntry : public ServiceFlag {
protected:
    ServiceMode::Hooks hooks()
    {
        ServiceMode::Hooks h;
        h.channel = &channel;
        h.homeDir = dir.path();
        h.config = [this] { return current; };
        h.reloadConfig = [this]() -> Task<models::Config> {
            if (reloadFails) {
                throw std::runtime_error("FormatException: broken file");
            }
            co_return reloaded;
        };
        h.ipv6Usable = [this]() -> Task<bool> { co_return ipv6; };
        h.subscribe = [](auto, auto) { return std::make_unique<QObject>(); };
        h.log = [this](const QString &line) { log << line; };
        return h;
    }
    Json sentOptions() const { return Json::parse(channel.sent.last().second.at("data").get<std::string>()); }

    QTemporaryDir dir;
    FakeVpnChannel channel;
    models::Config current;
    models::Config reloaded;
    bool reloadFails = false;
    bool ipv6 = true;
    QStringList log;
};

TEST_F(ServiceEntry, QuickStartsTheTunnelFromAFreshReadOfTheSettings)
{
    globalState().isService = true;
    setVpnChannel(&channel);
    reloaded.patchClashConfig.ipv6 = true;
    reloaded.patchClashConfig.tun.mtu = 1400;
    ipv6 = false;
    {
        ServiceMode service(hooks());
        EXPECT_EQ(service.socketPath(), dir.filePath(QStringLiteral("mihomo-ctl.sock")));
        test::await(service.start({QStringLiteral("quick")}));
        ASSERT_EQ(channel.sent.size(), 1);
        EXPECT_EQ(channel.sent[0].first, "start");
        EXPECT_EQ(sentOptions(), serviceVpnOptions(reloaded, false).toJson());
        EXPECT_TRUE(log.contains("[ipv6] 底层网络无可用 IPv6,本次隧道不宣告 IPv6(降级为纯 IPv4)"));
        // The notification texts are served through the channel.
        const Json params =
            Json::parse(channel.handler(QStringLiteral("getStartForegroundParams"), nullptr).get<std::string>());
        EXPECT_EQ(params.at("title"), "Talmir");
        test::drainEvents();
    }
    resetVpnForTesting();
}

TEST_F(ServiceEntry, WithoutQuickNothingStartsAndAFailedReadKeepsTheCurrentSettings)
{
    globalState().isService = true;
    setVpnChannel(&channel);
    {
        ServiceMode service(hooks());
        test::await(service.start({}));
        EXPECT_TRUE(channel.sent.isEmpty());
        EXPECT_TRUE(log.contains("[service] UI 在场,隧道由 startVpn 发起,本入口不自动建"));

        reloadFails = true;
        current.patchClashConfig.tun.mtu = 1280;
        EXPECT_TRUE(test::await(service.startTunnel()));
        EXPECT_TRUE(log.contains("[service] 重读配置失败,沿用当前快照: FormatException: broken file"));
        EXPECT_EQ(sentOptions(), serviceVpnOptions(current, false).toJson());
        test::drainEvents();
    }
    resetVpnForTesting();
}

} // namespace
} // namespace vesk
