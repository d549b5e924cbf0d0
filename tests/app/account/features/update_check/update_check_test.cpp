/*
 * Tests the update check in three layers: the static version and throttle rules, then
 * UpdateService and its notifier reading a loaded configuration, then UpdateAutoCheck deciding
 * when to show a dialog. The fixtures install process-wide state (board configuration, package
 * info source, preferences, mode) and take it down again, so that one test does not leak into the
 * next. load() supplies the update section, and test::await runs the coroutines on a VirtualClock,
 * so waits of seconds or hours cost no real time. The automatic flow reports through show(), which
 * records each dialog instead of opening one.
 */
#include "app/account/config/blank_board_config.h"
#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/features/update_check/providers/update_check_provider.h"
#include "account/features/update_check/services/update_auto_check.h"
#include "log/package_info_source.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "runtime/launch.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using test::VirtualClock;

// Number parts compare as numbers, so 1.9.9 -> 1.10.0 is an update, and a missing part counts as
// 0, so 1.2 equals 1.2.0. Prefixes, build metadata after "+", full-width digits and zero-width
// characters make no difference. Suffixes differ by kind: -beta ranks below the plain version, -4
// above it, and -hotfix equal to it in both directions. Two pre-release suffixes compare as text,
// case included, which puts beta.10 before beta.2 and RC1 before beta.
TEST(UpdateVersions, ComparisonFollowsTheVersionRules)
{
    const struct {
        const char16_t *current;
        const char16_t *latest;
        bool newer;
    } cases[] = {
        {u"1.2.3", u"v1.2.3", false},
        {u"1.2.3", u"1.2.3+45", false},
        {u"1.2.3", u"\uFF11\uFF0E\uFF12\uFF0E\uFF13", false},
        {u"1.2.3", u"\u200B1.2.3\uFEFF", false},
        {u"1.2.3", u"版本1.2.4", true},
        {u"1.2.0", u"1.2", false},
        {u"1.2", u"1.2.0", false},
        {u"1.9.9", u"1.10.0", true},
        {u"1.2.3-beta", u"1.2.3", true},
        {u"1.2.3", u"1.2.3-beta", false},
        {u"1.2.3", u"1.2.3-4", true},
        {u"1.2.3", u"1.2.3-hotfix", false},
        {u"1.2.3-hotfix", u"1.2.3", false},
        {u"1.2.3-beta.10", u"1.2.3-beta.2", true},
        {u"1.2.3-beta.2", u"1.2.3-beta.10", false},
        {u"1.2.3-beta2", u"1.2.3-rc1", true},
        {u"1.2.3-beta", u"1.2.3-RC1", false},
        {u"1.2.3", u"1.2.3.1", true},
        {u"1.2.99999999999999999999", u"1.2.1", true}, // a part too large to read counts as 0
        {u"abc", u"1.0.0", true},
        {u"", u"0.0.1", true},
        {u"1.0.0", u"", false},
    };
    // Each pair is tested in the direction running -> offered. Where the order matters, the table
    // holds the reversed pair as a row of its own.
    for (const auto &c : cases) {
        const QString current = QString::fromUtf16(c.current);
        const QString latest = QString::fromUtf16(c.latest);
        EXPECT_EQ(UpdateService::compareVersions(current, latest).newer, c.newer)
            << current.toStdString() << " -> " << latest.toStdString();
    }
}

// The warning needs text that is there but has no number in it. An empty string, or one that is
// empty once the zero-width space is dropped, counts as absent and gives no warning.
TEST(UpdateVersions, OnlyATextWithoutNumbersIsReported)
{
    const auto bad = UpdateService::compareVersions(QStringLiteral("abc"), QStringLiteral("1.0.0"));
    ASSERT_TRUE(bad.warning);
    EXPECT_EQ(*bad.warning, QStringLiteral("[update] 版本号无法解析,本次比较可能失真: latest=\"1.0.0\"[ok] "
                                           "current=\"abc\"[不可解析]"));
    EXPECT_FALSE(UpdateService::compareVersions(QString(), QStringLiteral("0.0.1")).warning);
    EXPECT_FALSE(UpdateService::compareVersions(QStringLiteral("\u200B"), QStringLiteral("1")).warning);
}

