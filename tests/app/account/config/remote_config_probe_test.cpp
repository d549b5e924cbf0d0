// Hostile remote configuration documents: whatever the object storage serves, the client either applies it or
// refuses it with the processing error, keeps the configuration it had, and every reader afterwards still answers.
#include "account/config/board_config_accessor.h"
#include "account/config/configuration_parser.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::account {
namespace {

// Writes depth opening brackets followed by as many closing ones, so nested(2) gives "[[]]" and
// nested(100) puts a hundred arrays inside each other. The depth has to be at least 1: nested(0)
// is an empty string, and the probe that splices it in after "announcement": would no longer be
// JSON.
std::string nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// Each document parses as JSON; what the client makes of it is the probe.
const std::string probes[] = {
    R"({"panels":{"vuzuzi":[{"url":1e308,"description":-1e308}]}})",
    R"({"panels":{"vuzuzi":[{"url":"https://a.example","description":"d","metadata":[1,2]}]}})",
    R"({"proxy":[{"url":"u","description":"d","protocol":"socks5","port":1e300}]})",
    R"({"proxy":[{"url":"u","description":"d","protocol":"socks5","port":-9223372036854775809}]})",
    R"({"proxy":[{"url":"u","description":"d","protocol":"socks5","port":18446744073709551615}]})",
    R"({"ws":[{"url":"wss://w","description":"d","timeout":1.7976931348623157e308}]})",
    R"({"ws":[{"url":"wss://w","description":"d","timeout":-9223372036854775808}]})",
    R"({"ws":[{"url":"wss://w","description":"d","headers":{"a":[]}}]})",
    R"({"update":{"latest":{"windows":{"version":[],"url":{},"force":"yes"}}}})",
    R"({"update":{"latest":[1,2,3],"min_version":5}})",
    R"({"subscription":{"urls":[{"url":"https://s","description":"d","endpoints":{"v1":{"path":7}}}]}})",
    R"({"subscription":{"urls":{"url":"https://s"},"enableEncrypt":"true"}})",
    R"({"metadata":{"lastUpdated":"9999999-99-99T99:99:99Z","sources":[null,{}]},"panels":{}})",
    R"({"panels":{},"contact":{"customer_service_order":[[],{},null,1e308," \u0000 "],"api_proxy_url":{"a":1}}})",
    R"({"panels":{},"features":{"coupon_enabled":1e-320,"invite_enabled":[],"subscription_flag":{"x":[1]}}})",
    R"({"panels":{},"recommend_apps":[{"name":"n","url":"u","logo":5}]})",
    R"({"panels":{},"node_lines":[{"name":"x","host":"\u202Eevil.example"},{"name":[],"host":{}}]})",
    R"({"panels":{},"geox_url":{"mmdb":["https://g"],"asn":"\u00AD"}})",
    R"({"panels":{},"api_prefix":["/api"],"ticket":[]})",
    R"({"panelType":7,"panels":{}})",
    R"({"panelType":"","panel_type":"","panels":{"":[{"url":"","description":""}]}})",
    R"({"panels":{},"announcement":)" + nested(100) + "}",
    std::string(R"({"panels":{},"contact":{"website":")") + std::string(200000, 'w') + R"("}})",
};

// Loads a good baseline and then one probe into the same accessor, and sorts the outcome by
// whether the second load threw. A refusal must carry the processing prefix and leave the baseline
// readable; an accepted probe only has to let the readers run without throwing.
TEST(RemoteConfigProbe, HostileDocumentsAreAppliedOrRefusedWhole)
{
    test::VirtualClock clock;
    const Json baseline = Json::parse(R"({"panels":{"vuzuzi":[{"url":"https://keep.example","description":"k"}]}})");
    int applied = 0;
    int refusedCount = 0;
    for (const std::string &text : probes) {
        // The trace is cut to 160 characters because the last probe carries a website of 200000
        // characters, which would otherwise be printed with every failure.
        SCOPED_TRACE(text.substr(0, 160));
        // Parsed outside the try block, so a probe that is not JSON ends the test instead of being
        // counted as a refusal.
        const Json document = Json::parse(text);
        ConfigurationParser parser;
        // The shapes the extraction accepts are passed through or rebuilt, never half-read.
        (void)parser.extractConfigFromRemoteResult(document);
        (void)ConfigValidator().getValidationErrors(document);

        // A new accessor for each probe, so that what survives a refusal can only be the baseline
        // and not a document applied in an earlier round. It gets no remote manager, because the
        // documents are handed straight to loadParsedConfig.
        BoardConfigAccessor accessor(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"), ConfigurationParser{},
                                     nullptr);
        test::await(accessor.loadParsedConfig(baseline, QStringLiteral("probe")));
        bool refused = false;
        try {
            test::await(accessor.loadParsedConfig(document, QStringLiteral("probe")));
        } catch (const std::exception &e) {
            // Only the load of the probe is inside the try. An exception from the baseline load
            // above or from the readers below is not caught here and fails the test.
            refused = true;
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Failed to process config data: ")))
                << e.what();
        }
        // The conditional picks one of the two counters as an lvalue, so each probe raises exactly
        // one of them.
        ++(refused ? refusedCount : applied);
        if (refused) {
            // Checked only after a refusal, since an applied document may hold no panel at all, as
            // those with an empty "panels" object do.
            EXPECT_EQ(accessor.getFirstPanelUrl(), QStringLiteral("https://keep.example"));
        }
        // Every reader answers after either outcome.
        (void)accessor.getConfigStats();
        (void)accessor.toString();
        (void)accessor.apiProxyUrl();
        (void)accessor.apiProxyNodeYaml();
        (void)accessor.crispEmbedBase();
        (void)accessor.nodeLines();
        (void)accessor.recommendApps();
        (void)accessor.geoxUrl();
        // The configuration and its subscription and update parts are each tested before use,
        // because an applied document need not fill them.
        if (const auto &config = accessor.config()) {
            (void)config->toString();
            (void)json::dump(config->toJson());
            if (config->subscription) {
                (void)config->subscription->buildSubscriptionUrl(QStringLiteral("t"), true);
                (void)config->subscription->buildSubscriptionUrl(QStringLiteral("t"), false);
            }
            if (config->update)
                (void)config->update->platformInfo();
        }
    }
    // Both outcomes occur: the table probes the refusal and the tolerant readers alike.
    EXPECT_GT(applied, 0);
    // Without these two checks the test would still pass if every probe went the same way, and one
    // of the branches above would never have been tried.
    EXPECT_GT(refusedCount, 0);
}

} // namespace
} // namespace vesk::account
