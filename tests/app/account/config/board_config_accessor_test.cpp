/*
 * Exercises the way of a remote configuration from fetch result to the values the application
 * reads. An accessor takes a document from its manager or directly through loadParsedConfig,
 * parses it, keeps the values and signals changes. The static BoardConfig facade reads from the
 * installed accessor and adds the domain whitelist and the stored snapshot. Facade, whitelist and
 * mode are process-wide, so the fixture resets them after each of its tests. Signal counts are
 * read after the events are drained.
 */
#include "account/common/board_exception.h"
#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/config/domain_whitelist.h"
#include "account/config/oss_mode.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

namespace vesk::account {
namespace {

// Answers each fetch with the next scripted result.
class ScriptedManager : public RemoteConfigManager {
public:
    // The source list is empty because the override below answers from results instead.
    ScriptedManager() : RemoteConfigManager({}, 0, std::chrono::milliseconds(0)) {}
    Task<MultiConfigResult> fetchAllConfigs() override
    {
        MultiConfigResult r = results.front();
        // The last result stays queued and answers later fetches too. With {A, B} the calls give
        // A, B, B and so on. The queue must be filled before the first fetch, as front() on an
        // empty deque is undefined.
        if (results.size() > 1)
            results.pop_front();
        co_return r;
    }
    std::deque<MultiConfigResult> results;
};

// Stands for whichever of the two fetches did not deliver.
const ConfigResult none = ConfigResult::failure("未配置", "none");

MultiConfigResult primaryOnly(const char *document)
{
    // The first slot is the primary result, the second the backup.
    return {ConfigResult::ok(Json::parse(document), "source_0"), none};
}

const char *fullDocument = R"({
  "domains": ["https://a.panel.example", "https://evil.example"],
  "contact": {"crisp_website_id": "crisp-id", "crisp_proxy_url": "https://crisp.proxy.example/",
              "api_proxy_url": " socks5://u:p@\u200Bproxy.example:1080 ", "telegram": "https://t.me/x",
              "customer_service_order": [" Crisp ", 3, "", "CHATWOOT"], "fixed_invite_code": " abc "},
  "features": {"coupon_enabled": " OFF ", "invite_enabled": "maybe", "gift_card_enabled": 0,
               "join_group_enabled": 2.5, "checkin_enabled": "yes"},
  "geox_url": {"mmdb": " https://g.example/m ", "asn": "  ", "geoip": 5},
  "recommend_apps": [{"name": "n", "url": "u"}, {"name": "only"}, 7],
  "ticket": {"imgbb_api_key": "img"},
  "api_prefix": "/api/v2"
})";

class BoardConfigAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture and the accessor share this manager, so a test can script results after the
        // accessor has been built.
        manager = std::make_shared<ScriptedManager>();
        accessor = std::make_shared<BoardConfigAccessor>("/api/v1", "vuzuzi", ConfigurationParser{}, manager);
    }
    void TearDown() override
    {
        BoardConfig::install(nullptr);
        // The tests pass the store as a raw pointer taken from a local smart pointer, so the
        // facade must let go of it before another test runs.
        BoardConfig::setPreferences(nullptr);
        DomainWhitelist::overrideSuffixes({});
        // The snapshot tests count on starting in mode 0.
        OssModeManager::setCurrentMode(0);
    }

    // Declared first, so it is destroyed after the manager and the accessor.
    test::VirtualClock clock;
    std::shared_ptr<ScriptedManager> manager;
    std::shared_ptr<BoardConfigAccessor> accessor;
};