// A skip needs three things together: a signature that is not empty, the same signature stored,
// and an elapsed time strictly below the window. At window - 1 ms the check is skipped, at exactly
// window it runs.
TEST(UpdateVersions, SkipNeedsTheSameSignatureWithinTheWindow)
{
    const qint64 window = UpdateAutoCheck::kWindowMs;
    const struct {
        const char *signature;
        qint64 elapsed;
        const char *stored;
        bool skip;
    } cases[] = {
        {"1.5.0|false|", 1000, "1.5.0|false|", true},
        {"1.5.0|false|", window - 1, "1.5.0|false|", true},
        {"1.5.0|false|", window, "1.5.0|false|", false},
        {"1.5.0|true|", 1000, "1.5.0|false|", false},
        {"", 1000, "", false},
    };
    const qint64 now = 1'800'000'000'000;
    for (const auto &c : cases) {
        // The second argument is the time of the last check, so the elapsed time of each case is
        // taken off now.
        EXPECT_EQ(UpdateService::shouldSkipAutoCheck(QString::fromLatin1(c.signature), now - c.elapsed, now,
                                                      QString::fromLatin1(c.stored), window),
                  c.skip)
            << c.signature << " " << c.elapsed;
    }
}

// The remote configuration installed as the client has it, with the running version set.
class UpdateCheckTest : public ::testing::Test {
protected:
    // Installs the configuration without an update section. A test that needs one calls load()
    // first, and a test of the waiting behaviour relies on its absence.
    void SetUp() override
    {
        accessor = test::installBlankBoardConfig();
        setRunning(QStringLiteral("1.2.3"));
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        Preferences::setInstance(prefs.get());
    }
    // Preferences holds a raw pointer to prefs, so it has to be cleared before the fixture's
    // members are destroyed. The mode is reset here as well, because a test that stops early would
    // otherwise leave its own mode behind.
    void TearDown() override
    {
        OssModeManager::setCurrentMode(0);
        BoardConfig::install(nullptr);
        setPackageInfoSource({});
        Preferences::setInstance(nullptr);
    }
    // The lambda captures the version by value, since the source is called later, when the
    // argument may be gone.
    void setRunning(const QString &version)
    {
        setPackageInfoSource([version] { return std::optional<AppPackageInfo>(AppPackageInfo{.version = version}); });
    }
    // Wraps the text as the update member of a whole document: {"latest":{}} becomes
    // {"panels":{},"update":{"latest":{}}}. The parts are joined as plain text, so the argument
    // must itself be valid JSON. A second call replaces the section of the first.
    void load(const std::string &update)
    {
        test::await(accessor->loadParsedConfig(Json::parse(R"({"panels":{},"update":)" + update + "}"),
                                               QStringLiteral("test")),
                    &clock);
    }
    QVariantMap check()
    {
        UpdateService service;
        return test::await(service.checkForUpdatesWithFallback(), &clock);
    }
    // Returns the kind of an expected failure. A check that succeeds is reported as a test failure
    // and yields unknown so that the function can return, while an exception of another type
    // passes through to GoogleTest.
    UpdateCheckFailure failureOf()
    {
        UpdateService service;
        try {
            test::await(service.checkForUpdatesWithFallback(), &clock);
        } catch (const UpdateCheckException &e) {
            return e.failure();
        }
        ADD_FAILURE() << "no UpdateCheckException";
        return UpdateCheckFailure::unknown;
    }

    VirtualClock clock;
    // Members are destroyed in reverse order, so prefs goes before the folder that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<BoardConfigAccessor> accessor;
};

