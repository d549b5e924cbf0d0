#include "account/config/board_config.h"
#include "account/racing/domain_racing_service.h"
#include "stand-ins/panel/socks5_stand_in.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// Racing against stand-in panels on loopback: which answers count, who wins, what the losers and the proxies do.
namespace vesk::account {
namespace {

using test::await;
using test::StubPanel;
using PanelJson = nlohmann::ordered_json;

const char *probeRoute = "GET /api/v1/guest/comm/config";

// A port with nothing listening on it.
quint16 racingClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QStringList targets(StubPanel &panel)
{
    QStringList out;
    for (const auto &r : panel.requests())
        out << QString::fromStdString(r["target"].get<std::string>());
    return out;
}

TEST(DomainRacingUrls, TestUrlsAndEntryForms)
{
    struct Case {
        const char *entry;
        const char *url;
    };
    const Case cases[] = {
        {"a.example", "https://a.example/api/v1/guest/comm/config"},
        {"a.example/", "https://a.example/api/v1/guest/comm/config"},
        {"http://a.example", "http://a.example/api/v1/guest/comm/config"},
        {"https://1.2.3.4:8443/", "https://1.2.3.4:8443/api/v1/guest/comm/config"},
        {"https://a.example/x?y=1", "https://a.example/x?y=1/api/v1/guest/comm/config"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DomainRacingService::buildTestUrl(c.entry), c.url) << c.entry;

    EXPECT_EQ(DomainRacingService::convertToHttpsUrl("a.example"), "https://a.example");
    EXPECT_EQ(DomainRacingService::convertToHttpsUrl("http://a.example"), "http://a.example");
    EXPECT_EQ(DomainRacingService::apiPrefix(), "/api/v1");

    const std::pair<const char *, bool> ipCases[] = {{"1.2.3.4:80", true},     {"[::1]:8443", true},
                                                     {"::1:8443", true},       {"1.2.3.4", false},
                                                     {"a.example:443", false}, {"1.2.3.4:80/x", false}};
    for (const auto &[text, expected] : ipCases)
        EXPECT_EQ(DomainRacingService::isIpWithPort(text), expected) << text;
}

// The configured prefix is read once the configuration is installed, with its slashes put right.
TEST(DomainRacingUrls, ConfiguredPrefixIsNormalised)
{
    const std::pair<const char *, const char *> cases[] = {
        {"api/v1/", "https://a.example/api/v1/guest/comm/config"},
        {"", "https://a.example/api/v1/guest/comm/config"},
        {"/api/v2", "https://a.example/api/v2/guest/comm/config"},
    };
    for (const auto &[prefix, url] : cases) {
        BoardConfig::install(std::make_shared<BoardConfigAccessor>(QString::fromUtf8(prefix), QStringLiteral("vuzuzi"),
                                                                   ConfigurationParser{}, nullptr));
        EXPECT_EQ(DomainRacingService::buildTestUrl(QStringLiteral("a.example")), url) << prefix;
    }
    BoardConfig::install(nullptr);
    EXPECT_EQ(DomainRacingService::apiPrefix(), "/api/v1");
}

// Below 500 is reachable, whatever it says; 500 and above is not.
TEST(DomainRacing, StatusDecidesReachability)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const std::pair<int, bool> cases[] = {{200, true}, {403, true}, {404, true}, {500, false}, {503, false}};
    for (const auto &[status, reachable] : cases) {
        panel.script({{probeRoute, {{"status", status}, {"json", {{"message", "x"}}}}}});
        const auto result =
            await(DomainRacingService::testSingleDomain(panel.baseUrl(), std::make_shared<CancelToken>(), 0, false));
        EXPECT_EQ(result.success, reachable) << status;
        if (!reachable) {
            EXPECT_EQ(result.error, QStringLiteral("HTTP ") + QString::number(status));
        }
    }
}

TEST(DomainRacing, RefusedConnectionAndCancelledTokenFailWithTheirTexts)
{
    const QString closed = QStringLiteral("http://127.0.0.1:") + QString::number(racingClosedPort());
    const auto refused =
        await(DomainRacingService::testSingleDomain(closed, std::make_shared<CancelToken>(), 3, false));
    EXPECT_FALSE(refused.success);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->startsWith(QStringLiteral("连接失败: "))) << refused.error->toStdString();

