/*
 * Covers the holder of the process-wide state: the user agent, access before initialisation, the
 * start-up sequence, and the forwarding to services installed later. Most tests build their own
 * GlobalState and feed it fakes, so they do not disturb each other. The package info sources and
 * AppThemeState belong to the whole process, and the tests for them install and remove their own
 * replacements. initApp is run with a StateBootstrap whose steps are lambdas recording what they
 * were called with.
 */
#include "common/app_theme_state.h"
#include "log/package_info_source.h"
#include "state/global_state.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesk;

namespace {

// std::nullopt means that no user agent is configured, while an empty string is a setting in its
// own right. The two lead to different results in ua().
models::Config configWithUa(std::optional<QString> globalUa)
{
    models::Config config;
    config.patchClashConfig.globalUa = std::move(globalUa);
    return config;
}

// Starts from the default package info and changes just the version, so whole objects can be
// compared for equality.
AppPackageInfo packageWithVersion(const QString &version)
{
    AppPackageInfo info = StateBootstrap::defaultPackageInfo();
    info.version = version;
    return info;
}

} // namespace

TEST(GlobalState, UserAgentPicksOverrideThenSettingThenPackage)
{
    struct Case {
        const char *name;
        std::optional<QString> override_;
        std::optional<QString> globalUa;
        QString version;
        QString expected;
    };
    // Sources are tried in order: override, setting, package. A setting that is present but empty,
    // or empty after filtering, gives plain "Vesk" and does not go on to the package. For example
    // "my\tua\n中文/2" loses the line feed and the two CJK characters and becomes "my\tua/2". The
    // emoji takes two UTF-16 units, and both have to go for "ab" to remain.
    const Case cases[] = {
        {"override wins", QStringLiteral("vesk"), QStringLiteral("custom/1"), "1.2.3", "vesk"},
        {"setting", std::nullopt, QStringLiteral("custom/1"), "1.2.3", "custom/1"},
        {"package", std::nullopt, std::nullopt, "1.2.3", "Vesk/v1.2.3"},
        {"fallback package", std::nullopt, std::nullopt, "0.0.0", "Vesk/v0.0.0"},
        {"CJK and line feed dropped, tab kept", std::nullopt, QString::fromUtf8("my\tua\n中文/2"), "1.2.3", "my\tua/2"},
        {"empty setting", std::nullopt, QString(), "1.2.3", "Vesk"},
        {"only unsafe characters", std::nullopt, QString::fromUtf8("中文\n\x7f"), "1.2.3", "Vesk"},
        {"emoji: both surrogate halves dropped", std::nullopt, QString::fromUtf8("a😀b"), "1.2.3", "ab"},
    };
    for (const Case &c : cases) {
        GlobalState state;
        state.setConfig(configWithUa(c.globalUa));
        state.setPackageInfo(packageWithVersion(c.version));
        state.setUaOverride(c.override_);
        EXPECT_EQ(state.ua(), c.expected) << c.name;
    }
}

TEST(GlobalState, EmptyOverrideClearsIt)
{
    GlobalState state;
    state.setConfig(configWithUa(QStringLiteral("custom/1")));
    state.setPackageInfo(packageWithVersion("1.2.3"));
    state.setUaOverride(QStringLiteral("vesk"));
    // An empty override counts as none, so ua() returns to the configured "custom/1" instead of
    // the plain name. std::nullopt does the same below.
    state.setUaOverride(QString());
    EXPECT_FALSE(state.uaOverride().has_value());
    EXPECT_EQ(state.ua(), "custom/1");
    state.setUaOverride(QStringLiteral("vesk"));
    state.setUaOverride(std::nullopt);
    EXPECT_EQ(state.ua(), "custom/1");
}