TEST_F(UpdateCheckTest, ResultCarriesTheWindowsEntry)
{
    // The key " Win64 " has to match after trimming and without regard to case, and the higher
    // darwin version must not be picked.
    load(R"({"changelog":"fixes","latest":{"darwin":{"version":"9.0.0"},
             " Win64 ":{"version":"1.4.0","url":"https://dl.example.com/a.exe","sha256":"ab","sig":"cd"}}})");
    const QVariantMap result = check();
    EXPECT_EQ(result.value(QStringLiteral("currentVersion")).toString(), QStringLiteral("1.2.3"));
    EXPECT_EQ(result.value(QStringLiteral("latestVersion")).toString(), QStringLiteral("1.4.0"));
    EXPECT_TRUE(result.value(QStringLiteral("hasUpdate")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("forceUpdate")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("updateUrl")).toString(), QStringLiteral("https://dl.example.com/a.exe"));
    EXPECT_EQ(result.value(QStringLiteral("sha256")).toString(), QStringLiteral("ab"));
    EXPECT_EQ(result.value(QStringLiteral("sig")).toString(), QStringLiteral("cd"));
    EXPECT_EQ(result.value(QStringLiteral("releaseNotes")).toString(), QStringLiteral("fixes"));

    load(R"({"latest":{"windows":{"version":"1.4.0"}}})");
    const QVariantMap bare = check();
    // A missing digest or signature is left out of the map. contains() is needed to see that,
    // since value() gives an empty string for a missing key and for an empty one.
    EXPECT_FALSE(bare.contains(QStringLiteral("sha256")));
    EXPECT_FALSE(bare.contains(QStringLiteral("sig")));
    EXPECT_EQ(bare.value(QStringLiteral("releaseNotes")).toString(), QString());
}

TEST_F(UpdateCheckTest, ForceRuleAndMinimumVersion)
{
    const struct {
        const char *running;
        const char *update;
        bool hasUpdate;
        bool force;
    } cases[] = {
        {"1.2.3", R"({"latest":{"windows":{"version":"1.2.3","force":true}}})", false, false},
        {"1.2.3", R"({"latest":{"windows":{"version":"1.3.0","force":true}}})", true, true},
        {"1.2.9", R"({"min_version":"1.3.0","latest":{"windows":{"version":"1.4.0"}}})", true, true},
        {"1.3.0", R"({"min_version":"1.3.0","latest":{"windows":{"version":"1.4.0"}}})", true, false},
        // A minimum above the latest version: forced up to the latest, and no prompt once there.
        {"1.5.0", R"({"min_version":"2.0.0","latest":{"windows":{"version":"1.9.0"}}})", true, true},
        {"1.9.0", R"({"min_version":"2.0.0","latest":{"windows":{"version":"1.9.0"}}})", false, false},
    };
    for (const auto &c : cases) {
        // Both the running version and the section are replaced for each case, so no case depends
        // on the one before it.
        setRunning(QString::fromLatin1(c.running));
        load(c.update);
        const QVariantMap result = check();
        EXPECT_EQ(result.value(QStringLiteral("hasUpdate")).toBool(), c.hasUpdate) << c.running << c.update;
        EXPECT_EQ(result.value(QStringLiteral("forceUpdate")).toBool(), c.force) << c.running << c.update;
    }
}

TEST_F(UpdateCheckTest, ExpectedFailures)
{
    // A section with no entries at all counts as no configuration, whereas entries for other
    // platforms, as in the next step, count as missing platform information.
    load(R"({"latest":{}})");
    EXPECT_EQ(failureOf(), UpdateCheckFailure::noUpdateConfig);
    load(R"({"latest":{"linux":{"version":"2.0.0"}}})");
    EXPECT_EQ(failureOf(), UpdateCheckFailure::noPlatformInfo);
    // An entry without a version is treated like no entry, even though it has an address.
    load(R"({"latest":{"windows":{"url":"https://x.example.com/a.exe"}}})");
    EXPECT_EQ(failureOf(), UpdateCheckFailure::noPlatformInfo);
    // This section is valid by itself, so the failure that follows can come from the mode alone.
    load(R"({"latest":{"windows":{"version":"2.0.0"}}})");
    OssModeManager::setCurrentMode(1);
    EXPECT_EQ(failureOf(), UpdateCheckFailure::noUpdateConfig);
    OssModeManager::setCurrentMode(0);
    BoardConfig::install(nullptr);
    UpdateService service;
    try {
        test::await(service.checkForUpdatesWithFallback(), &clock);
        ADD_FAILURE() << "checked without a configuration";
    } catch (const UpdateCheckException &) {
        ADD_FAILURE() << "a missing configuration is not an expected failure";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "BoardConfig not initialized. Call initialize() first.");
    }
}

