#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/utils/socks_proxy_address.h"
#include "common/yaml_to_json.h"
#include "core/network_transition_gate.h"
#include "log/board_logger.h"
#include "runtime/exceptions.h"
#include "stand-ins/core/stub_core_control.h"
#include "stand-ins/panel/socks5_stand_in.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "streaming_body_server.h"
#include "support/log_lines.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QTcpServer>

#include <gtest/gtest.h>

// The download chain against a stand-in subscription server, a SOCKS5 stand-in and the stand-in core's mixed port,
// in virtual time: which route answers, after how long, and which error stands when none does.
namespace vesk::account {
namespace {

using stub::Socks5StandIn;
using test::await;
using test::StubCore;
using test::StubPanel;
using test::VirtualClock;
using Json = nlohmann::ordered_json;

const char *route = "GET /api/v1/client/subscribe";

quint16 downloaderClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString subscriptionOn(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/api/v1/client/subscribe?token=demo-subscribe-token&flag=meta").arg(port);
}

template <typename T> std::pair<QString, QString> failureOf(Task<T> task, VirtualClock &clock)
{
    try {
        await(std::move(task), &clock);
    } catch (const NamedException &e) {
        return {SubscriptionDownloader::typeName(std::current_exception()), e.message()};
    } catch (const std::exception &e) {
        return {QStringLiteral("other"), QString::fromUtf8(e.what())};
    }
    return {};
}

class SubscriptionDownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        panel = new StubPanel(QStringLiteral("v2board"));
        core = new StubCore();
        core->writeConfig(core->baseConfig());
        ASSERT_TRUE(core->start()) << core->errorOutput().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete core;
        delete panel;
        core = nullptr;
        panel = nullptr;
    }
    void SetUp() override
    {
        // The stand-ins answer in real time: a time-out of ten virtual seconds must stand for a second of real
        // time at least, or a loaded machine's late answer loses to it.
        clock.setPace(10);
        panel->reset();
        SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
    }
    void TearDown() override
    {
        SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
    }
    void connectedThroughCore()
    {
        SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(core->mixedPort()); };
    }
    qint64 elapsedSince(qint64 start) const { return clock.monotonicMs() - start; }

    static StubPanel *panel;
    static StubCore *core;
    VirtualClock clock;
};

StubPanel *SubscriptionDownloaderTest::panel = nullptr;
StubCore *SubscriptionDownloaderTest::core = nullptr;

TEST_F(SubscriptionDownloaderTest, DirectAnswerCarriesBodyUsageAndFileName)
{
    panel->script({{route,
                    {{"body", "proxies:\n  - {name: a, type: ss}\n"},
                     {"headers",
                      {{"subscription-userinfo", "upload=1; download=2; total=30; expire="},
                       {"content-disposition", "attachment; filename=\"../../My Sub.yaml\"; size=3"}}},
                     {"times", 1}}}});
    const qint64 start = clock.monotonicMs();
    const DownloadResult result =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), &clock);
    EXPECT_LT(elapsedSince(start), 2000);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(result.content, "proxies:\n  - {name: a, type: ss}\n");
    EXPECT_EQ(result.bytes, result.content.toUtf8());
    ASSERT_TRUE(result.subscriptionInfo);
    EXPECT_EQ(result.subscriptionInfo->total, 30);
    EXPECT_EQ(result.subscriptionInfo->expire, 0) << "an empty expire= is no expiry";
    EXPECT_EQ(result.fileName, "../../My Sub.yaml") << "kept as the label it is";

    // The panel's own header names the file only as filename*=, which is no file name here.
    const DownloadResult own =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), &clock);
    EXPECT_FALSE(own.fileName);
    EXPECT_TRUE(own.content.contains(QLatin1String("proxies:")));
    const auto header = panel->requests().back()["headers"];
    EXPECT_FALSE(header.value("user-agent", std::string()).empty());
}

TEST_F(SubscriptionDownloaderTest, A403EndsTheChainButNotAnUpdate)
{
    panel->script({{route, {{"status", 403}, {"body", "{\"message\":\"expired\"}"}}}});
    const DownloadResult result =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), &clock);
    EXPECT_EQ(result.statusCode, 403);
    EXPECT_EQ(panel->requests().size(), 1u);

    const auto [type, message] =
        failureOf(SubscriptionDownloader::fetchForUpdate(subscriptionOn(panel->port()), std::nullopt), clock);
    EXPECT_EQ(type, "HttpException");
    EXPECT_EQ(message, "HTTP 403");
}

