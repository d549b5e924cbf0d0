/*
 * Runs the provider against a stub panel: read() settles on a base URL and initialises the SDK
 * object it was given, and nextUrl() marks a failure and moves to another domain. Candidates come
 * from the selected domain, the race results and the panels in the loaded configuration, which
 * tests set through makeProvider and load. The configuration, device label and secure store are
 * installed globally, so SetUp must put them in place before a build and TearDown withdraws them.
 * Tests about delays move a virtual clock rather than wait.
 */
#include "account/config/board_config.h"
#include "account/services/device_label.h"
#include "account/services/sdk_provider.h"
#include "log/board_logger.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/log_lines.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The SDK provider: which domain it starts with, its HTTP settings, the rebuild after configuration changes and the
// failover hooks it gives the SDK.
namespace vesk::account {
namespace {

using test::await;

class SdkProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SecureStore::setInstance(&secure);
        DeviceLabel::setPreferences(prefs.get());
        DeviceLabel::setDeviceInfoReader([] { return std::optional<QString>(QStringLiteral("Windows 11 Pro")); });
        // The name passed here is the key under which withPanels files its list.
        accessor = std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                         ConfigurationParser{}, nullptr);
        BoardConfig::install(accessor);
    }
    void TearDown() override
    {
        // The provider goes first because it holds a pointer to sdk and reacts to configuration
        // events; the SDK is disposed while its stores still exist.
        provider.reset();
        sdk.dispose();
        BoardConfig::install(nullptr);
        DeviceLabel::setPreferences(nullptr);
        DeviceLabel::setDeviceInfoReader({});
        platform::SecureStore::setInstance(nullptr);
    }
    void load(const Json &document) { await(BoardConfig::loadParsedConfig(document)); }
    // Builds {"panels": {"vuzuzi": [{"url": ..., "description": "panel"}]}}, keeping the order of
    // the urls, which matters when the first panel is the fallback.
    static Json withPanels(const QStringList &urls)
    {
        Json list = Json::array();
        for (const QString &u : urls)
            list.push_back({{"url", u.toStdString()}, {"description", "panel"}});
        Json doc = Json::object();
        doc["panels"] = {{"vuzuzi", list}};
        return doc;
    }
    // The domain is copied and stays fixed for this provider, while the race results are read from
    // the fixture on each call, so filling the list after construction is enough. Calling this
    // again replaces the provider but keeps the same sdk.
    void makeProvider(QString domain, QList<DomainRacingResult> reachable = {})
    {
        provider = std::make_unique<BoardSdkProvider>(
            SdkProviderInputs{[domain] { return domain; }, [this] { return reachableDomains; }}, &sdk);
        reachableDomains = std::move(reachable);
    }

    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    // Takes the addresses of secure and prefs, so it is declared after them and destroyed before
    // them.
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    std::shared_ptr<BoardConfigAccessor> accessor;
    QList<DomainRacingResult> reachableDomains;
    std::unique_ptr<BoardSdkProvider> provider;
};

TEST_F(SdkProviderTest, SelectedDomainIsUsedAsGivenWithThePanelUserAgent)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    // A different panel is configured so that the checks below show the selected domain winning
    // over it.
    load(withPanels({QStringLiteral("https://other.example")}));
    makeProvider(panel.baseUrl());
    EXPECT_EQ(await(provider->read()), &sdk);
    EXPECT_TRUE(sdk.isInitialized());
    EXPECT_EQ(sdk.baseUrl(), panel.baseUrl());
    EXPECT_EQ(provider->currentUrl(), panel.baseUrl());
    EXPECT_EQ(provider->buildCount(), 1);
    // A second read is the same build.
    await(provider->read());
    EXPECT_EQ(provider->buildCount(), 1);

    // The user agent is only visible in a request, so one is sent and its recorded headers are
    // read.
    await(sdk.config()->getConfig());
    const auto request = panel.requests().back();
    const QString ua = QString::fromStdString(request["headers"].value("user-agent", std::string()));
    // The leading space shows that the suffix follows a product name and does not stand alone.
    EXPECT_TRUE(ua.contains(QStringLiteral(" (Windows 11 Pro; id="))) << ua.toStdString();
}

TEST_F(SdkProviderTest, WithoutAnyDomainOneRefreshIsTriedThenItFails)
{
    // No domain is selected and no document is loaded, so there is nothing to build with.
    makeProvider(QString());
    try {
        await(provider->read());
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "无法连接服务器，请检查网络后重试");
    }
    EXPECT_FALSE(sdk.isInitialized());
    // The failure is the build's state until it is invalidated.
    EXPECT_THROW(await(provider->read()), std::runtime_error);
    // A failed build counts too, and the second read has not started another.
    EXPECT_EQ(provider->buildCount(), 1);
}