TEST_F(UpdateCheckTest, WaitsForTheConfigurationAtMostThirtySeconds)
{
    // Not ready yet: the check waits, then gives up after 30 s.
    UpdateService service;
    auto waiting = service.checkForUpdatesWithFallback();
    try {
        // The budget of 31 s lies just beyond the 30 s limit, so the check's own failure arrives
        // before await gives up.
        test::await(std::move(waiting), &clock, std::chrono::seconds(31));
        ADD_FAILURE() << "no failure";
    } catch (const UpdateCheckException &e) {
        EXPECT_EQ(e.failure(), UpdateCheckFailure::configNotReady);
        EXPECT_EQ(e.toString(), QStringLiteral("UpdateCheckException(UpdateCheckFailure.configNotReady: "
                                               "OSS 配置在 30 秒内未加载完成（网络不通？）)"));
    }
    // Ready within the wait: the check goes on with the loaded section.
    QVariantMap result;
    bool done = false;
    // The coroutine writes to result and done by reference, so both, like service, are declared
    // before it and live until the test ends.
    launch(QStringLiteral("check"), [&]() -> Task<void> {
        result = co_await service.checkForUpdatesWithFallback();
        done = true;
    });
    // Ten seconds is well inside the limit: the check must still be waiting, neither finished nor
    // failed.
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(done);
    load(R"({"latest":{"windows":{"version":"1.3.0"}}})");
    // Loading alone does not finish the waiting check. A small step of the clock gives it the
    // chance to resume.
    clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(done);
    EXPECT_TRUE(result.value(QStringLiteral("hasUpdate")).toBool());
    EXPECT_EQ(clock.pendingTimers(), 0) << "the 30-second limit is cancelled with the wait";
}

// The signature has the form version|force|minimum, with an empty last field when no minimum is
// set. It is what the throttle compares, so a change in one of the three fields lets the automatic
// check run again.
TEST_F(UpdateCheckTest, SignatureNamesVersionForceAndMinimum)
{
    UpdateService service;
    EXPECT_EQ(service.autoCheckSignature(), QString()) << "nothing loaded";
    load(R"({"latest":{"windows":{"version":"1.5.0","force":true}}})");
    EXPECT_EQ(service.autoCheckSignature(), QStringLiteral("1.5.0|true|"));
    load(R"({"min_version":"1.2.0","latest":{"win":{"version":"1.5.0"}}})");
    EXPECT_EQ(service.autoCheckSignature(), QStringLiteral("1.5.0|false|1.2.0"));
    // Without a version there is no signature, whatever the minimum says, and an empty signature
    // is not skipped by shouldSkipAutoCheck.
    load(R"({"min_version":"1.2.0","latest":{"windows":{"version":""}}})");
    EXPECT_EQ(service.autoCheckSignature(), QString());
}