// Each route in turn: what fails, where the download ends, how long it took in virtual time.
TEST_F(SubscriptionDownloaderTest, TheChainTakesEachRouteInTurn)
{
    Socks5StandIn socks;
    const quint16 blocked = downloaderClosedPort();
    socks.redirectPort(blocked, panel->port());

    // Direct refused; SOCKS5 reaches the panel.
    qint64 start = clock.monotonicMs();
    DownloadResult result =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(blocked), socks.url(), 0), &clock);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(socks.seen().targets.size(), 1);
    EXPECT_LT(elapsedSince(start), 2000);

    // A direct head slower than 10 s is a time-out; the SOCKS5 route follows.
    panel->script({{route, {{"delayMs", 60000}, {"body", "late"}, {"times", 1}}}});
    start = clock.monotonicMs();
    result = await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), socks.url(), 0), &clock);
    EXPECT_TRUE(result.content.contains(QLatin1String("proxies:")));
    EXPECT_GE(elapsedSince(start), 10000);
    EXPECT_LT(elapsedSince(start), 12000);

    // A 404 with SOCKS5 configured goes through SOCKS5 (a transport error), not to direct retries.
    panel->script({{route, {{"status", 404}, {"body", "no"}, {"times", 1}}}});
    const int before = socks.seen().targets.size();
    result = await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), socks.url(), 0), &clock);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(socks.seen().targets.size(), before + 1);
}

TEST_F(SubscriptionDownloaderTest, SocksTriesThreeTimesThenTheCorePortIsTheLastResort)
{
    Socks5StandIn socks;
    const quint16 blocked = downloaderClosedPort();
    // Through SOCKS5 too the address is closed: three attempts 2 s apart, then the error stands.
    qint64 start = clock.monotonicMs();
    auto [type, message] =
        failureOf(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(blocked), socks.url(), 0), clock);
    EXPECT_EQ(type, "SocketException") << message.toStdString();
    EXPECT_GE(socks.seen().connections, 3) << "Qt may open a second connection per attempt";
    EXPECT_GE(elapsedSince(start), 4000);
    EXPECT_LT(elapsedSince(start), 6000);

    // While connected the core's mixed port answers after direct and three SOCKS5 attempts got 502.
    connectedThroughCore();
    panel->script({{route, {{"status", 502}, {"body", "bad gateway"}, {"times", 4}}}});
    start = clock.monotonicMs();
    const DownloadResult viaCore =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), socks.url(), 0), &clock);
    EXPECT_EQ(viaCore.statusCode, 200);
    EXPECT_EQ(panel->requests().size(), 5u);
    EXPECT_GE(elapsedSince(start), 4000);
}

TEST_F(SubscriptionDownloaderTest, WithoutSocksAResetIsRetriedDirectlyThenThroughTheCore)
{
    // 404 three times: the direct try and both retries; the core's port then answers.
    panel->script({{route, {{"status", 404}, {"body", "no"}, {"times", 3}}}});
    connectedThroughCore();
    qint64 start = clock.monotonicMs();
    DownloadResult result =
        await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), &clock);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(panel->requests().size(), 4u);
    EXPECT_GE(elapsedSince(start), 4000) << "two pauses of 2 s";

    // A body cut by a reset is retried directly and the retry succeeds.
    panel->reset();
    panel->script({{route, {{"body", std::string(400, 'x')}, {"resetAfterBytes", 50}, {"times", 1}}}});
    result = await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), &clock);
    EXPECT_TRUE(result.content.contains(QLatin1String("proxies:"))) << result.content.left(80).toStdString();

    // Disconnected: after the retries the last error stands.
    SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
    panel->reset();
    panel->script({{route, {{"status", 502}, {"body", "bad gateway"}}}});
    auto [type, message] =
        failureOf(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), clock);
    EXPECT_EQ(type, "HttpException");
    EXPECT_EQ(message, "HTTP 502");
    EXPECT_EQ(panel->requests().size(), 3u);

    // A core-port answer of 403 (the token no longer known) is not taken; the error before it stands.
    connectedThroughCore();
    panel->reset();
    panel->script({{route, {{"status", 503}, {"body", "down"}, {"times", 3}}}});
    panel->patchUser({{"token", "another-token"}});
    std::tie(type, message) =
        failureOf(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, 0), clock);
    panel->patchUser({{"token", "demo-subscribe-token"}});
    EXPECT_EQ(message, "HTTP 503");
    EXPECT_EQ(panel->requests().size(), 4u) << "direct, two retries, the core's port";
}