// Before the configuration is installed every build fails with the state error, selected domain or not.
TEST_F(SdkProviderTest, WithoutTheConfigurationTheBuildFailsWithTheStateError)
{
    BoardConfig::install(nullptr);
    for (const QString &domain : {QString(), QStringLiteral("https://a.example")}) {
        makeProvider(domain);
        try {
            await(provider->read());
            // Unlike FAIL, this does not leave the test, so the second domain is still tried.
            ADD_FAILURE() << "no error for " << domain.toStdString();
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "BoardConfig not initialized. Call initialize() first.") << domain.toStdString();
        }
        EXPECT_FALSE(sdk.isInitialized());
    }
}

TEST_F(SdkProviderTest, FallsBackToTheFirstPanelUrl)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    // The stub comes first in the list, so its address is the expected fallback.
    load(withPanels({panel.baseUrl(), QStringLiteral("https://b.example")}));
    makeProvider(QString());
    await(provider->read());
    EXPECT_EQ(sdk.baseUrl(), panel.baseUrl());
}

TEST_F(SdkProviderTest, ConfigurationBurstRebuildsOnce500MsAfterTheLastEvent)
{
    test::VirtualClock clock;
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    makeProvider(panel.baseUrl());
    await(provider->read(), &clock);
    ASSERT_TRUE(sdk.isInitialized());
    for (int i = 0; i < 3; ++i) {
        // The signal is emitted directly; no document has to change for the provider to react.
        emit BoardConfig::live()->configChanged();
        clock.advance(std::chrono::milliseconds(100));
    }
    // The events fall at 0, 100 and 200 ms and the loop ends at 300. This step reaches 699, which
    // is 499 ms after the last event, and the next one reaches 700, where the delay expires. A
    // delay counted from the first event would have ended at 500.
    clock.advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(sdk.isInitialized());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(sdk.isInitialized());
    await(provider->read(), &clock);
    EXPECT_TRUE(sdk.isInitialized());
    // One build from the first read and one for the whole burst; a rebuild per event would give 4.
    EXPECT_EQ(provider->buildCount(), 2);
}

TEST_F(SdkProviderTest, FailoverPicksTheFastestOtherReachableDomain)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    load(withPanels({QStringLiteral("c.example")}));
    // The last number is the measured latency. The panel is quickest at 5 but is the one in use,
    // so b.example at 40 is picked before a.example at 100.
    makeProvider(panel.baseUrl(), {{QStringLiteral("https://a.example"), false, std::nullopt, 100},
                                   {QStringLiteral("https://b.example"), false, std::nullopt, 40},
                                   {panel.baseUrl(), false, std::nullopt, 5}});
    await(provider->read());
    EXPECT_EQ(await(provider->nextUrl()), QStringLiteral("https://b.example"));
    ASSERT_TRUE(provider->failover()->find(panel.baseUrl()));
    EXPECT_EQ(provider->failover()->find(panel.baseUrl())->consecutiveFailures, 1);
    EXPECT_EQ(provider->currentUrl(), QStringLiteral("https://b.example"));
    // Next: a.example is healthy and measured; the first domain is degraded; c.example is unmeasured.
    EXPECT_EQ(await(provider->nextUrl()), QStringLiteral("https://a.example"));
    // The three domains used so far have each failed once, so untouched c.example wins even
    // without a latency. It was configured without a scheme and comes back with https.
    EXPECT_EQ(await(provider->nextUrl()), QStringLiteral("https://c.example"));
}

// The switch is logged with the pick masked and its state by name.
TEST_F(SdkProviderTest, FailoverLineNamesTheStateOfThePick)
{
    const auto lines = std::make_shared<test::LogLines>();
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    makeProvider(panel.baseUrl(), {{QStringLiteral("https://panel-backup.example.com"), false, std::nullopt, 10}});
    await(provider->read());
    // Installed after the build and removed right after the switch, so only lines from nextUrl are
    // collected, and an assertion that ends the test early cannot leave it in place.
    BoardLogger::install(lines);
    await(provider->nextUrl());
    BoardLogger::install(nullptr);
    const QStringList switches = lines->warnings.filter(QStringLiteral("🔄 故障转移(健康感知)→ "));
    ASSERT_EQ(switches.size(), 1) << lines->warnings.join(u'\n').toStdString();
    EXPECT_TRUE(switches[0].endsWith(QStringLiteral(" [healthy]"))) << switches[0].toStdString();
    EXPECT_FALSE(switches[0].contains(QStringLiteral("panel-backup.example.com")));
}

TEST_F(SdkProviderTest, NoAnswerWhenEveryOtherCandidateIsOpen)
{
    const QString x = QStringLiteral("https://x.example");
    const QString y = QStringLiteral("https://y.example");
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    load(withPanels({x, y}));
    makeProvider(panel.baseUrl());
    await(provider->read());
    // The first domain fails out, then x and y take turns until both are open.
    for (int i = 0; i < 3; ++i)
        await(provider->nextUrl());
    // Asks the failover for availability instead of assuming how many failures open a domain.
    while (provider->failover()->isAvailable(x) || provider->failover()->isAvailable(y)) {
        // With no candidate left, further calls might never change the condition, so the loop ends
        // here.
        if (!await(provider->nextUrl()))
            break;
    }
    EXPECT_EQ(await(provider->nextUrl()), std::nullopt);
}