TEST_F(UpdateCheckTest, NotifierKeepsAnEarlierResultThroughAFailure)
{
    ProviderContainer container;
    load(R"({"changelog":"notes","latest":{"windows":{"version":"1.4.0","url":"https://a.example.com/x.exe"}}})");
    test::await(container.read(updateCheckProvider.notifier()).checkForUpdates(), &clock);
    // This is a snapshot, so it has to be read again after each further check.
    UpdateCheckState state = container.read(updateCheckProvider);
    EXPECT_FALSE(state.isChecking);
    EXPECT_TRUE(state.hasUpdate);
    EXPECT_EQ(state.currentVersion, QStringLiteral("1.2.3"));
    EXPECT_EQ(state.latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(state.releaseNotes, QStringLiteral("notes"));
    EXPECT_FALSE(state.failureReason);

    // The failed check clears hasUpdate and sets the reason, but the version and address found by
    // the first check stay in the state.
    load(R"({"latest":{"linux":{"version":"1.4.0"}}})");
    test::await(container.read(updateCheckProvider.notifier()).checkForUpdates(), &clock);
    state = container.read(updateCheckProvider);
    EXPECT_FALSE(state.isChecking);
    EXPECT_FALSE(state.hasUpdate);
    EXPECT_EQ(state.latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(state.updateUrl, QStringLiteral("https://a.example.com/x.exe"));
    EXPECT_EQ(state.failureReason, UpdateCheckFailure::noPlatformInfo);
    EXPECT_EQ(state.error, QStringLiteral("OSS update 字段里没有 windows 的版本"));

    // An unexpected error is `unknown` with the error's text, and clears the force flag too.
    setPackageInfoSource([] { return std::optional<AppPackageInfo>(); });
    test::await(container.read(updateCheckProvider.notifier()).checkForUpdates(), &clock);
    state = container.read(updateCheckProvider);
    EXPECT_EQ(state.failureReason, UpdateCheckFailure::unknown);
    EXPECT_FALSE(state.forceUpdate);
    EXPECT_FALSE(state.error.value_or(QString()).isEmpty());
}

// ---- the shell's automatic flow

class UpdateAutoCheckTest : public UpdateCheckTest {
protected:
    // The base fixture comes first because the flow uses its clock and preferences. The wall clock
    // is set to a fixed time, so stored times can be compared exactly.
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        clock.setWallClock(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC));
        autoCheck = std::make_unique<UpdateAutoCheck>(container, [this](UpdateCheckState state, bool dismissible) {
            return show(std::move(state), dismissible);
        });
    }
    // Stands in for the dialog: it records what would be shown and stays open while holdDialog is
    // set. The flag is polled every 100 ms of virtual time, so after clearing it a test must
    // advance the clock.
    Task<void> show(UpdateCheckState state, bool dismissible)
    {
        shown.append({state, dismissible});
        while (holdDialog) {
            co_await sleepFor(std::chrono::milliseconds(100));
        }
    }
    qint64 now() const { return clock.now().toMSecsSinceEpoch(); }
    PreferencesStore &store() { return *prefs->store(); }
    // Waits for the whole flow, dialog included, so holdDialog must be false here.
    void run() { test::await(autoCheck->runOnce(), &clock); }

    ProviderContainer container;
    // Declared after the container it is given, and therefore destroyed before it.
    std::unique_ptr<UpdateAutoCheck> autoCheck;
    // The bool tells whether the dialog could be dismissed.
    QList<std::pair<UpdateCheckState, bool>> shown;
    bool holdDialog = false;
};

TEST_F(UpdateAutoCheckTest, ThrottleStoresTimeAndSignature)
{
    load(R"({"latest":{"windows":{"version":"1.4.0"}}})");
    run();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].second) << "an optional update can be dismissed";
    EXPECT_EQ(store().getInt(QStringLiteral("update_check_auto_last_at")), now());
    EXPECT_EQ(store().getString(QStringLiteral("update_check_auto_sig")), QStringLiteral("1.4.0|false|"));

    // One hour is inside the six-hour window and the signature is still 1.4.0|false|, so both
    // conditions for a skip hold.
    clock.advance(std::chrono::hours(1));
    run();
    EXPECT_EQ(shown.size(), 1) << "same section within 6 hours: skipped";

    // The new signature is 1.4.0|true|, which differs from the stored one although the version is
    // the same.
    load(R"({"latest":{"windows":{"version":"1.4.0","force":true}}})");
    run();
    ASSERT_EQ(shown.size(), 2) << "the section changed";
    EXPECT_FALSE(shown[1].second) << "a forced update cannot be dismissed";

    // A stored time in the future is dropped and the check runs.
    store().setInt(QStringLiteral("update_check_auto_last_at"), now() + 3'600'000);
    // The stored time is one hour ahead. Taken at face value, the elapsed time would be -3600000
    // ms, which is below any window, and the check would stay blocked until the clock caught up.
    run();
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(store().getInt(QStringLiteral("update_check_auto_last_at")), now());
}

