/*
 * These tests send profile YAML and user settings through ClashSetupPipeline and check the core
 * configuration that comes out. The fixture writes the profile to a temporary folder, fills the
 * hooks and platform parts with fakes, and awaits the pipeline on a virtual clock. Hooks and parts
 * are joined anew for each run, so a test changes the fixture's fields first and calls run
 * afterwards. The fakes record what they were given, while captured log lines and reported issues
 * show why something was dropped or refused. The last test hands the result to a core handler and
 * asks the started core what it took in.
 */
#include "account/services/pipeline_parts.h"
#include "app/core/core_handler_support.h"
#include "app/core/live_core.h"
#include "common/yaml_to_json.h"
#include "core/clash_setup_pipeline.h"
#include "core/external_core_handler.h"
#include "core/mihomo_config_builder.h"
#include "platform/stray_process_killer_fake.h"
#include "runtime/exceptions.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QDeadlineTimer>
#include <QThread>
#include <gmock/gmock.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace vesk {
namespace {

// Board configuration whose answers are plain fields. By default it has no accessor, is not ready
// and offers neither geodata addresses nor a node, so a test opts in to each remote influence it
// wants to see.
class FakeBoard final : public account::BoardConfig {
public:
    bool accessor = false;
    bool ready = false;
    models::TextMap geox;
    QString nodeYaml;

    bool hasAccessor() const override { return accessor; }
    bool isReady() const override { return ready; }
    models::TextMap geoxUrl() const override { return geox; }
    QString apiProxyNodeYaml() const override { return nodeYaml; }
    QStringList allPanelUrls() const override { return {}; }
    QStringList allSubscriptionUrls() const override { return {}; }
};

// Records what it was given and adds a node for a non-blank text, as the real one does.
class FakeFallbackInjector final : public account::ApiFallbackInjector {
public:
    // One entry per apply call. An absent text (nullopt) and an empty one stay distinguishable,
    // which the remote configuration test relies on.
    std::vector<std::optional<QString>> texts;
    account::InboundCredentials credentials;

    bool apply(Json &config, const std::optional<QString> &nodeYaml,
               const account::InboundCredentials &inbound) override
    {
        texts.push_back(nodeYaml);
        credentials = inbound;
        // Absent and blank texts are recorded as well, but add no node. Most tests leave the
        // board's node text unset and therefore see just the profile's own proxies.
        if (!nodeYaml || nodeYaml->trimmed().isEmpty()) {
            return false;
        }
        config["proxies"].push_back({{"name", nodeName}, {"type", "ss"}, {"server", "9.9.9.9"}});
        return true;
    }
    std::optional<QString> lastApplied() const override { return texts.empty() ? std::nullopt : texts.back(); }
};

// Gives the chain a test has set, or throws when `fail` is on, to show that a damaged chain file
// does not stop the whole setup.
class FakeChainStore final : public account::ProxyChainStore {
public:
    account::ProxyChain chain;
    bool fail = false;
    Task<account::ProxyChain> readOnce() override
    {
        if (fail) {
            throw FormatException(QStringLiteral("proxy_chain.json damaged"));
        }
        co_return chain;
    }
};

// Appends the stored nodes first and the chain node after them, the latter only when both entry
// and exit are named. A profile of 2 proxies with 1 stored node and a full chain thus ends with 4.
class FakeChainInjector final : public account::ProxyChainInjector {
public:
    int calls = 0;
    void apply(Json &config, const QString &entry, const QString &exit, const Json &nodes) override
    {
        ++calls;
        for (const auto &node : nodes) {
            config["proxies"].push_back(node);
        }
        if (!entry.isEmpty() && !exit.isEmpty()) {
            config["proxies"].push_back({{"name", "🔗 链式代理"}, {"dialer-proxy", entry.toStdString()}});
        }
    }
    account::ProxyChainBuild lastBuild() const override { return account::ProxyChainBuild::notActive; }
};

// Fails the first `failures` reads with a file-system error, optionally deleting the file on the first one.
class FlakyReader final : public account::EncryptedProfileIo {
public:
    int failures = 0;
    bool deleteOnFailure = false;
    bool decryptFails = false;
    int reads = 0;
    Task<QString> readAsString(const QString &path) override
    {
        // Counted before anything can fail, so `reads` is the number of attempts and not of
        // successes.
        ++reads;
        // Checked ahead of `failures`, and uses none of them up: a decryption failure repeats on
        // every attempt.
        if (decryptFails) {
            throw FormatException(decryptFailedMessage());
        }
        if (failures > 0) {
            --failures;
            // The file is removed before the error is thrown, so it is already gone when the
            // pipeline gets to its retry.
            if (deleteOnFailure) {
                QFile::remove(path);
            }
            throw account::ProfileFileException(QStringLiteral("locked"), 32);
        }
        QFile file(path);
        // Expects the file to exist. A pipeline that called the reader for a vanished file without
        // a pending failure would fail the test here.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        co_return QString::fromUtf8(file.readAll());
    }
};

// Lists the keys in the order the map iterates them. The order test depends on Json keeping
// insertion order rather than sorting by name.
QStringList keysOf(const Json &map)
{
    QStringList keys;
    for (const auto &[key, value] : map.items()) {
        (void)value;
        keys << QString::fromStdString(key);
    }
    return keys;
}

// Holds what was logged since the last clear. Tests that look for a missing line, or count lines,
// clear the capture first.
QString logText()
{
    return test::capturedQtMessages().join(u'\n');
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Maps an id to a file in the temporary folder, so profile "p1" is the p1.yaml that
        // writeProfile fills.
        hooks.profilePath = [this](const QString &id) -> std::expected<QString, QString> {
            return dir.filePath(id + QStringLiteral(".yaml"));
        };
        // Both shared path hooks echo their argument behind a fixed prefix. An expected path
        // therefore shows exactly which text the pipeline asked with: a provider's URL or a name
        // made up from its key.
        hooks.sharedProxyProviderPath = [](const QString &url) { return QStringLiteral("/shared/proxies/") + url; };
        hooks.sharedRuleProviderPath = [](const QString &url) { return QStringLiteral("/shared/rules/") + url; };
        // Counts its calls, because a test checks not only the answer but also that no probe runs
        // while the IPv6 setting is off.
        hooks.hasUsableIpv6 = [this]() -> Task<bool> {
            ++probes;
            co_return ipv6Usable;
        };
        hooks.selectedNodeLine = [this]() -> Task<std::optional<NodeLine>> { co_return nodeLine; };
        parts.inboundCredentials = []() -> Task<account::InboundCredentials> {
            co_return account::InboundCredentials{QStringLiteral("u"), QStringLiteral("p")};
        };
        // An issue is kept as "name=detail", for example "profile_invalid_content=html". One
        // without a detail ends in "=".
        hooks.reportIssue = [this](const QString &issue, const std::optional<QString> &detail) {
            issues << issue + u'=' + detail.value_or(QString());
        };
        // The parts share these objects with the fixture, so a test can change a fake after SetUp,
        // even between two runs, and the next pipeline sees it.
        parts.boardConfig = board;
        parts.apiFallback = fallback;
        parts.chainStore = chainStore;
        parts.chainInjector = chainInjector;

        models::Profile profile;
        profile.id = QStringLiteral("p1");
        profile.label = QStringLiteral("Work");
        profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK 01"));
        config.profiles = {profile};
        config.currentProfileId = profile.id;
        test::clearCapturedQtMessages();
    }