TEST(GlobalState, ReadingStateBeforeInitIsAnError)
{
    GlobalState state;
    // These getters throw until their value has been set, so a read that comes too early is
    // noticed instead of yielding a default.
    EXPECT_THROW((void)state.config(), std::logic_error);
    EXPECT_THROW((void)state.appState(), std::logic_error);
    EXPECT_THROW((void)state.packageInfo(), std::logic_error);
    // The user agent is asked for by early HTTP clients too.
    EXPECT_EQ(state.ua(), "Vesk");
}

TEST(GlobalState, LoggingNamesTheProcessPackageOnceItIsSet)
{
    // Only the process's instance speaks for the running package.
    GlobalState separate;
    separate.setPackageInfo(packageWithVersion("9.9.9"));
    // May be empty or hold a package set by an earlier test in the same process, so the check
    // below just rules out the version given to the separate instance.
    const std::optional<AppPackageInfo> before = currentPackageInfo();
    EXPECT_TRUE(!before || before->version != "9.9.9");

    globalState().setPackageInfo(packageWithVersion("2.3.4"));
    EXPECT_EQ(currentPackageInfo(), packageWithVersion("2.3.4"));
    // A second value shows that the package is looked up at each call and not remembered from the
    // first.
    globalState().setPackageInfo(packageWithVersion("2.3.5"));
    EXPECT_EQ(currentPackageInfo(), packageWithVersion("2.3.5"));

    // An installed source wins; removing it falls back to the state holder's.
    setPackageInfoSource([] { return std::optional<AppPackageInfo>(packageWithVersion("7.0.0")); });
    EXPECT_EQ(currentPackageInfo(), packageWithVersion("7.0.0"));
    // An empty function removes the installed source.
    setPackageInfoSource({});
    EXPECT_EQ(currentPackageInfo(), packageWithVersion("2.3.5"));

    // With the default source removed as well there is nobody left to ask, although globalState()
    // still holds 2.3.5.
    setDefaultPackageInfoSource({});
    EXPECT_EQ(currentPackageInfo(), std::nullopt);
}

TEST(GlobalState, SettingTheControllerMarksItReady)
{
    // The methods can be empty because the test compares the pointer alone. The object is declared
    // before state and so outlives it.
    struct Controller : AppControllerInterface {
        void setupClashConfigDebounce() override {}
        void applyProfileInBackground(bool) override {}
    } controller;
    GlobalState state;
    EXPECT_FALSE(state.isControllerReady());
    EXPECT_EQ(state.appController(), nullptr);
    state.setAppController(&controller);
    EXPECT_TRUE(state.isControllerReady());
    EXPECT_EQ(state.appController(), &controller);
}

TEST(GlobalState, InitAppLoadsInOrderAndSkipsTheVersionRecordInServiceMode)
{
    // Runs the same start-up with and without service mode. Everything below is created anew for
    // each pass, so steps holds the calls of one pass.
    for (const bool service : {false, true}) {
        QStringList steps;
        StateBootstrap bootstrap;
        bootstrap.readPackageInfo = [&]() -> Task<AppPackageInfo> {
            steps << "package";
            co_return packageWithVersion("2.0.0");
        };
        bootstrap.recordVersionAndDetectUpgrade = [&](QString version) -> Task<void> {
            // The version recorded here comes from the package step, so "version 2.0.0" also
            // proves that the package was read first.
            steps << "version " + version;
            co_return;
        };
        bootstrap.loadConfig = [&](bool isService) -> Task<models::Config> {
            // arg() formats the bool as a number, hence service=1 and service=0 in the expected
            // lists.
            steps << QStringLiteral("config service=%1").arg(isService);
            co_return configWithUa(QStringLiteral("loaded"));
        };
        bootstrap.loadLocalizations = [&](models::Config config) -> Task<void> {
            // Receives the configuration that was just loaded. The text "loaded" shows that
            // localization runs after loadConfig and with its result.
            steps << "l10n " + config.patchClashConfig.globalUa.value_or(QString());
            co_return;
        };
        GlobalState state;
        state.isService = service;
        state.setBootstrap(bootstrap);
        // The 10 passed in is found again as appState().version below.
        test::await(state.initApp(10));

        // Service mode leaves out the version record and keeps the order of the remaining steps.
        const QStringList expected = service
                                         ? QStringList{"package", "config service=1", "l10n loaded"}
                                         : QStringList{"package", "version 2.0.0", "config service=0", "l10n loaded"};
        EXPECT_EQ(steps, expected);
        EXPECT_FALSE(state.isPre);
        EXPECT_EQ(state.appState().version, 10);
        EXPECT_EQ(state.packageInfo().version, "2.0.0");
        EXPECT_EQ(state.ua(), "loaded");
    }
}