TEST_F(UpdateAutoCheckTest, AFailureRetriesAfterThirtyMinutes)
{
    load(R"({"latest":{"linux":{"version":"1.4.0"}}})");
    run();
    EXPECT_TRUE(shown.isEmpty());
    // The time is stored as if the check had run 5.5 hours ago (19800000 ms). Of the six-hour
    // window (21600000 ms) that leaves 1800000 ms, which is the 30 minutes until the retry.
    EXPECT_EQ(store().getInt(QStringLiteral("update_check_auto_last_at")), now() - 19'800'000);
    EXPECT_FALSE(store().getString(QStringLiteral("update_check_auto_sig")));
}

// The hold includes its last millisecond: at exactly three days the version is still held, one
// millisecond later it is not. Versions are matched as text, so a dismissed "1.2" does not hold
// "1.2.0", although compareVersions treats them as equal. A forced update ignores the dismissal.
TEST_F(UpdateAutoCheckTest, DismissalHoldsTheSameVersionForThreeDays)
{
    const qint64 day = 86'400'000;
    UpdateCheckState state;
    state.hasUpdate = true;
    state.latestVersion = QStringLiteral("1.2.0");
    const qint64 t = 1'800'000'000'000;
    const struct {
        const char *dismissed;
        qint64 age;
        bool force;
        bool held;
    } cases[] = {
        {"1.2.0", day, false, true},
        {"1.2.0", 3 * day, false, true},
        {"1.2.0", 3 * day + 1, false, false},
        {"1.2", day, false, false},
        {"1.2.1", day, false, false},
        {"1.2.0", day, true, false},
        {nullptr, day, false, false},
    };
    for (const auto &c : cases) {
        state.forceUpdate = c.force;
        const std::optional<QString> dismissed =
            c.dismissed ? std::optional<QString>(QString::fromLatin1(c.dismissed)) : std::nullopt;
        EXPECT_EQ(UpdateAutoCheck::isDismissed(state, dismissed, t - c.age, t), c.held)
            << (c.dismissed ? c.dismissed : "none") << " " << c.age;
    }
    // A time of 0 means that none was stored, so the version alone does not hold the update back.
    EXPECT_FALSE(UpdateAutoCheck::isDismissed(state, QStringLiteral("1.2.0"), 0, t)) << "no time stored";

    // Through the flow: a version put off yesterday is not offered.
    load(R"({"latest":{"windows":{"version":"1.4.0"}}})");
    store().setString(QStringLiteral("update_check_dismissed_version"), QStringLiteral("1.4.0"));
    store().setInt(QStringLiteral("update_check_dismissed_at"), now() - day);
    run();
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(UpdateAutoCheckTest, OneFlowAtATimeAndOneMoreWhenAskedMeanwhile)
{
    load(R"({"latest":{"windows":{"version":"1.4.0"}}})");
    holdDialog = true;
    autoCheck->request();
    // The request starts the flow without waiting for it. This step lets it reach the dialog,
    // where it stays.
    clock.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(autoCheck->isRunning());
    // Asked three times while the dialog is open: one more flow afterwards, which the throttle then skips...
    load(R"({"latest":{"windows":{"version":"1.5.0"}}})");
    autoCheck->request();
    autoCheck->request();
    autoCheck->request();
    // Ten polls of the open dialog pass, and still no second dialog may appear beside it.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(shown.size(), 1);
    holdDialog = false;
    // One second covers the next poll, the end of the first flow and the whole follow-up flow.
    clock.advance(std::chrono::seconds(1));
    // ...unless the section changed, as here.
    ASSERT_EQ(shown.size(), 2);
    // The follow-up reads the section when it runs, not when it was asked for, so it offers 1.5.0.
    // The three requests led to this single flow.
    EXPECT_EQ(shown[1].first.latestVersion, QStringLiteral("1.5.0"));
    EXPECT_FALSE(autoCheck->isRunning());
}

} // namespace
} // namespace vesk::account