    StubPanel panel(QStringLiteral("vuzuzi"));
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    const auto cancelled = await(DomainRacingService::testSingleDomain(panel.baseUrl(), token, 0, false));
    EXPECT_FALSE(cancelled.success);
    EXPECT_EQ(cancelled.error, QStringLiteral("测试被取消"));
}

TEST(DomainRacing, TheFastWinsAndTheSlowIsCancelled)
{
    StubPanel fast(QStringLiteral("vuzuzi"));
    StubPanel slow(QStringLiteral("vuzuzi"));
    slow.script({{probeRoute, {{"delayMs", 20000}, {"json", {{"data", {}}}}}}});
    QElapsedTimer wall;
    wall.start();
    const auto winner = await(DomainRacingService::raceSelectFastestDomain({slow.baseUrl(), fast.baseUrl()}, true));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, fast.baseUrl());
    EXPECT_FALSE(winner->viaProxy);
    EXPECT_FALSE(winner->proxyUrl);
    EXPECT_LT(wall.elapsed(), 5000);
}

TEST(DomainRacing, TextFormsMaskTheDomain)
{
    const DomainRacingResult r{QStringLiteral("panel.example.com"), false, std::nullopt, 5};
    EXPECT_TRUE(r.toString().startsWith("DomainRacingResult(domain: "));
    EXPECT_TRUE(r.toString().endsWith(" [直连], responseTime: 5ms)"));
    EXPECT_FALSE(r.toString().contains("panel.example.com"));
    const auto failed = DomainTestResult::failed(QStringLiteral("panel.example.com"), QStringLiteral("HTTP 502"), 7,
                                                 QStringLiteral("socks5://user:pw@10.1.2.3:1080"), true);
    EXPECT_TRUE(failed.toString().contains(", success: false, error: HTTP 502, responseTime: 7ms)"));
    EXPECT_FALSE(failed.toString().contains("pw@"));
}

TEST(DomainRacing, NoWinnerWhenEveryTestFails)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    panel.script({{probeRoute, {{"status", 502}, {"body", "bad gateway"}}}});
    const QString closed = QStringLiteral("http://127.0.0.1:") + QString::number(racingClosedPort());
    EXPECT_FALSE(await(DomainRacingService::raceSelectFastestDomain({panel.baseUrl(), closed}, false)));
    EXPECT_FALSE(await(DomainRacingService::raceSelectFastestDomain({}, false)));
}

// A panel port that is closed directly but open through the SOCKS5 proxy wins through the proxy; a proxy URL that
// is not SOCKS5 is never raced through.
TEST(DomainRacing, ProxiedTestReachesWhatTheDirectOneCannot)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    vesk::stub::Socks5StandIn proxy({{QStringLiteral("u:s"), QStringLiteral("p@ss")}});
    const quint16 blocked = racingClosedPort();
    proxy.redirectPort(blocked, panel.port());
    const QString entry = QStringLiteral("http://127.0.0.1:") + QString::number(blocked);
    const QString proxyUrl = QStringLiteral("socks5://u%3As:p%40ss@127.0.0.1:") + QString::number(proxy.port());

    const auto winner = await(
        DomainRacingService::raceSelectFastestDomain({entry}, false, {QStringLiteral("http://127.0.0.1:1"), proxyUrl}));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, entry);
    EXPECT_TRUE(winner->viaProxy);
    EXPECT_EQ(winner->proxyUrl, proxyUrl);
    EXPECT_EQ(proxy.seen().authFailures, 0);
    EXPECT_EQ(targets(panel), QStringList{"/api/v1/guest/comm/config"});
}