TEST_F(BoardConfigAccessorTest, RefreshAppliesEverySection)
{
    manager->results.push_back(primaryOnly(fullDocument));
    QSignalSpy states(accessor.get(), &BoardConfigAccessor::stateChanged);
    QSignalSpy configs(accessor.get(), &BoardConfigAccessor::configChanged);
    test::await(accessor->refreshConfiguration());
    test::drainEvents();
    EXPECT_EQ(accessor->state(), ConfigAccessorState::ready);
    // One refresh changes the state twice, yet announces the new configuration once.
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(configs.size(), 1);
    // The document names no panel type, so this is the one given to the constructor.
    EXPECT_EQ(accessor->getPanelType(), "vuzuzi");
    // The document has no panels member; the two entries of domains become the panel list.
    EXPECT_EQ(accessor->getPanelConfigList().size(), 2);
    const auto &v = accessor->values();
    // Switches may be texts or numbers: " OFF " is false once trimmed and compared without case, 0
    // is false, 2.5 and "yes" are true. "maybe" is neither a yes nor a no word, and the invite
    // switch comes out true. The mail login switch is absent from the document and is false.
    EXPECT_FALSE(v.couponEnabled);
    EXPECT_TRUE(v.inviteEnabled);
    EXPECT_FALSE(v.giftCardEnabled);
    EXPECT_TRUE(v.joinGroupEnabled);
    EXPECT_TRUE(v.checkinEnabled);
    EXPECT_FALSE(v.mailLoginEnabled);
    EXPECT_EQ(v.apiPrefix, "/api/v2");
    EXPECT_EQ(v.fixedInviteCode, "abc");
    EXPECT_EQ(v.telegramGroupUrl, "https://t.me/x");
    EXPECT_EQ(v.imgbbApiKey, "img");
    // Trimming the ends is not enough: the zero-width space after the @ would otherwise become
    // part of the host name. The credentials are kept.
    EXPECT_EQ(accessor->apiProxyUrl(), "socks5://u:p@proxy.example:1080");
    // With a URL given the inline node is empty; InlineNodeAndSanitising covers the opposite case.
    EXPECT_EQ(accessor->apiProxyNodeYaml(), "");
    // The trailing slash is removed, so a path can be appended with its own.
    EXPECT_EQ(accessor->crispEmbedBase(), "https://crisp.proxy.example");
    // The number and the empty text are dropped; the rest is trimmed and lowercased in its
    // original order.
    EXPECT_EQ(accessor->customerServiceOrder(), (QStringList{"crisp", "chatwoot"}));
    // The blank asn and the numeric geoip are left out, so mmdb remains.
    EXPECT_EQ(accessor->geoxUrl().size(), 1);
    EXPECT_EQ(accessor->geoxUrl().value("mmdb"), "https://g.example/m");
    // The entry without a url and the bare 7 are skipped without failing the load, unlike a name
    // of the wrong type, which FailuresKeepThePreviousConfiguration covers.
    ASSERT_EQ(accessor->recommendApps().size(), 1);
    // After a load this is the boolean false; before one it is the number 0, as the failure test
    // checks.
    EXPECT_EQ(accessor->getConfigStats()["updates"], false);
    EXPECT_EQ(accessor->getConfigStats()["currentProvider"], "vuzuzi");
}

TEST_F(BoardConfigAccessorTest, SameDocumentTwiceEmitsOnce)
{
    QSignalSpy configs(accessor.get(), &BoardConfigAccessor::configChanged);
    // The two documents differ in member order and source name alone, and neither may count as a
    // change.
    test::await(accessor->loadParsedConfig(Json::parse(R"({"panels":{},"a":1,"b":2})"), "disk_snapshot"));
    test::await(accessor->loadParsedConfig(Json::parse(R"({"b":2,"panels":{},"a":1})"), "direct_fallback"));
    test::drainEvents();
    EXPECT_EQ(configs.size(), 1);
    EXPECT_EQ(accessor->state(), ConfigAccessorState::ready);
}