TEST(GlobalState, FailingConfigLoadKeepsTheFallbacks)
{
    StateBootstrap bootstrap;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception then travels through the returned task as it would from a real loader.
    bootstrap.loadConfig = [](bool) -> Task<models::Config> {
        throw std::runtime_error("FormatException: broken");
        co_return models::Config{};
    };
    // The screens need their texts all the same: the catalogs of the fallback configuration are loaded.
    std::optional<models::Config> localizedFor;
    bootstrap.loadLocalizations = [&](models::Config config) -> Task<void> {
        localizedFor = config;
        co_return;
    };
    GlobalState state;
    state.setBootstrap(bootstrap);
    // The failure still reaches the caller of initApp, but only after the fallback state is in
    // place and the texts have been requested.
    EXPECT_THROW(test::await(state.initApp(11)), std::runtime_error);
    EXPECT_EQ(localizedFor, models::Config{});
    EXPECT_FALSE(state.isPre);
    // Reading these does not throw: after a failed load the holder has a default configuration,
    // the default package info and an app state with the version passed in.
    EXPECT_EQ(state.config(), models::Config{});
    EXPECT_EQ(state.packageInfo(), StateBootstrap::defaultPackageInfo());
    EXPECT_EQ(state.appState().version, 11);
    // The app state exists but does not claim to be initialised.
    EXPECT_FALSE(state.appState().isInit);
}

TEST(GlobalState, DynamicColourFailureDoesNotStopStartUp)
{
    // Counts the calls before throwing, so the test can tell a swallowed exception from a palette
    // that was never asked for.
    struct Throwing : platform::DynamicColor {
        int asked = 0;
        std::optional<QList<QColor>> corePalette() override
        {
            ++asked;
            throw std::runtime_error("no palette");
        }
        std::optional<QColor> accentColor() override { return std::nullopt; }
    };
    // The test keeps its own reference, so asked can still be read after the facility has been
    // removed again.
    auto facility = std::make_shared<Throwing>();
    AppThemeState::instance().setDynamicColor(facility);
    GlobalState state;
    test::await(state.initApp(1));
    // Removed before the checks, since AppThemeState is shared by the process and would hand the
    // throwing facility to later tests.
    AppThemeState::instance().setDynamicColor(nullptr);
    EXPECT_EQ(facility->asked, 1);
    EXPECT_EQ(state.config(), models::Config{});
}

TEST(GlobalState, ForwardsWithoutServicesSafely)
{
    GlobalState state;
    state.setConfig({});
    // Without services, queries and messages give a neutral result, false or std::nullopt. Calls
    // that cannot do their work without a service, such as handleStart, throw std::logic_error.
    EXPECT_FALSE(state.isStart());
    state.setStartTime(QDateTime::currentDateTimeUtc()); // dropped without a lifecycle service
    EXPECT_EQ(test::await(state.showMessage(QStringLiteral("hello"))), std::nullopt);
    EXPECT_EQ(test::await(state.showCommonDialog(QUrl(QStringLiteral("qrc:/x.qml")))), std::nullopt);
    EXPECT_THROW(test::await(state.handleStart()), std::logic_error);
    EXPECT_THROW((void)state.getCoreState(), std::logic_error);
    EXPECT_THROW((void)state.theme(), std::logic_error);
}