// A proxy named by host name is looked up before the test goes through it; a name that does not resolve fails only
// that test, with the lookup's reason.
TEST(DomainRacing, ProxyHostNamesAreLookedUpFirst)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    vesk::stub::Socks5StandIn proxy;
    const auto named = await(
        DomainRacingService::testSingleDomain(panel.baseUrl(), std::make_shared<CancelToken>(), 1, true,
                                              QStringLiteral("socks5://localhost:") + QString::number(proxy.port())));
    EXPECT_TRUE(named.success) << named.error.value_or(QString()).toStdString();

    const auto unknown =
        await(DomainRacingService::testSingleDomain(panel.baseUrl(), std::make_shared<CancelToken>(), 2, true,
                                                    QStringLiteral("socks5://u:secret@no-such-proxy.invalid:1080")));
    EXPECT_FALSE(unknown.success);
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->startsWith(QStringLiteral("连接失败: ")));
    EXPECT_TRUE(unknown.error->contains(QStringLiteral("内置代理地址解析失败"))) << unknown.error->toStdString();
    EXPECT_FALSE(unknown.error->contains(QStringLiteral("secret")));
}

// A dotted IPv4 entry with a port is checked directly against the configured certificate; through a proxy, and
// without a configured certificate, the platform's roots decide (and refuse the stand-in's own certificate).
TEST(DomainRacing, IpAndPortEntriesTrustTheConfiguredCertificate)
{
    const auto tls = StubPanel::certificate(QStringLiteral("pinned"));
    StubPanel panel(QStringLiteral("vuzuzi"), tls);
    const QString bare = QStringLiteral("127.0.0.1:") + QString::number(panel.port());

    DomainRacingService::setCaCertificatePath(tls.certificate);
    const auto winner = await(DomainRacingService::raceSelectFastestDomain({bare}, true));
    ASSERT_TRUE(winner);
    // The HTTPS flag turns the bare entry into a URL.
    EXPECT_EQ(winner->domain, QStringLiteral("https://") + bare);
    EXPECT_EQ(await(DomainRacingService::raceSelectFastestDomain({bare}, false))->domain, bare);

    vesk::stub::Socks5StandIn proxy;
    const auto proxied = await(
        DomainRacingService::testSingleDomain(bare, std::make_shared<CancelToken>(), 1, true,
                                              QStringLiteral("socks5://127.0.0.1:") + QString::number(proxy.port())));
    EXPECT_FALSE(proxied.success);

    DomainRacingService::setCaCertificatePath(QString());
    EXPECT_FALSE(await(DomainRacingService::testSingleDomain(bare, std::make_shared<CancelToken>(), 0, false)).success);
}

TEST(DomainRacing, MalformedSocksProxyFailsOnlyItsOwnTest)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    auto token = std::make_shared<CancelToken>();
    const auto result = await(DomainRacingService::testSingleDomain(panel.baseUrl(), token, 1, true,
                                                                    QStringLiteral("socks5://secret@:99999")));
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->startsWith(QStringLiteral("连接失败: 代理配置格式错误: ")));
    // The error text is built from the masked URL.
    EXPECT_FALSE(result.error->contains(QStringLiteral("secret")));

    // Without a port the test does not fall back on SOCKS5's usual one: it fails with its own text, at once.
    const auto noPort = await(
        DomainRacingService::testSingleDomain(panel.baseUrl(), token, 2, true, QStringLiteral("socks5://127.0.0.1")));
    EXPECT_FALSE(noPort.success);
    ASSERT_TRUE(noPort.error);
    EXPECT_TRUE(noPort.error->startsWith(QStringLiteral("连接失败: 代理配置格式错误，缺少端口号: ")))
        << noPort.error->toStdString();
}

// A panel that holds every probe until the test lets it answer: which source ends first is the test's to say, not the
// machine's load.
class HeldPanel {
public:
    HeldPanel()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (!held.contains(socket)) {
                        held.append(socket);
                        if (released)
                            answer(socket);
                    }
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort()); }
    int waiting() const { return int(held.size()); }
    void release()
    {
        released = true;
        for (QTcpSocket *socket : held)
            answer(socket);
    }

private:
    static void answer(QTcpSocket *socket)
    {
        const QByteArray body = R"({"data":{}})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer server;
    QList<QTcpSocket *> held;
    bool released = false;
};