TEST_F(BoardConfigAccessorTest, FailuresKeepThePreviousConfiguration)
{
    EXPECT_EQ(accessor->getConfigStats()["updates"], 0);
    // A good result followed by one in which both fetches failed.
    manager->results = {primaryOnly(fullDocument), {none, none}};
    test::await(accessor->refreshConfiguration());
    EXPECT_THROW(test::await(accessor->refreshConfiguration()), std::runtime_error);
    EXPECT_EQ(accessor->state(), ConfigAccessorState::error);
    EXPECT_EQ(accessor->lastError(), "Configuration refresh failed: Remote config fetch failed");
    // The error state does not clear the data: both panels of the first load can still be read.
    EXPECT_EQ(accessor->getPanelConfigList().size(), 2);

    // Here the fetch succeeds but parsing fails, because panels must be a map. The longer message
    // prefix tells this stage from a failed fetch.
    manager->results = {primaryOnly(R"({"panels":[]})")};
    EXPECT_THROW(test::await(accessor->refreshConfiguration()), std::runtime_error);
    EXPECT_TRUE(accessor->lastError()->startsWith(
        "Configuration refresh failed: Failed to process config data: ConfigurationParseException: "));
    // Still the prefix from the first document, not the /api/v1 given to the constructor.
    EXPECT_EQ(accessor->values().apiPrefix, "/api/v2");

    // A recommended app with a name that is not a text fails the whole document.
    EXPECT_THROW(test::await(accessor->loadParsedConfig(
                     Json::parse(R"({"panels":{},"recommend_apps":[{"name":1,"url":"u"}]})"), "direct_fallback")),
                 std::runtime_error);
    EXPECT_EQ(accessor->getPanelConfigList().size(), 2);
}

TEST_F(BoardConfigAccessorTest, BackupIsUsedWhenThePrimaryFailed)
{
    // The first slot failed, so the document in the second is used. It lists its panels under
    // panel_urls instead of domains.
    manager->results = {{none, ConfigResult::ok(Json::parse(R"({"panel_urls":["https://b"]})"), "source_1")}};
    test::await(accessor->refreshConfiguration());
    EXPECT_EQ(accessor->getFirstPanelUrl(), "https://b");
}

TEST_F(BoardConfigAccessorTest, PanelTypeErrors)
{
    // The second argument is the panel type. It is empty and no document has been loaded, so there
    // is no type to return.
    BoardConfigAccessor empty("/api/v1", "", ConfigurationParser{}, manager);
    try {
        (void)empty.getPanelType();
        // Reached when nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const BoardConfigException &e) {
        EXPECT_EQ(e.code(), "CONFIG_NOT_INITIALIZED");
    }
    // This accessor has loaded nothing either, but its constructor value is enough.
    EXPECT_EQ(accessor->getPanelType(), "vuzuzi");
}

TEST_F(BoardConfigAccessorTest, InlineNodeAndSanitising)
{
    // The proxy value is a YAML mapping instead of a URL, so it moves to the node text, trimmed,
    // and the URL stays empty.
    test::await(accessor->loadParsedConfig(
        Json::parse(R"({"panels":{},"contact":{"api_proxy_url":" {name: fb, type: socks5} "}})"), "x"));
    EXPECT_EQ(accessor->apiProxyUrl(), "");
    EXPECT_EQ(accessor->apiProxyNodeYaml(), "{name: fb, type: socks5}");
    // U+00AD and U+FEFF are invisible in most displays, and one sits inside the scheme separator's
    // left side, the other before the port. Both go, while the case of the scheme is left as
    // written.
    EXPECT_EQ(BoardConfigAccessor::sanitizeProxyUrl(QString::fromUtf16(u" SOCKS5\u00AD://h\uFEFF:1 ")), "SOCKS5://h:1");
}

// ---- The facade

TEST_F(BoardConfigAccessorTest, FacadeBeforeInitialisation)
{
    // Without an accessor the panel list throws, whereas the switches and live() answer with
    // defaults: coupons on, check-in off, no URLs.
    BoardConfig::install(nullptr);
    try {
        (void)BoardConfig::panelList();
        ADD_FAILURE();
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "BoardConfig not initialized. Call initialize() first.");
    }
    EXPECT_TRUE(BoardConfig::isCouponEnabled());
    EXPECT_FALSE(BoardConfig::isCheckinEnabled());
    EXPECT_EQ(BoardConfig::crispEmbedBase(), crispDefaultEmbedOrigin());
    EXPECT_TRUE(BoardConfig::live()->allPanelUrls().isEmpty());
    EXPECT_FALSE(BoardConfig::live()->hasAccessor());
}

TEST_F(BoardConfigAccessorTest, WhitelistAppliesInEveryModeAndToPanelUrl)
{
    BoardConfig::install(accessor);
    // Attached after install, so the one signal counted below belongs to the load.
    QSignalSpy changed(BoardConfig::live().get(), &BoardConfig::configChanged);
    test::await(accessor->loadParsedConfig(
        Json::parse(R"({"panelType":"vuzuzi","panels":{"vuzuzi":[{"url":"https://evil.example","description":""},
            {"url":"https://a.panel.example","description":""}]}})"),
        "x"));
    test::drainEvents();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(BoardConfig::live()->allPanelUrls().size(), 2);

    // The suffix matches a.panel.example but not evil.example. No document is loaded again, so the
    // filter works when the list is read.
    DomainWhitelist::overrideSuffixes({"panel.example"});
    EXPECT_EQ(BoardConfig::live()->allPanelUrls(), QStringList{"https://a.panel.example"});
    // The refused host comes first in the document, so panelUrl must choose from the filtered
    // list, not the raw one.
    EXPECT_EQ(BoardConfig::panelUrl(), "https://a.panel.example");
    // Changing the mode must not lift the filter.
    OssModeManager::setCurrentMode(1);
    EXPECT_EQ(BoardConfig::live()->allPanelUrls(), QStringList{"https://a.panel.example"});
}