TEST_F(SdkProviderTest, HealthyReportOnlyMendsAnUnhealthyUrl)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    makeProvider(panel.baseUrl(), {{QStringLiteral("https://a.example"), false, std::nullopt, 10}});
    await(provider->read());
    await(provider->nextUrl()); // the panel is degraded now
    EXPECT_EQ(provider->failover()->stateOf(panel.baseUrl()), EndpointState::degraded);
    provider->endpointHealthy(panel.baseUrl());
    EXPECT_EQ(provider->failover()->stateOf(panel.baseUrl()), EndpointState::healthy);
    // Reporting an unknown address must not create a record for it. The lookup uses the https
    // form, as addresses are stored normalised.
    provider->endpointHealthy(QStringLiteral("never.example"));
    EXPECT_FALSE(provider->failover()->find(QStringLiteral("https://never.example")));
    // Mending the panel does not switch back to it; the domain chosen by the failover stays in
    // use.
    EXPECT_EQ(provider->currentUrl(), QStringLiteral("https://a.example"));
}

TEST_F(SdkProviderTest, HttpSettingsFollowTheConfiguredFallbackRoute)
{
    // With no document loaded there is no fallback route and pinning is off, yet the user agent
    // still carries the device id.
    auto config = await(BoardSdkProvider::loadHttpConfig());
    EXPECT_FALSE(config.fallbackProxyUrl);
    EXPECT_FALSE(config.enableCertificatePinning);
    EXPECT_FALSE(config.certificateAssetPath);
    EXPECT_FALSE(config.ignoreCertificateHostname);
    ASSERT_TRUE(config.userAgent);
    EXPECT_TRUE(config.userAgent->contains(QStringLiteral("id=")));

    Json doc = withPanels({QStringLiteral("https://a.example")});
    // A value that is already a proxy URL is passed on unchanged.
    doc["contact"] = {{"api_proxy_url", "socks5://u:p@10.0.0.1:1080"}};
    load(doc);
    EXPECT_EQ(await(BoardSdkProvider::loadHttpConfig()).fallbackProxyUrl, QStringLiteral("socks5://u:p@10.0.0.1:1080"));

    // A node description cannot serve as a proxy URL, so the result is a SOCKS address on the
    // local machine. Only its two ends are checked, leaving the part before the @ open.
    doc["contact"] = {{"api_proxy_url", "{name: n, type: ss, server: 1.2.3.4, port: 1}"}};
    load(doc);
    const auto viaCore = await(BoardSdkProvider::loadHttpConfig()).fallbackProxyUrl;
    ASSERT_TRUE(viaCore);
    EXPECT_TRUE(viaCore->startsWith(QStringLiteral("socks5://")));
    EXPECT_TRUE(viaCore->endsWith(QStringLiteral("@127.0.0.1:28910")));
}

TEST(SdkProviderHelpers, NormalisingAndNodeType)
{
    // Spaces are trimmed and a missing scheme becomes https, but the trailing slash stays and an
    // explicit http is not upgraded.
    EXPECT_EQ(BoardSdkProvider::normalizeUrl(" a.example/ "), "https://a.example/");
    EXPECT_EQ(BoardSdkProvider::normalizeUrl("http://a"), "http://a");
    // A space before the colon is accepted, and a node without a type gives "?" rather than an
    // error.
    EXPECT_EQ(BoardSdkProvider::extractType("{name: x, type : vmess}"), "vmess");
    EXPECT_EQ(BoardSdkProvider::extractType("{name: x}"), "?");
}

TEST_F(SdkProviderTest, ReadyGuards)
{
    test::VirtualClock clock;
    makeProvider(QString());
    try {
        await(ensureSdkReady(*provider), &clock);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), sdkNotReadyMessage);
    }
    const qint64 start = clock.monotonicMs();
    // This guard sees only the SDK and cannot start a build, so it polls until it gives up, after
    // at least 10 seconds on the virtual clock.
    EXPECT_THROW(await(ensureSdkReadyByPolling(sdk), &clock), std::runtime_error);
    EXPECT_GE(clock.monotonicMs() - start, 10000);

    test::StubPanel panel(QStringLiteral("vuzuzi"));
    // A new provider starts without the failed build that the first one keeps.
    makeProvider(panel.baseUrl());
    await(ensureSdkReady(*provider, true), &clock);
    EXPECT_TRUE(sdk.isInitialized());
    // Returns without throwing, as the SDK is already initialised.
    await(ensureSdkReadyByPolling(sdk), &clock);
}

} // namespace
} // namespace vesk::account