// Turns the event loop until `done` holds; the peers are real sockets, so this waits for their events.
template <typename Condition> bool eventually(Condition done)
{
    for (int turn = 0; turn < 100000 && !done(); ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

TEST(DomainRacing, CollectReturnsEarlyAndReportsEverythingLater)
{
    // Virtual time stands still unless moved: no limit of the racing ends a test while the machine is slow.
    test::VirtualClock clock;
    StubPanel fast(QStringLiteral("vuzuzi"));
    HeldPanel slow;
    std::optional<QList<DomainRacingResult>> full;
    const auto early = await(DomainRacingService::raceCollectAllDomains(
        {slow.baseUrl(), fast.baseUrl()}, [&full](QList<DomainRacingResult> all) { full = std::move(all); }));
    ASSERT_EQ(early.size(), 1);
    EXPECT_EQ(early[0].domain, fast.baseUrl());
    EXPECT_FALSE(full);

    ASSERT_TRUE(eventually([&] { return slow.waiting() == 1; }));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(full);
    slow.release();
    ASSERT_TRUE(eventually([&] { return full.has_value(); }));
    ASSERT_EQ(full->size(), 2);
    EXPECT_EQ((*full)[0].domain, fast.baseUrl());
    EXPECT_EQ((*full)[1].domain, slow.baseUrl());
    EXPECT_EQ((*full)[0].responseTime, 0);
    EXPECT_EQ((*full)[1].responseTime, 1000);
}

TEST(DomainRacing, CollectWithNothingReachableNeverCallsBack)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    panel.script({{probeRoute, {{"status", 500}, {"body", "x"}}}});
    bool called = false;
    const auto early =
        await(DomainRacingService::raceCollectAllDomains({panel.baseUrl()}, [&called](auto) { called = true; }));
    EXPECT_TRUE(early.isEmpty());
    test::drainEvents();
    EXPECT_FALSE(called);
}

// A silent peer: the response limit on the clock ends the test as a time-out.
TEST(DomainRacing, SilentPanelTimesOutOnTheClock)
{
    test::VirtualClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString entry = QStringLiteral("http://127.0.0.1:") + QString::number(silent.serverPort());
    const auto result =
        await(DomainRacingService::testSingleDomain(entry, std::make_shared<CancelToken>(), 0, false), &clock);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, QStringLiteral("连接超时"));
    EXPECT_GE(result.responseTime, 10000);
}

TEST(CancelTokenTest, ClosesAttachedClientsOnceAndLateOnesAtOnce)
{
    CancelToken token;
    int closed = 0;
    token.registerClient([&closed] { ++closed; });
    token.registerClient([] { throw std::runtime_error("close failed"); });
    token.cancel();
    token.cancel();
    EXPECT_EQ(closed, 1);
    token.registerClient([&closed] { ++closed; });
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(token.isCancelled());
}

// A subscription URL is raced through its origin's public endpoint: the token in its query never reaches the
// probe, and no path is glued after the query.
TEST(FastestSubscriptionUrl, RacesOriginsAndReturnsTheFullUrl)
{
    StubPanel fast(QStringLiteral("vuzuzi"));
    StubPanel slow(QStringLiteral("vuzuzi"));
    slow.script({{probeRoute, {{"delayMs", 20000}, {"json", {{"data", {}}}}}}});
    const auto accessor = std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                ConfigurationParser{}, nullptr);
    BoardConfig::install(accessor);
    Json document = Json::object();
    document["panels"] = {{"vuzuzi", {{{"url", "https://p.example"}, {"description", "p"}}}}};
    Json urls = Json::array();
    for (StubPanel *p : {&slow, &fast})
        urls.push_back({{"url", (p->baseUrl() + "/").toStdString()},
                        {"description", "s"},
                        {"endpoints", {{"v1", {{"path", "api/v1/client/subscribe?token={token}"}}}}}});
    document["subscription"] = {{"urls", urls}, {"enableEncrypt", false}};
    document["proxy"] = {{{"url", "http://127.0.0.1:1"}, {"description", "h"}, {"protocol", "http"}}};
    await(BoardConfig::loadParsedConfig(document));
    EXPECT_TRUE(BoardConfig::socksProxyUrls().isEmpty());

    const auto url = await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok123"), false));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->startsWith(fast.baseUrl() + "/api/v1/client/subscribe?token=tok123")) << url->toStdString();
    for (const QString &t : targets(fast)) {
        EXPECT_EQ(t, "/api/v1/guest/comm/config");
        EXPECT_FALSE(t.contains("tok123"));
    }
    BoardConfig::install(nullptr);
}

} // namespace
} // namespace vesk::account