TEST_F(SubscriptionDownloaderTest, ARebuildDuringTheDownloadMakesTheRetryWaitForTheGate)
{
    // Which wait the retry takes is read from the log: virtual time runs on while the stand-in answers in real
    // time, so on a busy machine the gate may already have settled when the failure comes back.
    const auto lines = std::make_shared<test::LogLines>();
    NetworkTransitionGate &gate = NetworkTransitionGate::instance();
    const quint64 remembered = gate.generation();
    gate.begin();
    gate.end();
    panel->script({{route, {{"status", 404}, {"body", "no"}, {"times", 1}}}});
    BoardLogger::install(lines);
    const DownloadResult result = await(
        SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, remembered), &clock);
    BoardLogger::install(nullptr);
    EXPECT_EQ(result.statusCode, 200);
    const QString log = lines->infos.join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("下载期间内核/隧道在重建，等稳定后重试 1/"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("2s 后重试"))) << log.toStdString();
    EXPECT_EQ(panel->requests().size(), 2u);

    // With no rebuild since the download began, the retry pauses 2 s instead.
    panel->reset();
    panel->script({{route, {{"status", 404}, {"body", "no"}, {"times", 1}}}});
    const qint64 second = clock.monotonicMs();
    await(SubscriptionDownloader::fetchWithFallbacks(subscriptionOn(panel->port()), std::nullopt, gate.generation()),
          &clock);
    EXPECT_GE(elapsedSince(second), 2000);
}

TEST_F(SubscriptionDownloaderTest, SlowBodyAndStatusErrorsOfOneRequest)
{
    panel->script({{route, {{"body", "proxies: []"}, {"bodyDelayMs", 60000}, {"times", 1}}}});
    auto [type, message] =
        failureOf(SubscriptionDownloader::downloadWithProxy(subscriptionOn(panel->port()), std::nullopt, false,
                                                            std::nullopt, std::chrono::seconds(5)),
                  clock);
    EXPECT_EQ(type, "TimeoutException");
    EXPECT_TRUE(message.startsWith(QStringLiteral("读取订阅内容超时"))) << message.toStdString();

    panel->script({{route, {{"status", 302}, {"redirect", "/nowhere"}, {"times", 1}}}});
    std::tie(type, message) =
        failureOf(SubscriptionDownloader::downloadWithProxy(subscriptionOn(panel->port()), std::nullopt, false), clock);
    EXPECT_EQ(type, "HttpException");
    EXPECT_EQ(message, "HTTP 404") << "the redirect is followed to a page that is not there";
}

// A body over the size cap is refused while it streams in: the reply is aborted soon after the cap passes, or at the
// head when that declares more, and no other route asks for the same body again. In real time: a gigabyte over
// loopback is not something virtual time can pace.
TEST(SubscriptionSizeCap, ABodyOverTheCapIsRefusedWhileItStreams)
{
    SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };
    const qint64 gigabyte = qint64(1) << 30;
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "length declared" : "no length");
        test::StreamingBodyServer server(gigabyte, declared);
        try {
            await(SubscriptionDownloader::fetchForUpdate(server.url(), std::nullopt));
            ADD_FAILURE() << "accepted";
        } catch (const ProfileTooLargeException &e) {
            EXPECT_EQ(e.detail(), "订阅内容超过 32 MiB 上限，已中止下载");
        }
        EXPECT_EQ(server.requests(), 1) << "no route retries a body that is too large";
        EXPECT_LT(server.sent(), kMaxSubscriptionBodyBytes + (qint64(16) << 20)) << "the reply was not aborted";
        if (declared) {
            EXPECT_LT(server.sent(), kMaxSubscriptionBodyBytes) << "refused at the head";
        }
    }
    // A body of exactly the cap is taken whole.
    test::StreamingBodyServer fits(kMaxSubscriptionBodyBytes, false);
    const DownloadRawResult result = await(SubscriptionDownloader::downloadWithProxy(fits.url(), std::nullopt, false));
    EXPECT_EQ(result.bytes.size(), kMaxSubscriptionBodyBytes);
    SubscriptionDownloader::runningCoreProxyPort = &SubscriptionDownloader::defaultRunningCoreProxyPort;
}