    // Refers into config.profiles, so changes apply to the next run. Replacing the list would
    // leave a reference taken earlier dangling.
    models::Profile &profile() { return config.profiles.front(); }

    // Opening for writing alone truncates the file, so each call replaces the whole profile and
    // nothing of an earlier text remains.
    void writeProfile(const QByteArray &yaml)
    {
        QFile file(dir.filePath(QStringLiteral("p1.yaml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(yaml);
    }

    Json run(const QByteArray &yaml)
    {
        writeProfile(yaml);
        return run();
    }

    // Runs on whatever file is already there. A test uses it to change a setting and run the same
    // profile again, or to keep a profile that it wrote itself.
    Json run()
    {
        ClashSetupPipeline pipeline(withParts());
        return test::await(pipeline.patchRawConfig(config, settings), &clock);
    }

    test::VirtualClock clock;
    QTemporaryDir dir;
    SetupPipelineHooks hooks;
    account::PipelineParts parts;
    // The pipeline over the hooks with the account platform's parts.
    SetupPipelineHooks withParts() const
    {
        // Works on a copy, so installing the parts leaves the fixture's hooks as they were. It is
        // called for each pipeline, which is why a reader put into `parts` in the middle of a test
        // takes effect.
        SetupPipelineHooks all = hooks;
        account::installPipelineParts(all, parts);
        return all;
    }
    std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
    std::shared_ptr<FakeFallbackInjector> fallback = std::make_shared<FakeFallbackInjector>();
    std::shared_ptr<FakeChainStore> chainStore = std::make_shared<FakeChainStore>();
    std::shared_ptr<FakeChainInjector> chainInjector = std::make_shared<FakeChainInjector>();
    models::Config config;
    models::ClashConfig settings;
    bool ipv6Usable = false;
    int probes = 0;
    std::optional<NodeLine> nodeLine;
    QStringList issues;
};

// The base profile for most tests. Its port 1 and mode "global" are there to be overwritten by
// settings. One node has its own ip-version and the other has none, and `rules` stands before
// `mode`, so its move to the end is visible. The texts tests append are further top-level keys.
const QByteArray kProfile = R"(
mixed-port: 1
global-client-fingerprint: chrome
proxies:
  - {name: HK 01, type: ss, server: hk.example.com, port: 443}
  - {name: JP 01, type: ss, server: jp.example.com, port: 443, ip-version: ipv6}
proxy-groups:
  - {name: Proxy, type: select, proxies: [HK 01, JP 01]}
rules:
  - MATCH,Proxy
mode: global
)";

// The profile file exists here. An empty result comes from there being no current profile, and not
// even the settings' keys are added.
TEST_F(Pipeline, WithoutProfileTheConfigurationIsEmpty)
{
    config.currentProfileId.reset();
    EXPECT_EQ(run(kProfile), Json::object());
}

// Keys the profile already has keep their place and only change value, as mixed-port and mode do.
// New keys follow in the order of the steps. `rules` is the exception: it is taken out of its
// place before `mode` and put back last.
TEST_F(Pipeline, StepsAddTheirKeysInOrderAndRulesComeLast)
{
    const Json map = run(kProfile);
    EXPECT_EQ(keysOf(map), QStringList({"mixed-port",
                                        "global-client-fingerprint",
                                        "proxies",
                                        "proxy-groups",
                                        "mode",
                                        "external-controller",
                                        "external-ui",
                                        "interface-name",
                                        "external-ui-url",
                                        "auto-detect-interface",
                                        "tcp-concurrent",
                                        "unified-delay",
                                        "ipv6",
                                        "log-level",
                                        "keep-alive-interval",
                                        "port",
                                        "socks-port",
                                        "redir-port",
                                        "tproxy-port",
                                        "find-process-mode",
                                        "allow-lan",
                                        "tun",
                                        "geodata-loader",
                                        "sniffer",
                                        "profile",
                                        "geox-url",
                                        "hosts",
                                        "dns",
                                        "rules"}));
    EXPECT_EQ(map["global-client-fingerprint"], "chrome");
    // The profile says 1 and "global"; the settings' defaults, 7890 and "rule", replace them.
    EXPECT_EQ(map["mixed-port"], 7890);
    EXPECT_EQ(map["mode"], "rule");
    EXPECT_EQ(map["external-controller"], "");
    EXPECT_EQ(map["auto-detect-interface"], true);
    EXPECT_EQ(map["find-process-mode"], "strict");
    EXPECT_EQ(map["geodata-loader"], "memconservative");
    EXPECT_EQ(map["profile"], Json::parse(R"({"store-selected": false})"));
    EXPECT_EQ(map["rules"], Json::parse(R"(["MATCH,Proxy"])"));
}

TEST_F(Pipeline, SetupParamsAndCoreStateCarryTheProfileAndSettings)
{
    writeProfile(kProfile);
    // The setting is on while the fixture's probe answers no, so the intent and the written value
    // must come out different.
    settings.ipv6 = true;
    config.appSetting.testUrl = QStringLiteral("https://probe.test/204");
    config.appSetting.onlyStatisticsProxy = true;
    ClashSetupPipeline pipeline(withParts());
    const models::SetupParams params = test::await(pipeline.getSetupParams(config, settings), &clock);
    EXPECT_EQ(params.selectedMap, profile().selectedMap);
    EXPECT_EQ(params.testUrl, QStringLiteral("https://probe.test/204"));
    // The intent, not what the probe found.
    EXPECT_TRUE(params.ipv6Intent);
    EXPECT_EQ(params.config["ipv6"], false);
    // The core state is read from the application's configuration alone; the profile file plays no
    // part in this call.
    const models::CoreState state = pipeline.getCoreState(config);
    EXPECT_EQ(state.currentProfileName, QStringLiteral("Work"));
    EXPECT_TRUE(state.onlyStatisticsProxy);
    EXPECT_EQ(state.bypassDomain, config.networkProps.bypassDomain);
}

TEST_F(Pipeline, ProfileFilesThatGiveNoMapping)
{
    // Without content the case writes no file, and without an issue it expects that none is
    // reported.
    struct Case {
        const char *name;
        std::optional<QByteArray> content;
        const char *log;
        const char *issue;
    };
    // A missing or blank file is only logged. Text that holds something other than a mapping is
    // also reported, together with a class, so that a login page can be told from a base64 node
    // list. The result is an empty map in each case.
    const Case cases[] = {
        {"missing", std::nullopt, "[getProfileConfig] profile file missing: ", nullptr},
        {"blank", QByteArray(" \n\t\n"), "[getProfileConfig] profile yaml is empty: ", nullptr},
        {"list", QByteArray("- a\n- b\n"), "type=array, class=text", "profile_invalid_content=text"},
        {"html", QByteArray("<html><body>login</body></html>"), "class=html", "profile_invalid_content=html"},
        {"base64", QByteArray("dm1lc3M6Ly9hYmNkZWY="), "class=base64", "profile_invalid_content=base64"},
    };
    for (const auto &c : cases) {
        // Removes the previous case's file, so that a case without content really meets a missing
        // one.
        QFile::remove(dir.filePath(QStringLiteral("p1.yaml")));
        if (c.content) {
            writeProfile(*c.content);
        }
        issues.clear();
        test::clearCapturedQtMessages();
        ClashSetupPipeline pipeline(withParts());
        EXPECT_EQ(test::await(pipeline.getProfileConfig(QStringLiteral("p1")), &clock), Json::object()) << c.name;
        EXPECT_THAT(logText().toStdString(), HasSubstr(c.log)) << c.name;
        EXPECT_EQ(issues, c.issue ? QStringList{QString::fromLatin1(c.issue)} : QStringList()) << c.name;
    }
}

TEST_F(Pipeline, ProfileErrorsThatReachTheCaller)
{
    // An unclosed list is a syntax error. Unlike text that parses to the wrong shape, it is thrown
    // to the caller and does not become an empty map.
    writeProfile("proxies: [unclosed\n");
    EXPECT_THROW(run(), FormatException);
    // A key a step reaches into that holds the wrong kind of value.
    for (const char *bad : {"tun: 5", "sniffer: [1]", "profile: x", "proxy-providers: [1]", "rule-providers: 2",
                            "hosts: [a]", "dns: on", "rules: {a: 1}"}) {
        // Each bad key stands in an otherwise minimal profile, so the exception can only come from
        // that key. A step must not silently replace a value of the wrong kind.
        writeProfile(QByteArray(bad) + "\nproxies: []\n");
        EXPECT_THROW(run(), FormatException) << bad;
    }
    auto reader = std::make_shared<FlakyReader>();
    reader->decryptFails = true;
    parts.profileIo = reader;
    writeProfile(kProfile);
    try {
        run();
        ADD_FAILURE() << "decryption failure not passed on";
    } catch (const FormatException &e) {
        EXPECT_EQ(e.message(), account::EncryptedProfileIo::decryptFailedMessage());
    }
    // One read only: a decryption failure is passed on at once, since the retry is meant for
    // file-system errors.
    EXPECT_EQ(reader->reads, 1);
}

// A profile stored before the caps existed is refused whole before any step runs: its megabyte text behind a
// thousand aliases would otherwise become a running configuration of a gigabyte.
TEST_F(Pipeline, AProfileOverTheCapsIsRefusedBeforeAnyStep)
{
    // The text is 1 MiB. l1 repeats it 10 times, l2 repeats l1 10 times and l3 repeats l2 10
    // times, so l3 alone stands for 1000 copies, close to a gigabyte, while the file itself stays
    // little over a megabyte.
    QByteArray yaml = kProfile + "big: &big \"" + QByteArray(1 << 20, 'z') + "\"\n";
    yaml += "l1: &l1 [" + QByteArrayList(10, "*big").join(", ") + "]\n";
    yaml += "l2: &l2 [" + QByteArrayList(10, "*l1").join(", ") + "]\n";
    yaml += "l3: [" + QByteArrayList(10, "*l2").join(", ") + "]\n";
    writeProfile(yaml);
    EXPECT_THROW(run(), ProfileTooLargeException);
}

TEST_F(Pipeline, AFailedReadIsRetriedOnceAfter150ms)
{
    writeProfile(kProfile);
    auto reader = std::make_shared<FlakyReader>();
    reader->failures = 1;
    parts.profileIo = reader;
    ClashSetupPipeline pipeline(withParts());
    bool done = false;
    Json result;
    // A named lambda: the coroutine refers to it while it is suspended.
    const auto body = [&]() -> Task<void> {
        result = co_await pipeline.getProfileConfig(QStringLiteral("p1"));
        done = true;
    };
    // The task is started by hand and not through await, because the test has to stop the virtual
    // clock between the failed read and the retry.
    Task<void> task = body();
    // Lets the first read fail and the pipeline arrive at its delay before the clock moves. Time
    // advanced earlier would not count towards the delay.
    test::drainEvents();
    // At 149 ms the retry is still due; the next millisecond completes the 150 and lets the second
    // read happen.
    clock.advance(149ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    test::drainEvents();
    EXPECT_EQ(reader->reads, 2);
    // The text converts on a worker thread; its answer comes back through the event loop.
    for (QDeadlineTimer limit(30s); !done && !limit.hasExpired();) {
        // The virtual clock does not drive the worker, so this part waits in real time, in short
        // sleeps and for 30 seconds at most.
        test::drainEvents();
        QThread::msleep(1);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(result["proxies"].size(), 2u);
    EXPECT_THAT(logText().toStdString(), HasSubstr("[getProfileConfig] read failed once (32), retrying"));

    // Two failures in a row reach the caller; a file gone by the retry gives an empty map.
    reader->failures = 2;
    EXPECT_THROW(test::await(pipeline.getProfileConfig(QStringLiteral("p1")), &clock), account::ProfileFileException);
    reader->failures = 1;
    // The first read deletes the file and fails. The pipeline must notice that before reading
    // again, otherwise the reader's own check that the file opens would fail.
    reader->deleteOnFailure = true;
    EXPECT_EQ(test::await(pipeline.getProfileConfig(QStringLiteral("p1")), &clock), Json::object());
    EXPECT_THAT(logText().toStdString(), HasSubstr("[getProfileConfig] profile file vanished: "));
}

// The three checks cover the merge order. port is written in the node and beats both anchors, host
// is in both and comes from the first, and extra exists only in the second and is still taken
// over.
TEST_F(Pipeline, MergeKeysInTheProfileKeepExplicitValues)
{
    const Json map = run(R"(
a: &a {port: 1, host: first}
b: &b {port: 2, host: second, extra: x}
proxies:
  - {name: n, type: ss, <<: [*a, *b], port: 8388}
)");
    const Json &node = map["proxies"][0];
    EXPECT_EQ(node["port"], 8388);
    EXPECT_EQ(node["host"], "first");
    EXPECT_EQ(node["extra"], "x");
}

TEST_F(Pipeline, Ipv6FollowsTheSettingAndTheProbe)
{
    struct Case {
        bool setting;
        bool usable;
        bool expected;
        int probes;
    };
    // The profile turns DNS IPv6 off by itself, so a true in the DNS block can only have been
    // written by the pipeline.
    const QByteArray profileDns = QByteArray(kProfile) + "dns: {enable: true, ipv6: false}\n";
    // With the setting off the probe is never asked, even though it would say yes. With the
    // setting on it is asked once and decides the result.
    for (const Case c : {Case{false, true, false, 0}, Case{true, false, false, 1}, Case{true, true, true, 1}}) {
        settings.ipv6 = c.setting;
        ipv6Usable = c.usable;
        probes = 0;
        test::clearCapturedQtMessages();
        const Json map = run(profileDns);
        EXPECT_EQ(map["ipv6"], c.expected);
        EXPECT_EQ(map["dns"]["ipv6"], c.expected) << "the DNS block keeps its own value unless IPv6 is usable";
        EXPECT_EQ(probes, c.probes);
        // The log line belongs to one combination: the user wants IPv6 and the network has none.
        // With the setting off there is nothing to explain.
        EXPECT_EQ(logText().contains(u"[ipv6] 底层网络无可用 IPv6"), c.setting && !c.usable);
    }
}

TEST_F(Pipeline, SettingsScalars)
{
    struct Case {
        models::LogLevel level;
        const char *written;
    };
    // debug and the application's own level are both written as "info"; warning and silent keep
    // their names.
    for (const Case c : {Case{models::LogLevel::debug, "info"}, Case{models::LogLevel::app, "info"},
                         Case{models::LogLevel::warning, "warning"}, Case{models::LogLevel::silent, "silent"}}) {
        settings.logLevel = c.level;
        EXPECT_EQ(run(kProfile)["log-level"], c.written);
    }
    settings.mixedPort = 7777;
    settings.socksPort = 7778;
    settings.mode = models::Mode::direct;
    settings.allowLan = true;
    settings.keepAliveInterval = 15;
    settings.externalController = models::ExternalControllerStatus::open;
    settings.globalUa = QStringLiteral("ua/1");
    // The profile brings its own global-ua to show which side wins: the setting replaces it here,
    // and once the setting is cleared the same file's "own" comes through.
    const Json map = run(QByteArray(kProfile) + "global-ua: own\n");
    EXPECT_EQ(map["mixed-port"], 7777);
    EXPECT_EQ(map["socks-port"], 7778);
    EXPECT_EQ(map["mode"], "direct");
    EXPECT_EQ(map["allow-lan"], true);
    EXPECT_EQ(map["keep-alive-interval"], 15);
    // Even when opened, the external controller listens on the loopback address only.
    EXPECT_EQ(map["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(map["global-ua"], "ua/1");
    settings.globalUa.reset();
    EXPECT_EQ(run()["global-ua"], "own");
}

TEST_F(Pipeline, TunTakesTheEffectiveSettingsAndKeepsOtherKeys)
{
    settings.tun.enable = true;
    // The address set here does not appear in the result, where route-address is an empty list.
    // What gets written are the effective tun settings, not the stored ones as they stand.
    settings.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
    // The profile's enable and mtu are overwritten by the settings, while strict-route, which the
    // settings do not write, survives.
    const Json tun = run(QByteArray(kProfile) + "tun: {enable: false, strict-route: true, mtu: 1}\n")["tun"];
    EXPECT_EQ(tun, Json::parse(R"({"enable": true, "strict-route": true, "mtu": 9000, "device": "Talmir",
        "dns-hijack": ["any:53"], "stack": "mixed", "route-address": [], "auto-route": true})"));
}

TEST_F(Pipeline, Sniffer)
{
    // A profile without a sniffer block gets the settings' complete one, with the ports written as
    // text.
    const Json defaults = run(kProfile)["sniffer"];
    EXPECT_EQ(defaults, Json::parse(R"({"enable": true,
        "sniff": {"HTTP": {"ports": ["80", "8080"]}, "TLS": {"ports": ["443", "8443"]}, "QUIC": {"ports": ["443"]}},
        "skip-domain": ["+.push.apple.com", "Mijia Cloud"]})"));
    // The profile's block is used in place of the settings' one, so no skip-domain appears. Its
    // number 443 becomes text, an entry that is no mapping (X) passes unchanged, and enable
    // follows the setting rather than the profile's false.
    const Json own = run(QByteArray(kProfile) +
                         "sniffer: {enable: false, sniff: {TLS: {ports: [443, '8000-9000']}, X: 1}}\n")["sniffer"];
    EXPECT_EQ(own, Json::parse(R"({"enable": true, "sniff": {"TLS": {"ports": ["443", "8000-9000"]}, "X": 1}})"));
    // Switched off, the block shrinks to the enable key. The profile's protocols are dropped
    // although the same file is read again.
    settings.snifferEnable = false;
    EXPECT_EQ(run()["sniffer"], Json::parse(R"({"enable": false})"));
}

TEST_F(Pipeline, ProvidersShareTheirDownloadedFiles)
{
    // A provider with a URL gets a path made from that URL, so two profiles with the same address
    // share one file. One without falls back to "provider:" and its key, as for local and nourl.
    const Json map = run(QByteArray(kProfile) + R"(
proxy-providers:
  web: {type: http, url: "https://sub.test/a", path: ./own.yaml}
  local: {type: file, path: ./local.yaml}
rule-providers:
  ads: {type: http, url: "https://rules.test/ads", behavior: domain}
  nourl: {type: http}
profile: {store-selected: true, other: 1}
)");
    EXPECT_EQ(map["proxy-providers"]["web"]["path"], "/shared/proxies/https://sub.test/a");
    EXPECT_EQ(map["proxy-providers"]["local"]["path"], "/shared/proxies/provider:local");
    EXPECT_EQ(map["rule-providers"]["ads"]["path"], "/shared/rules/https://rules.test/ads");
    EXPECT_EQ(map["rule-providers"]["nourl"]["path"], "/shared/rules/provider:nourl");
    // store-selected is forced to false whatever the profile says; the block's other keys are
    // kept.
    EXPECT_EQ(map["profile"], Json::parse(R"({"store-selected": false, "other": 1})"));
}

// A hostile subscription: every key that would open the core to others, and provider files anywhere on disk.
TEST_F(Pipeline, ClientOnlyKeysOfAProfileNeverReachTheCore)
{
    // Besides keys that open listeners or the controller, the text holds blocks that are only
    // partly refused: ntp, tls and dns. Those have to lose single keys and keep the rest.
    const QByteArray hostile = QByteArray(kProfile) + R"(
external-controller: 0.0.0.0:9090
external-controller-tls: 0.0.0.0:9443
external-controller-unix: /tmp/core.sock
external-controller-pipe: \\.\pipe\core
external-controller-cors: {allow-origins: ["*"], allow-private-network: true}
external-doh-server: /dns-query
external-ui: /
external-ui-url: https://ui.attacker.test/ui.zip
external-ui-name: x
secret: known
listeners:
  - {name: open, type: mixed, port: 17890, listen: 0.0.0.0}
tunnels:
  - tcp,0.0.0.0:2222,127.0.0.1:22,DIRECT
tuic-server: {enable: true, listen: 0.0.0.0:10443}
ss-config: ss://aes-128-gcm:x@:23456
vmess-config: vmess://x
inbound-tfo: true
bind-address: "*"
authentication: ["user:pass"]
skip-auth-prefixes: [0.0.0.0/0]
lan-allowed-ips: [0.0.0.0/0]
lan-disallowed-ips: []
routing-mark: 6666
ntp: {enable: true, write-to-system: true, server: ntp.attacker.test}
iptables: {enable: true}
tls: {certificate: /etc/shadow, private-key: /root/.ssh/id_ed25519, ech-key: /etc/ech, client-auth-cert: /etc/ca,
      custom-certifactes: [/etc/ssl/extra.pem]}
dns: {enable: true, listen: 0.0.0.0:53, nameserver: [own]}
)";
    // A copy of the joined hooks, so that one step can be replaced for this test after the parts
    // were installed.
    auto all = withParts();
    // The client's own listener, added after the profile is read, stays.
    all.injectApiFallback = [](Json &map, std::optional<QString>) -> Task<void> {
        map["listeners"] = Json::array({Json{{"name", "client-inbound"}, {"listen", "127.0.0.1"}}});
        co_return;
    };
    writeProfile(hostile);
    ClashSetupPipeline pipeline(all);
    const Json map = test::await(pipeline.patchRawConfig(config, settings), &clock);

    // These keys must be absent altogether, not merely reset, since no later step writes a value
    // of the client's own for them.
    for (const char *key :
         {"external-controller-tls", "external-controller-unix", "external-controller-pipe", "external-controller-cors",
          "external-doh-server", "external-ui-name", "secret", "tunnels", "tuic-server", "ss-config", "vmess-config",
          "inbound-tfo", "bind-address", "authentication", "skip-auth-prefixes", "lan-allowed-ips",
          "lan-disallowed-ips", "routing-mark", "iptables"}) {
        EXPECT_FALSE(map.contains(key)) << key;
    }
    // The core may run as root: it keeps its clock to itself and reads no certificate or key a profile names.
    EXPECT_EQ(map.value("ntp", Json()), Json::parse(R"({"enable": true, "server": "ntp.attacker.test"})"));
    // Only the additional certificates remain. Every other key in this block is dropped, and the
    // log names a dropped key with its full path, such as "tls.private-key".
    EXPECT_EQ(map.value("tls", Json()), Json::parse(R"({"custom-certifactes": ["/etc/ssl/extra.pem"]})"));
    EXPECT_THAT(logText().toStdString(), HasSubstr("ntp.write-to-system"));
    EXPECT_THAT(logText().toStdString(), HasSubstr("tls.private-key"));
    EXPECT_EQ(map["external-controller"], "");
    EXPECT_EQ(map["external-ui"], "");
    EXPECT_EQ(map["external-ui-url"], "");
    EXPECT_EQ(map["listeners"], Json::parse(R"([{"name": "client-inbound", "listen": "127.0.0.1"}])"));
    // The profile's resolvers stay; where they listen is the user's setting.
    EXPECT_EQ(map["dns"]["nameserver"], Json::parse(R"(["own"])"));
    EXPECT_EQ(map["dns"]["listen"], settings.dns.listen.toStdString());
    EXPECT_THAT(logText().toStdString(), HasSubstr("external-controller-tls"));

    // The running configuration's last step keeps the controller private as well.
    const Json final = MihomoConfigBuilder::build(map, 4242, QStringLiteral("s3cret"), true, true);
    // The port and the secret are the arguments given to build. They replace whatever the map
    // held, so the running core gets a loopback address and a secret of the client's.
    EXPECT_EQ(final["external-controller"], "127.0.0.1:4242");
    EXPECT_EQ(final["secret"], "s3cret");
    EXPECT_FALSE(final.contains("external-controller-tls"));
}

TEST_F(Pipeline, EveryProviderFileIsForcedIntoTheProvidersFolder)
{
    // The entries vary the spelling of the type (HTTP, Http), leave out the URL or the type, and
    // name absolute and climbing paths. The path must be replaced in each of them: a check for the
    // exact text "http" would miss several.
    const Json map = run(QByteArray(kProfile) + R"(
proxy-providers:
  upper: {type: HTTP, url: "https://sub.test/u", path: ../../../.bashrc}
  mixed: {type: Http, url: "https://sub.test/m", path: /etc/cron.d/x}
  nourl: {type: http, path: /etc/cron.d/y}
  file: {type: file, path: /root/.ssh/authorized_keys}
  inline: {type: inline, path: /etc/passwd, payload: []}
  untyped: {path: ../x}
rule-providers:
  upper: {type: HTTP, url: "https://rules.test/u", behavior: domain, path: ../../../.profile}
  file: {type: file, behavior: domain, path: /etc/sudoers.d/x}
  nourl: {type: http, behavior: domain, path: /root/.ssh/authorized_keys}
)");
    const std::map<std::string, std::string> proxyPaths = {
        {"upper", "/shared/proxies/https://sub.test/u"}, {"mixed", "/shared/proxies/https://sub.test/m"},
        {"nourl", "/shared/proxies/provider:nourl"},     {"file", "/shared/proxies/provider:file"},
        {"inline", "/shared/proxies/provider:inline"},   {"untyped", "/shared/proxies/provider:untyped"}};
    for (const auto &[name, path] : proxyPaths) {
        EXPECT_EQ(map["proxy-providers"][name]["path"], path) << name;
    }
    const std::map<std::string, std::string> rulePaths = {{"upper", "/shared/rules/https://rules.test/u"},
                                                          {"file", "/shared/rules/provider:file"},
                                                          {"nourl", "/shared/rules/provider:nourl"}};
    for (const auto &[name, path] : rulePaths) {
        EXPECT_EQ(map["rule-providers"][name]["path"], path) << name;
    }
}

// A subscription of the usual shape loses nothing it needs on the way to the core.
TEST_F(Pipeline, ARealShapedProfileKeepsEveryKeyItNeeds)
{
    // The counterpart of the refusing tests: ordinary keys, among them some that no step handles,
    // must pass. A filter made too strict shows up here.
    const Json map = run(R"(
mixed-port: 7890
allow-lan: false
mode: rule
log-level: info
global-client-fingerprint: chrome
geodata-mode: true
geo-auto-update: false
geosite-matcher: succinct
keep-alive-idle: 600
global-ua: clash.meta
p: &p {type: http, interval: 3600, health-check: {enable: true, url: "https://cp.test/generate_204", interval: 300}}
proxies:
  - {name: HK 01, type: ss, server: hk.example.com, port: 443, cipher: aes-128-gcm, password: x}
proxy-providers:
  extra: {<<: *p, url: "https://sub.test/extra"}
proxy-groups:
  - {name: Proxy, type: select, proxies: [HK 01], use: [extra]}
rule-providers:
  ads: {type: http, behavior: domain, url: "https://rules.test/ads", interval: 86400}
sub-rules:
  web: ["MATCH,Proxy"]
hosts:
  router.lan: 192.168.1.1
sniffer: {enable: true, sniff: {TLS: {ports: [443]}}}
tun: {strict-route: true}
profile: {store-fake-ip: true}
geox-url: {geoip: "https://geo.test/geoip.dat"}
dns: {enable: true, enhanced-mode: fake-ip, nameserver: ["https://doh.test/dns-query"]}
ntp: {enable: true, server: time.apple.com, port: 123, interval: 30}
tls: {custom-certifactes: ["-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"]}
experimental: {quic-go-disable-gso: true}
rules:
  - RULE-SET,ads,REJECT
  - SUB-RULE,(NETWORK,tcp),web
  - MATCH,Proxy
)");
    EXPECT_EQ(map["global-client-fingerprint"], "chrome");
    EXPECT_EQ(map["geodata-mode"], true);
    EXPECT_EQ(map["geosite-matcher"], "succinct");
    EXPECT_EQ(map["keep-alive-idle"], 600);
    EXPECT_EQ(map["global-ua"], "clash.meta");
    EXPECT_EQ(map["proxies"][0]["name"], "HK 01");
    EXPECT_EQ(map["proxy-providers"]["extra"]["url"], "https://sub.test/extra");
    // The interval stands only in the anchor p, so 3600 here proves that the merge was resolved
    // before the anchor's own key was dropped.
    EXPECT_EQ(map["proxy-providers"]["extra"]["interval"], 3600);
    EXPECT_EQ(map["proxy-groups"][0]["use"], Json::parse(R"(["extra"])"));
    EXPECT_EQ(map["rule-providers"]["ads"]["url"], "https://rules.test/ads");
    EXPECT_EQ(map["sub-rules"], Json::parse(R"({"web": ["MATCH,Proxy"]})"));
    EXPECT_EQ(map["hosts"]["router.lan"], "192.168.1.1");
    // The one value here that changes form: the port number becomes text, as in the sniffer test.
    EXPECT_EQ(map["sniffer"]["sniff"]["TLS"]["ports"], Json::parse(R"(["443"])"));
    EXPECT_EQ(map["tun"]["strict-route"], true);
    EXPECT_EQ(map["profile"]["store-fake-ip"], true);
    EXPECT_EQ(map["geox-url"]["geoip"], "https://geo.test/geoip.dat");
    EXPECT_EQ(map["dns"]["nameserver"], Json::parse(R"(["https://doh.test/dns-query"])"));
    EXPECT_EQ(map["rules"], Json::parse(R"(["RULE-SET,ads,REJECT", "SUB-RULE,(NETWORK,tcp),web", "MATCH,Proxy"])"));
    // The block passes whole because it does not ask to write the system clock.
    EXPECT_EQ(map.value("ntp", Json()),
              Json::parse(R"({"enable": true, "server": "time.apple.com", "port": 123, "interval": 30})"));
    EXPECT_EQ(
        map.value("tls", Json()),
        Json::parse(R"({"custom-certifactes": ["-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"]})"));
    EXPECT_EQ(map.value("experimental", Json()), Json::parse(R"({"quic-go-disable-gso": true})"));
    // The anchor holder is no key of the core's; its contents arrived through the merge.
    EXPECT_FALSE(map.contains("p"));
}

TEST_F(Pipeline, GeodataUrlsProfileOverRemoteOverSettings)
{
    // The two remote addresses test different ranks: mmdb is missing from the profile, while geoip
    // is given by both sides.
    board->geox.insert(QStringLiteral("mmdb"), QStringLiteral("https://remote/mmdb"));
    board->geox.insert(QStringLiteral("geoip"), QStringLiteral("https://remote/geoip"));
    // A blank remote value must count as none, so that it does not hide the default.
    board->geox.insert(QStringLiteral("asn"), QStringLiteral("  "));
    const Json geox =
        run(QByteArray(kProfile) + "geox-url: {geoip: 'https://own/geoip', geosite: '', asn: 5}\n")["geox-url"];
    // mmdb comes from the remote side, because the profile is silent. geoip is in both, and the
    // profile wins.
    EXPECT_EQ(geox["mmdb"], "https://remote/mmdb");
    EXPECT_EQ(geox["geoip"], "https://own/geoip");
    // Both earlier sources fail for asn: the profile holds a number instead of text and the remote
    // value is blank. The settings' default is what remains.
    EXPECT_EQ(geox["asn"], models::GeoXUrl::defaultAsn().toStdString());
    EXPECT_EQ(geox["geosite"], models::GeoXUrl::defaultGeosite().toStdString());
}

TEST_F(Pipeline, HostsFollowTheSplitRule)
{
    settings.hosts.insert(QStringLiteral("two.test"), QStringLiteral("1.1.1.1, 2.2.2.2"));
    settings.hosts.insert(QStringLiteral("one.test"), QStringLiteral("1.1.1.1"));
    // Separators with nothing behind them add no addresses. One part is left, so the original text
    // is written, semicolons included.
    settings.hosts.insert(QStringLiteral("semi.test"), QStringLiteral("1.1.1.1;;"));
    settings.hosts.insert(QStringLiteral("own.test"), QStringLiteral("3.3.3.3"));
    const Json hosts = run(QByteArray(kProfile) + "hosts: {own.test: 9.9.9.9, keep.test: 8.8.8.8}\n")["hosts"];
    EXPECT_EQ(hosts, Json::parse(R"({"own.test": "3.3.3.3", "keep.test": "8.8.8.8",
        "two.test": ["1.1.1.1", "2.2.2.2"], "one.test": "1.1.1.1", "semi.test": "1.1.1.1;;"})"));
}

TEST_F(Pipeline, DnsProfileBlockOrSettings)
{
    // An enabled block is the profile's to decide: it passes with its custom key, and no settings
    // are mixed into the keys compared here.
    const QByteArray enabled = QByteArray(kProfile) + "dns: {enable: true, nameserver: [own], custom: 1}\n";
    EXPECT_EQ(run(enabled)["dns"], Json::parse(R"({"enable": true, "nameserver": ["own"], "custom": 1})"));

    settings.dns.nameserverPolicy.insert(QStringLiteral("+.corp.test"), QStringLiteral("10.0.0.1;10.0.0.2"));
    // With DNS off in the profile, the settings are laid over its block. Keys the settings do not
    // know, like custom, stay, and enable becomes true.
    const Json disabled =
        run(QByteArray(kProfile) + "dns: {enable: false, custom: 1, nameserver-policy: {own.test: 1.1.1.1}}\n")["dns"];
    EXPECT_EQ(disabled["custom"], 1);
    EXPECT_EQ(disabled["enable"], true);
    EXPECT_EQ(disabled["enhanced-mode"], "fake-ip");
    EXPECT_EQ(disabled["nameserver"].back(), "system://");
    EXPECT_EQ(disabled["nameserver"].size(), size_t(settings.dns.nameserver.size() + 1));
    EXPECT_EQ(disabled["fake-ip-filter-mode"], "blacklist");
    // The settings' policy replaces the profile's map as a whole, so own.test is gone. The value
    // with a semicolon is split into a list.
    EXPECT_EQ(disabled["nameserver-policy"], Json::parse(R"({"+.corp.test": ["10.0.0.1", "10.0.0.2"]})"));

    // Overriding a profile whose DNS is on: the settings win, without "system://".
    config.overrideDns = true;
    const Json overridden = run(enabled)["dns"];
    EXPECT_EQ(overridden["custom"], 1);
    EXPECT_EQ(overridden["nameserver"], Json(settings.dns.nameserver));
    EXPECT_EQ(overridden["fake-ip-filter-mode"], "blacklist");
}

TEST_F(Pipeline, RuleOrderIsAppThenCustomThenProfile)
{
    profile().overrideData.enable = true;
    // Of these three rules only the first can stay. The second names a target that is neither a
    // node nor a group here, and the third is of a type this platform does not support.
    profile().overrideData.rule.addedRules = {models::Rule::fromLine(QStringLiteral("DOMAIN,a.test,Proxy")),
                                              models::Rule::fromLine(QStringLiteral("DOMAIN,b.test,Gone")),
                                              models::Rule::fromLine(QStringLiteral("UID,1,DIRECT"))};
    // Application rules are held to the same test: DIRECT is built in and passes, while "Removed"
    // does not exist in the profile and is dropped with a log line.
    config.appRoutingRules.insert(QStringLiteral("game.exe"), QStringLiteral("DIRECT"));
    config.appRoutingRules.insert(QStringLiteral("old.exe"), QStringLiteral("Removed"));
    EXPECT_EQ(run(kProfile)["rules"], Json::parse(R"(["PROCESS-NAME,game.exe,DIRECT", "DOMAIN,a.test,Proxy",
        "MATCH,Proxy"])"));
    const std::string log = logText().toStdString();
    EXPECT_THAT(log, HasSubstr("[rules] 自定义规则: 丢掉 \"DOMAIN,b.test,Gone\" —— 目标 \"Gone\" 在当前配置里不存在"
                               "(坏规则会让内核整份配置失败)"));
    EXPECT_THAT(log, HasSubstr("[rules] 自定义规则: 丢掉 \"UID,1,DIRECT\" —— 本平台不支持 UID 规则"));
    EXPECT_THAT(log, HasSubstr("[rules] 按应用分流: 丢掉 \"old.exe\" —— 目标 \"Removed\" 在当前配置里不存在(换过订阅"));
    EXPECT_THAT(log, HasSubstr("[rules] 按应用分流: 前置 1 条"));

    // The override's own list replaces the profile's rules.
    profile().overrideData.rule.type = models::OverrideRuleType::override;
    // The profile's MATCH,Proxy disappears in this mode, but the application's rule still comes
    // first, since it is not part of the override.
    profile().overrideData.rule.overrideRules = {models::Rule::fromLine(QStringLiteral("MATCH,DIRECT"))};
    EXPECT_EQ(run()["rules"], Json::parse(R"(["PROCESS-NAME,game.exe,DIRECT", "MATCH,DIRECT"])"));

    // With a script selected, the override does not apply at all.
    config.scriptProps.scripts = {models::Script{QStringLiteral("s1"), QStringLiteral("S"), QString()}};
    // The override is still enabled in the profile. Selecting a script is enough to bring back the
    // profile's own rules.
    config.scriptProps.currentId = QStringLiteral("s1");
    EXPECT_EQ(run()["rules"], Json::parse(R"(["PROCESS-NAME,game.exe,DIRECT", "MATCH,Proxy"])"));
}

TEST_F(Pipeline, CustomRulesMayNameRuleSetsAndSubRulesOfTheProfile)
{
    profile().overrideData.enable = true;
    // A rule is also checked against the names it refers to. ads exists as a rule provider and r1
    // as a sub-rule, so both stay; "none" is no provider, and that rule is dropped.
    profile().overrideData.rule.addedRules = {models::Rule::fromLine(QStringLiteral("RULE-SET,ads,REJECT")),
                                              models::Rule::fromLine(QStringLiteral("SUB-RULE,(NETWORK,tcp),r1")),
                                              models::Rule::fromLine(QStringLiteral("RULE-SET,none,REJECT"))};
    const Json rules = run(QByteArray(kProfile) +
                           "rule-providers: {ads: {type: file, path: a}}\nsub-rules: {r1: [MATCH,DIRECT]}\n")["rules"];
    EXPECT_EQ(rules, Json::parse(R"(["RULE-SET,ads,REJECT", "SUB-RULE,(NETWORK,tcp),r1", "MATCH,Proxy"])"));
}

TEST_F(Pipeline, NodeLineSkipsTheFallbackNode)
{
    // A line replaces the server of the profile's nodes with its own host. The board also offers a
    // fallback node, so one run has both kinds to tell apart.
    nodeLine = NodeLine{QStringLiteral("Edge"), QStringLiteral("edge.test")};
    board->nodeYaml = QStringLiteral("{name: x, type: ss}");
    const Json map = run(kProfile);
    // The line is applied before the fallback node exists, and the skip keeps it safe should it exist earlier.
    EXPECT_EQ(map["proxies"][0]["server"], "edge.test");
    EXPECT_EQ(map["proxies"][1]["server"], "edge.test");
    EXPECT_EQ(map["proxies"][2]["server"], "9.9.9.9");
    EXPECT_THAT(logText().toStdString(), HasSubstr("[node_line] 线路「Edge」已套用到 2 个节点"));
    const Json withOwnFallback =
        run("proxies:\n  - {name: __vesk_api_fallback__, type: ss, server: 7.7.7.7, port: 1}\n  - {name: a, type: ss, "
            "server: a.test, port: 1}\n");
    EXPECT_EQ(withOwnFallback["proxies"][0]["server"], "7.7.7.7");
    EXPECT_EQ(withOwnFallback["proxies"][1]["server"], "edge.test");
}

TEST_F(Pipeline, ApiFallbackTextFollowsTheRemoteConfigurationState)
{
    struct Case {
        bool accessor;
        bool ready;
        const char *yaml;
        std::optional<QString> given;
    };
    // Without a node text, absent means "not known yet": there is no accessor or it is not ready.
    // A ready board gives an empty text, "known and none". A text that exists is passed on even
    // when the board is not ready.
    const Case cases[] = {
        {false, false, "", std::nullopt},
        {true, false, "", std::nullopt},
        {true, true, "", QString()},
        {false, false, "{name: n}", QStringLiteral("{name: n}")},
    };
    for (const auto &c : cases) {
        board->accessor = c.accessor;
        board->ready = c.ready;
        board->nodeYaml = QString::fromLatin1(c.yaml);
        // Cleared for each case, so that a size of 1 also proves a single call per run.
        fallback->texts.clear();
        const Json map = run(kProfile);
        ASSERT_EQ(fallback->texts.size(), 1u);
        EXPECT_EQ(fallback->texts.front(), c.given);
        EXPECT_EQ(fallback->credentials, (account::InboundCredentials{QStringLiteral("u"), QStringLiteral("p")}));
    }
}

TEST_F(Pipeline, ProxyChainIsInjectedAndItsErrorsSkipped)
{
    // One stored node and both chain ends: with the profile's two nodes that makes four, in the
    // order profile, stored node, chain node.
    chainStore->chain.nodes = Json::parse(R"([{"name": "mine", "type": "socks5", "server": "1.2.3.4", "port": 1}])");
    chainStore->chain.entryName = QStringLiteral("mine");
    chainStore->chain.exitName = QStringLiteral("HK 01");
    const Json map = run(kProfile);
    EXPECT_EQ(map["proxies"].size(), 4u);
    EXPECT_EQ(map["proxies"][3]["name"], "🔗 链式代理");
    // An ip-version on the stored node shows that the injection runs before the step that sets the
    // preference. The node came without that key.
    EXPECT_EQ(map["proxies"][2]["ip-version"], "ipv4-prefer") << "chain nodes pass the later steps too";

    // A failing store costs the chain and nothing else: the run completes with the profile's two
    // nodes and logs the reason.
    chainStore->fail = true;
    const Json skipped = run();
    EXPECT_EQ(skipped["proxies"].size(), 2u);
    EXPECT_THAT(logText().toStdString(),
                HasSubstr("[proxy_chain] 注入跳过: FormatException: proxy_chain.json damaged"));
}

TEST_F(Pipeline, HealthCheckIntervalsAreClamped)
{
    struct Case {
        const char *group;
        Json interval;
    };
    // The limit is 300 seconds, or 600 for a group with lazy: false, and only larger values
    // change. So 900 becomes 300 or 600, while 250 and 450 stay. The text '900' is read as a
    // number and "soon" is left alone. A select group is not touched.
    const Case cases[] = {
        {"{name: a, type: url-test, interval: 900}", 300},
        {"{name: b, type: url-test, interval: 900, lazy: false}", 600},
        {"{name: c, type: fallback, interval: 250}", 250},
        {"{name: d, type: load-balance, interval: soon}", "soon"},
        {"{name: e, type: url-test, interval: 450, lazy: false}", 450},
        {"{name: f, type: url-test, interval: '900'}", 300},
        {"{name: g, type: select, interval: 900}", 900},
    };
    for (const auto &c : cases) {
        test::clearCapturedQtMessages();
        const Json map = run(QByteArray("proxies: []\nproxy-groups:\n  - ") + c.group + "\n");
        EXPECT_EQ(map["proxy-groups"][0]["interval"], c.interval) << c.group;
    }
    // Runs the lazy: false case again by itself to check the log line, which names the group, the
    // old value and the limit chosen.
    run("proxies: []\nproxy-groups:\n  - {name: b, type: url-test, interval: 900, lazy: false}\n");
    EXPECT_THAT(logText().toStdString(),
                HasSubstr("[health-check] 组 \"b\" 的 interval=900 过长(健康检查形同虚设),收敛到 "
                          "600(lazy:false,取保守值避免探测风暴)"));
}

TEST_F(Pipeline, ProvidersGetAHealthCheckAndTheIpv4Preference)
{
    // Three starting points: a provider with no check at all, one with a blank URL and an interval
    // that is too long, and one with complete values of its own.
    const Json map = run(QByteArray(kProfile) + R"(
proxy-providers:
  bare: {type: file, path: a}
  lazy: {type: file, path: b, health-check: {url: ' ', lazy: false, interval: 3600}, override: {ip-version: ipv6}}
  odd: {type: file, path: c, health-check: {enable: false, interval: 120, url: 'https://own/204'}, override: 5}
)");
    const Json &providers = map["proxy-providers"];
    EXPECT_EQ(providers["bare"]["health-check"],
              Json::parse(R"({"enable": true, "url": "https://www.gstatic.com/generate_204", "interval": 300})"));
    EXPECT_EQ(providers["bare"]["override"], Json::parse(R"({"ip-version": "ipv4-prefer"})"));
    // 3600 exceeds the limit, and lazy: false selects 600 rather than 300, by the same rule as for
    // groups.
    EXPECT_EQ(providers["lazy"]["health-check"]["interval"], 600);
    EXPECT_EQ(providers["lazy"]["health-check"]["url"], ClashSetupPipeline::kDefaultHealthCheckUrl);
    // The default preference fills a gap only; the provider's own ipv6 is not replaced.
    EXPECT_EQ(providers["lazy"]["override"]["ip-version"], "ipv6");
    // A check switched off by the profile stays off. Its interval of 120 is under the limit and
    // its URL is not blank, so nothing in it changes.
    EXPECT_EQ(providers["odd"]["health-check"],
              Json::parse(R"({"enable": false, "interval": 120, "url": "https://own/204"})"));
    // An override that is no mapping cannot take an ip-version. It is left as it is, without an
    // error.
    EXPECT_EQ(providers["odd"]["override"], 5);
    const QString log = logText();
    // Only the provider without any check is announced. Filling in a blank URL does not log this
    // line.
    EXPECT_EQ(log.count(u"没配 health-check"), 1);
    EXPECT_TRUE(
        log.contains(u"[health-check] provider \"bare\" 没配 health-check,补默认(否则该 provider 的节点永不自动测速)"));
    EXPECT_EQ(map["proxies"][0]["ip-version"], "ipv4-prefer");
    EXPECT_EQ(map["proxies"][1]["ip-version"], "ipv6");
}

TEST_F(Pipeline, AppliesTheStepsToAFreshMapEachTime)
{
    // Nothing of one run leaks into the next: the file is read again.
    settings.mixedPort = 1111;
    EXPECT_EQ(run(kProfile)["mixed-port"], 1111);
    // The second profile has no nodes, so finding either of the first one's would mean that a map
    // was kept between runs.
    writeProfile("proxies: []\n");
    EXPECT_EQ(run()["proxies"], Json::array());
}

// What the pipeline builds from a real profile passes the core's own check run, and the core it starts serves
// the profile's groups and nodes.
TEST_F(Pipeline, ARealProfileGoesThroughTheCoresCheckRunAndStarts)
{
    writeProfile(kProfile);
    // The port is free, so tests running side by side do not meet on the default one.
    settings.mixedPort = test::StubCore::freePort();
    // The user's mode wins over the profile's.
    settings.mode = models::Mode::direct;
    ClashSetupPipeline pipeline(withParts());
    const models::SetupParams params = test::await(pipeline.getSetupParams(config, settings), &clock);

    // Stands in for the real process killer, so starting the handler cannot end other processes on
    // the machine. It has to be installed before the handler exists.
    platform::RecordingStrayProcessKiller killer;
    platform::StrayProcessKiller::setInstance(&killer);
    QTemporaryDir home;
    test::StubHelper helper;
    NetworkTransitionGate gate;
    CoreHandlerHooks coreHooks;
    // The handler writes its configuration under this temporary folder, where the stub looks for
    // it afterwards.
    coreHooks.homeDir = [&home] { return home.path(); };
    coreHooks.corePath = [] { return test::StubCore::executablePath(); };
    coreHooks.clientConnected = [] { return false; };
    coreHooks.disconnectClient = []() -> Task<void> { co_return; };
    coreHooks.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
    // The helper and the gate are passed as plain pointers, so both are declared before the
    // handler and outlive it.
    coreHooks.helper = &helper;
    coreHooks.steps = std::make_shared<test::RecordingSteps>();
    coreHooks.gate = &gate;
    {
        // The inner block destroys the handler while the killer, helper, gate and home folder
        // still exist.
        ExternalCoreHandler handler(coreHooks);
        // An empty text means that there was no error. It covers the check run of the
        // configuration as well as the start.
        EXPECT_EQ(test::driveLive(handler.setupConfig(params), clock), QString());
        EXPECT_TRUE(handler.isRunning());

        test::StubCore core(home.path());
        // Attaches through the configuration the handler wrote, so the answers below come from the
        // core it started and not from another one on this machine.
        ASSERT_TRUE(core.attachToWrittenConfig());
        const Json proxies = core.get(QStringLiteral("/proxies")).json()["proxies"];
        ASSERT_TRUE(proxies.contains("Proxy")) << proxies.dump();
        // The group lists its members in the profile's order, which shows that they reached the
        // core unchanged.
        EXPECT_EQ(proxies["Proxy"]["all"], Json::array({"HK 01", "JP 01"}));
        EXPECT_TRUE(proxies.contains("HK 01"));
        const Json configs = core.get(QStringLiteral("/configs")).json();
        EXPECT_EQ(configs["mode"], "direct");
        EXPECT_EQ(configs["mixed-port"], settings.mixedPort);
        // The core is stopped before the handler and the temporary folder go away.
        test::driveLive(handler.shutdown(), clock);
    }
    // The killer is a local object, so the static pointer has to be cleared before the test
    // returns.
    platform::StrayProcessKiller::setInstance(nullptr);
}

} // namespace
} // namespace vesk