TEST_F(BoardConfigAccessorTest, CustomerServiceNeedsAWholeChannel)
{
    BoardConfig::install(accessor);
    // A base URL without its token is half a channel and does not count; the next load supplies
    // both.
    test::await(accessor->loadParsedConfig(Json::parse(R"({"panels":{},"contact":{"chatwoot_base_url":"b"}})"), "x"));
    EXPECT_FALSE(BoardConfig::hasCustomerService());
    test::await(accessor->loadParsedConfig(
        Json::parse(R"({"panels":{},"contact":{"chatwoot_base_url":"b","chatwoot_website_token":"t"}})"), "x"));
    EXPECT_TRUE(BoardConfig::hasCustomerService());
}

TEST_F(BoardConfigAccessorTest, SnapshotRoundTripAndModeMismatch)
{
    auto store = PreferencesStore::empty(QDir(test::testHome()).filePath("prefs.json"));
    BoardConfig::setPreferences(store.get());
    BoardConfig::install(accessor);
    // Nothing has been loaded yet, so no snapshot may be written.
    test::await(BoardConfig::persistSnapshot());
    EXPECT_FALSE(store->contains(BoardConfig::snapshotKey));

    test::await(accessor->loadParsedConfig(
        Json::parse(R"({"panelType":"vuzuzi","panels":{"vuzuzi":[{"url":"https://p","description":""}]}})"), "x"));
    test::await(BoardConfig::persistSnapshot());
    ASSERT_TRUE(store->contains(BoardConfig::snapshotKey));

    // A new accessor has no panels of its own, so the panel found after the restore must come from
    // the snapshot.
    auto fresh = std::make_shared<BoardConfigAccessor>("/api/v1", "vuzuzi", ConfigurationParser{}, manager);
    BoardConfig::install(fresh);
    EXPECT_TRUE(test::await(BoardConfig::restoreSnapshot()));
    EXPECT_EQ(BoardConfig::panelList().size(), 1);

    // The snapshot was stored in mode 0. In mode 1 it is refused and also removed from the store.
    OssModeManager::setCurrentMode(1);
    EXPECT_FALSE(test::await(BoardConfig::restoreSnapshot()));
    EXPECT_FALSE(store->contains(BoardConfig::snapshotKey));

    // Unreadable text leads to false, not to an exception.
    store->setString(BoardConfig::snapshotKey, "not json");
    EXPECT_FALSE(test::await(BoardConfig::restoreSnapshot()));
}

// What a stored snapshot says about its source mode decides whether it is applied in mode 0.
TEST_F(BoardConfigAccessorTest, SnapshotModeMustBeANumberOfTheCurrentMode)
{
    struct Case {
        const char *ossMode; // the member's JSON text; nullptr leaves it out
        bool restored;
        // Whether the snapshot is still in the store after the attempt.
        bool kept;
    };
    // A missing or null mode is accepted, and 0.9 counts as 0 because the fraction is cut off. 1
    // and 1e300 are numbers of another mode, so the snapshot is refused and removed; 1e300 also
    // lies far outside the range of int, where a plain conversion is undefined. A text or a list
    // is not a number at all: the snapshot is refused but kept.
    const Case cases[] = {
        {nullptr, true, true}, {"0", true, true},       {"0.9", true, true},    {"null", true, true},
        {"1", false, false},   {"1e300", false, false}, {"\"0\"", false, true}, {"[0]", false, true},
    };
    auto store = PreferencesStore::empty(QDir(test::testHome()).filePath("prefs.json"));
    BoardConfig::setPreferences(store.get());
    const char *data = R"({"panelType":"vuzuzi","panels":{"vuzuzi":[{"url":"https://p","description":""}]}})";
    for (const Case &c : cases) {
        // A new accessor per case keeps panels restored by an earlier case out of the count below.
        BoardConfig::install(
            std::make_shared<BoardConfigAccessor>("/api/v1", "vuzuzi", ConfigurationParser{}, manager));
        // Assembled as text so that forms such as 1e300 reach the parser exactly as written. A
        // null ossMode pointer leaves the member out, unlike the JSON text null.
        const std::string text = std::string(R"({"data":)") + data + R"(,"timestamp":1)" +
                                 (c.ossMode ? std::string(R"(,"ossMode":)") + c.ossMode : std::string()) + "}";
        store->setString(BoardConfig::snapshotKey, QString::fromStdString(text));
        EXPECT_EQ(test::await(BoardConfig::restoreSnapshot()), c.restored) << text;
        EXPECT_EQ(BoardConfig::panelList().size(), c.restored ? 1 : 0) << text;
        EXPECT_EQ(store->contains(BoardConfig::snapshotKey), c.kept) << text;
    }
}

// The caller's encrypt flag picks the endpoint of every entry, whether or not the entry announces encryption.
TEST(FastestSubscriptionUrl, EndpointFollowsTheCallersFlag)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    // The manager may be null here because the document is handed over directly and nothing is
    // fetched.
    const auto accessor = std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                ConfigurationParser{}, nullptr);
    BoardConfig::install(accessor);
    Json entry = Json::object();
    // The added slash checks the joining: the expected URL has a single slash between base and
    // path.
    entry["url"] = (panel.baseUrl() + "/").toStdString();
    entry["description"] = "s";
    // The entry and the section both deny encryption while the v2 endpoint announces it, so the
    // result shows that the caller's flag decides.
    entry["supportEncrypt"] = false;
    // Nested pairs of a text and a value become JSON object members. The {token} placeholder is
    // later replaced by the token, here tok.
    entry["endpoints"] = {{"v1", {{"path", "plain?token={token}"}}},
                          {"v2", {{"path", "sealed?token={token}"}, {"isEncrypt", true}}}};
    Json document = Json::object();
    document["panels"] = Json::object();
    document["subscription"] = {{"urls", Json::array({entry})}, {"enableEncrypt", false}};
    test::await(BoardConfig::loadParsedConfig(document));

    for (const bool encrypt : {false, true}) {
        const auto url = test::await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok"), encrypt));
        ASSERT_TRUE(url) << encrypt;
        // Compares the beginning only, so further query parameters may follow the token.
        EXPECT_TRUE(url->startsWith(panel.baseUrl() + (encrypt ? "/sealed?token=tok" : "/plain?token=tok")))
            << url->toStdString();
    }
    // This test does not use the fixture, so it uninstalls the accessor itself.
    BoardConfig::install(nullptr);
}

} // namespace
} // namespace vesk::account