TEST(SubscriptionProxyConfig, ParsesTheFallbackAddress)
{
    struct Case {
        const char *text;
        const char *host;
        quint16 port;
        std::optional<const char *> user;
        std::optional<const char *> password;
    };
    const Case cases[] = {
        {"socks5://1.2.3.4:1080", "1.2.3.4", 1080, std::nullopt, std::nullopt},
        {" SOCKS5H://u:p:w@proxy.example:9050 ", "proxy.example", 9050, "u", "p:w"},
        {"socks5://user@h.example:1", "h.example", 1, std::nullopt, std::nullopt},
        {"socks5://us%40er:p%40ss@h.example:7", "h.example", 7, "us@er", "p@ss"},
        {"socks5://[::1]:1081", "::1", 1081, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const SubscriptionProxyConfig parsed = SubscriptionDownloader::parseProxyConfig(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.host, c.host) << c.text;
        EXPECT_EQ(parsed.port, c.port) << c.text;
        EXPECT_EQ(parsed.username, c.user ? std::optional<QString>(*c.user) : std::nullopt) << c.text;
        EXPECT_EQ(parsed.password, c.password ? std::optional<QString>(*c.password) : std::nullopt) << c.text;
    }

    const std::pair<const char *, const char *> bad[] = {
        {"socks5://user:secret@h.example", "代理配置格式错误，缺少端口号: "},
        {"socks5://user:secret@h.example:1080/", "代理配置格式错误: "},
        {"socks5://user:secret@:1080", "代理配置格式错误: "},
        // Only a SOCKS5 scheme names the fall-back proxy.
        {"http://user:secret@h.example:1", "代理配置格式错误: "},
        {"user:secret@h.example:7", "代理配置格式错误: "},
    };
    for (const auto &[text, prefix] : bad) {
        try {
            SubscriptionDownloader::parseProxyConfig(QString::fromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const FormatException &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(prefix))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QLatin1String("secret"))) << "credentials never reach an error text";
        }
    }
}

TEST(SubscriptionDownloaderErrors, TransientResetAndTransportKinds)
{
    struct Case {
        std::exception_ptr error;
        bool reset;
        bool transport;
    };
    const Case cases[] = {
        {std::make_exception_ptr(HttpException(QStringLiteral("HTTP 404"))), true, true},
        {std::make_exception_ptr(HandshakeException(QStringLiteral("Connection terminated during handshake"))), true,
         true},
        {std::make_exception_ptr(HandshakeException(QStringLiteral("CERTIFICATE_VERIFY_FAILED"))), false, true},
        {std::make_exception_ptr(SocketException(QStringLiteral("x (OS Error: Connection reset by peer)"))), true,
         true},
        {std::make_exception_ptr(SocketException(QStringLiteral("Broken pipe"))), true, true},
        {std::make_exception_ptr(SocketException(QStringLiteral("x (OS Error: Connection refused)"))), false, true},
        {std::make_exception_ptr(TimeoutException(QStringLiteral("下载超时"))), false, true},
        {std::make_exception_ptr(FormatException(QStringLiteral("bad"))), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SubscriptionDownloader::isTransientReset(c.error), c.reset)
            << SubscriptionDownloader::typeName(c.error).toStdString();
        EXPECT_EQ(SubscriptionDownloader::isTransportError(c.error), c.transport);
    }
}

TEST(SocksProxyAddress, LiteralsNeedNoLookupAndNamesPreferIpv4)
{
    EXPECT_EQ(await(resolveSocksProxyHost(QStringLiteral("10.0.0.7"))), QHostAddress(QStringLiteral("10.0.0.7")));
    EXPECT_EQ(await(resolveSocksProxyHost(QStringLiteral("[::1]"))), QHostAddress(QStringLiteral("::1")));
    EXPECT_EQ(await(resolveSocksProxyHost(QStringLiteral("localhost"))).protocol(), QAbstractSocket::IPv4Protocol);
    try {
        await(resolveSocksProxyHost(QStringLiteral("no-such-host.invalid")));
        ADD_FAILURE();
    } catch (const SocketException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("内置代理地址解析失败: "))) << e.message().toStdString();
    }
}

} // namespace
} // namespace vesk::account