TEST(GlobalState, ForwardsToInstalledServices)
{
    // A lifecycle whose isStart() just tells whether a start time is held, so setStartTime and
    // handleStop can be seen through GlobalState::isStart().
    struct Lifecycle : VpnLifecycleInterface {
        std::optional<QDateTime> start;
        int started = 0;
        void setStartTime(std::optional<QDateTime> time) override { start = time; }
        bool isStart() const override { return start.has_value(); }
        Task<void> handleStart(std::optional<QList<UpdateTask>> tasks) override
        {
            // -1 marks a call without a task list, which keeps it apart from an empty list giving
            // 0. The tasks are counted and not run.
            started = tasks ? int(tasks->size()) : -1;
            co_return;
        }
        Task<void> handleStop() override
        {
            start.reset();
            co_return;
        }
    };
    // Copies one field out of each argument, so the result shows that both the configuration and
    // the clash settings were passed on.
    struct Pipeline : SetupPipelineInterface {
        Task<models::SetupParams> getSetupParams(const models::Config &config,
                                                 const models::ClashConfig &clash) override
        {
            models::SetupParams params;
            params.testUrl = config.appSetting.testUrl;
            params.ipv6Intent = clash.ipv6;
            co_return params;
        }
        models::CoreState getCoreState(const models::Config &config) override
        {
            return models::CoreState{.vpnProps = {},
                                     .onlyStatisticsProxy = config.appSetting.onlyStatisticsProxy,
                                     .currentProfileName = {},
                                     .bypassDomain = {}};
        }
    };
    // Kept under its concrete type so that started can be read after the call.
    auto lifecycle = std::make_shared<Lifecycle>();
    GlobalState state;
    models::Config config;
    config.appSetting.onlyStatisticsProxy = true;
    config.appSetting.testUrl = QStringLiteral("https://example.test/204");
    state.setConfig(config);
    state.setVpnLifecycle(lifecycle);
    state.setSetupPipeline(std::make_shared<Pipeline>());

    state.setStartTime(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(state.isStart());
    // A list with one task, so the fake must record 1.
    test::await(state.handleStart(QList<UpdateTask>{[]() -> Task<void> { co_return; }}));
    EXPECT_EQ(lifecycle->started, 1);
    test::await(state.handleStop());
    EXPECT_FALSE(state.isStart());

    models::ClashConfig clash;
    clash.ipv6 = true;
    // The caller passes just the clash settings and GlobalState adds the configuration it holds.
    // testUrl therefore comes from setConfig above and ipv6Intent from clash.
    const models::SetupParams params = test::await(state.getSetupParams(clash));
    EXPECT_EQ(params.testUrl, "https://example.test/204");
    EXPECT_TRUE(params.ipv6Intent);
    EXPECT_TRUE(state.getCoreState().onlyStatisticsProxy);
}

TEST(AppThemeState, PlatformAppearanceGivesTheBrightness)
{
    // Reports the appearance it was built with, so each source stands for one platform setting.
    struct Fixed : platform::AppearanceSource {
        platform::Appearance value;
        explicit Fixed(platform::Appearance v) : value(v) {}
        platform::Appearance current() const override { return value; }
    };
    AppThemeState &theme = AppThemeState::instance();
    theme.setAppearanceSource(std::make_shared<Fixed>(platform::Appearance::dark));
    EXPECT_EQ(theme.platformBrightness(), models::Brightness::dark);
    // Replacing the source must show in the next read, so a brightness taken from the earlier
    // source may not linger.
    theme.setAppearanceSource(std::make_shared<Fixed>(platform::Appearance::light));
    EXPECT_EQ(theme.platformBrightness(), models::Brightness::light);
    // Takes the fake out of the shared instance again.
    theme.setAppearanceSource(nullptr);
}
