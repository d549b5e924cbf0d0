/*
 * Drives OssModeManager with a scripted backend, a preferences store and a fake secure store. The
 * current mode, the installed configuration, the user-agent override and the active decryption key
 * are process-wide, so the fixture puts them back after a test. The switch tests add two object
 * storages and hooks that record what the manager calls and in which order. The decision tests
 * need no working hooks: they compare the backend's answers with stored values and cached
 * decisions, using a virtual clock where time limits or expiry matter.
 */
#include "account/common/board_decrypt_helper.h"
#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/config/remote_config_manager.h"
#include "account/services/supabase_service.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>

#include <gtest/gtest.h>

// The source mode: start-up, switches with their rollback, the decisions at sign-in and registration, and where
// the pending registration is kept.
namespace vesk::account {
namespace {

using test::await;
using test::StubObjectStorage;

// 29 upper-case letters and digits, as the alternate-mode key is.
const QString fullAltKey = QStringLiteral("ALTKEY0123456789ABCDEFGHIJKLM");

// Gives an empty string when the file cannot be opened, so a check that some text is absent also
// holds while no file has been written.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A routing backend whose answers the test scripts.
class FakeBackend final : public RoutingBackend {
public:
    bool configured = true;
    // The first value is the mode on record, if there is one; the second says that the lookup
    // failed. So {2, false} is a user with mode 2, {nullopt, false} a user without a record, and
    // {nullopt, true} a backend that could not answer.
    UserLookupResult lookup;
    // Delays lookupUser only; the flag and the registration answer at once.
    qint64 lookupDelayMs = 0;
    bool flag = false;
    bool registerOk = true;
    // The counters let a test tell a cached answer from one that was asked for again.
    int lookups = 0;
    int flags = 0;
    QList<std::pair<QString, qint64>> registrations;

    bool isConfigured() const override { return configured; }
    Task<UserLookupResult> lookupUser(QString) override
    {
        // Counted before the delay, so a lookup the caller gives up on is counted too.
        ++lookups;
        if (lookupDelayMs > 0)
            co_await sleepFor(std::chrono::milliseconds(lookupDelayMs));
        co_return lookup;
    }
    Task<bool> registerUser(QString email, qint64 mode) override
    {
        // Recorded before the answer is given, so refused registrations appear in the list as
        // well.
        registrations.append({email, mode});
        co_return registerOk;
    }
    Task<bool> isDualOssEnabled() override
    {
        ++flags;
        co_return flag;
    }
};

class OssModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OssModeManager::setCurrentMode(0);
        BoardConfig::setPreferences(prefs.get());
    }
    void TearDown() override
    {
        // The accessor goes first, then the preferences pointer, which must be cleared before the
        // fixture destroys the store it points to. The side effects of mode 0 then clear the
        // user-agent override and bring back the default key.
        BoardConfig::reset();
        BoardConfig::setPreferences(nullptr);
        OssModeManager::activateModeSideEffects(0);
        OssModeManager::setCurrentMode(0);
    }

    OssModeManager manager(OssModeHooks hooks) { return OssModeManager(backend, store, std::move(hooks)); }

    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    platform::FakeSecureStore secure;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    // Holds plain pointers to prefs and secure, so it has to be declared after them: members are
    // destroyed in reverse order, and the store then goes before what it points to.
    std::shared_ptr<OssModeStore> store = std::make_shared<OssModeStore>(prefs.get(), &secure);
};

TEST_F(OssModeTest, StartUpWithoutAlternateSourcesFallsBackToZero)
{
    prefs->setInt(OssModeStore::modeKey, 1);
    OssModeHooks hooks;
    hooks.alternateSources = [] { return QStringList{}; };
    // Set beforehand so that the check below shows the override being removed, not merely never
    // set.
    globalState().setUaOverride(QStringLiteral("vesk"));
    const ConfigSettings settings = ConfigSettings::fallback();
    EXPECT_EQ(await(OssModeManager::applyPersistedModeAtStartup(settings, prefs.get(), hooks)), settings);
    EXPECT_EQ(OssModeManager::currentMode(), 0);
    EXPECT_EQ(globalState().uaOverride(), std::nullopt);
    EXPECT_EQ(BoardDecryptHelper::activeKey(), BoardDecryptHelper::defaultKey());
    // The fallback applies to this run only. The stored 1 is kept, so a later start that has
    // alternate sources can still use mode 1.
    EXPECT_EQ(prefs->getInt(OssModeStore::modeKey), 1);
}

TEST_F(OssModeTest, StartUpInModeOneUsesTheAlternateSources)
{
    prefs->setInt(OssModeStore::modeKey, 1);
    OssModeHooks hooks;
    hooks.alternateSources = [] { return QStringList{"https://a.example/1.json", "https://b.example/1.json"}; };
    hooks.alternateKey = [] { return fullAltKey; };
    const ConfigSettings out =
        await(OssModeManager::applyPersistedModeAtStartup(ConfigSettings::fallback(), prefs.get(), hooks));
    ASSERT_EQ(out.remoteConfig.sources.size(), 2);
    // Names are numbered from 1, so the source at index 1 is "cfg2_2".
    EXPECT_EQ(out.remoteConfig.sources[1].name, "cfg2_2");
    EXPECT_EQ(out.remoteConfig.sources[1].decryptKey, fullAltKey);
    EXPECT_EQ(OssModeManager::currentMode(), 1);
    EXPECT_EQ(globalState().ua(), "vesk");
    EXPECT_EQ(BoardDecryptHelper::activeKey(), fullAltKey);
}

TEST_F(OssModeTest, ModeOneWithoutAlternateSourcesIsAStateError)
{
    OssModeHooks hooks;
    hooks.alternateSources = [] { return QStringList{}; };
    try {
        OssModeManager::buildSettings(ConfigSettings::fallback(), 1, hooks);
        FAIL() << "no error";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "内置 OSS 地址全部解混淆失败，constant 未配置");
    }
    // Only mode 1 needs the alternate sources. Mode 2 gives the settings back unchanged, even with
    // the same empty list that made mode 1 throw.
    EXPECT_EQ(OssModeManager::buildSettings(ConfigSettings::fallback(), 2, hooks), ConfigSettings::fallback());
}

// Real switches, against two stand-in object storages: the file's source and the alternate one.
class OssModeSwitchTest : public OssModeTest {
protected:
    void SetUp() override
    {
        // Runs first so that the mode is 0 and the preferences are in place when the first
        // configuration is built below.
        OssModeTest::SetUp();
        fileSource.put({{"/c.json", {{"json", panels("https://zero.example")}}}});
        // The key has to be the one hooks.alternateKey returns, or the document could not be
        // decoded after a switch to mode 1.
        altSource.put({{"/c.json", {{"json", panels("https://one.example")}, {"xorKey", fullAltKey.toStdString()}}}});
        hooks.alternateSources = [this] { return QStringList{altSource.url("/c.json")}; };
        hooks.alternateKey = [] { return fullAltKey; };
        // Builds fresh settings at each call, so returning to mode 0 starts from the file's source
        // again. The provider must equal the key used in panels(), or no panel would be found.
        hooks.loadSettings = [this] {
            ConfigSettings s = ConfigSettings::fallback();
            s.currentProvider = QStringLiteral("vuzuzi");
            RemoteSourceConfig source;
            source.name = QStringLiteral("file");
            source.url = fileSource.url("/c.json");
            s.remoteConfig.sources = {source};
            return s;
        };
        hooks.setDomain = [this](QString domain) { domains << domain; };
        hooks.resetReachableDomains = [this] { ++resets; };
        hooks.rebuildSdk = [this]() -> Task<void> {
            ++sdkBuilds;
            // Notes the mode in force while the SDK is rebuilt, from which a test can read the
            // order of several switches.
            sdkModes << OssModeManager::currentMode();
            co_return;
        };
        // The first configuration is built without the manager, so the tests start in mode 0 on
        // zero.example with the hook counters still at 0.
        await(BoardConfig::initialize(hooks.loadSettings()));
    }
    static Json panels(const char *url)
    {
        Json doc = Json::object();
        // The extra braces make the provider's value a list with one entry, in the form
        // {"panels":{"vuzuzi":[{"url":...,"description":"panel"}]}}.
        doc["panels"] = {{"vuzuzi", {{{"url", url}, {"description", "panel"}}}}};
        return doc;
    }

    StubObjectStorage fileSource;
    StubObjectStorage altSource;
    OssModeHooks hooks;
    QStringList domains;
    int resets = 0;
    int sdkBuilds = 0;
    QList<int> sdkModes;
};

TEST_F(OssModeSwitchTest, SwitchRebuildsTheConfigurationAndStoresTheModeLast)
{
    auto m = manager(hooks);
    // Stands for a result left from the previous mode's addresses; the switch must remove it,
    // since it says nothing about the new ones.
    prefs->setString(BoardConfig::racingCacheKey, "stale");
    await(m.switchTo(1));
    EXPECT_EQ(OssModeManager::currentMode(), 1);
    EXPECT_EQ(BoardConfig::live()->allPanelUrls(), QStringList{"https://one.example"});
    EXPECT_EQ(domains, QStringList{"https://one.example"});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(sdkBuilds, 1);
    EXPECT_EQ(prefs->getInt(OssModeStore::modeKey), 1);
    EXPECT_FALSE(prefs->contains(BoardConfig::racingCacheKey));
    EXPECT_TRUE(prefs->contains(BoardConfig::snapshotKey));
    EXPECT_EQ(globalState().ua(), "vesk");

    // Already there: only the stored mode is written again.
    prefs->remove(OssModeStore::modeKey);
    await(m.switchTo(1));
    // Still 1: asking for the mode already in force rebuilds nothing.
    EXPECT_EQ(sdkBuilds, 1);
    EXPECT_EQ(prefs->getInt(OssModeStore::modeKey), 1);
}

TEST_F(OssModeSwitchTest, SwitchesRequestedTogetherRunOneAfterTheOther)
{
    auto m = manager(hooks);
    auto first = m.switchTo(1);
    // Mode 0 is still current when this is requested. If the manager compared modes now instead of
    // when the switch's turn comes, it would see nothing to do and the final mode would stay 1.
    auto second = m.switchTo(0);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(OssModeManager::currentMode(), 0);
    // The second switch began only after the first had rebuilt everything.
    EXPECT_EQ(sdkModes, (QList<int>{1, 0}));
    EXPECT_EQ(domains, (QStringList{"https://one.example", "https://zero.example"}));
    EXPECT_EQ(prefs->getInt(OssModeStore::modeKey), 0);
}

TEST_F(OssModeSwitchTest, NewModeWithoutPanelsRollsBack)
{
    // Address and key stay the same and only the panels are empty, so the fetch and decoding work
    // and the switch fails at its check for panels.
    altSource.put({{"/c.json", {{"json", Json{{"panels", Json::object()}}}, {"xorKey", fullAltKey.toStdString()}}}});
    auto m = manager(hooks);
    try {
        await(m.switchTo(1));
        FAIL() << "no error";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "init failed: no panels");
    }
    EXPECT_EQ(OssModeManager::currentMode(), 0);
    EXPECT_EQ(BoardConfig::live()->allPanelUrls(), QStringList{"https://zero.example"});
    // The key was absent before the switch and is absent after it, so the failed mode would not be
    // picked up at the next start.
    EXPECT_FALSE(prefs->contains(OssModeStore::modeKey));
    EXPECT_EQ(globalState().uaOverride(), std::nullopt);
    // The hooks saw only the restored mode: one.example was never handed out, and the single SDK
    // build belongs to the return to zero.example.
    EXPECT_EQ(domains, QStringList{"https://zero.example"});
    EXPECT_EQ(sdkBuilds, 1);
}

TEST_F(OssModeSwitchTest, NoAlternateSourcesFailsBeforeAnythingChanges)
{
    // Has to come before manager(hooks), which takes its own copy; a hook changed later would not
    // reach the manager.
    hooks.alternateSources = [] { return QStringList{}; };
    auto m = manager(hooks);
    EXPECT_THROW(await(m.switchTo(1)), std::logic_error);
    // Unlike the rollback above, nothing was taken down here: the first accessor is still
    // installed, and neither the SDK nor the reachable domains were touched.
    EXPECT_TRUE(BoardConfig::installed());
    EXPECT_EQ(sdkBuilds, 0);
    EXPECT_EQ(resets, 0);
}

TEST_F(OssModeTest, SignInDecisions)
{
    OssModeHooks none;
    auto m = manager(none);
    // With no address to look up and no stored mode, the answer is the plain default.
    EXPECT_EQ(await(m.resolveModeForEmail(QString())), (OssModeDecision{0, OssModeReason::defaultFallback}));

    // A record on the backend decides, and its mode is passed on as it stands, here 2.
    backend->lookup = {2, false};
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c")), (OssModeDecision{2, OssModeReason::userRecord}));

    // A failed lookup would fall back to the stored mode, but none is stored in this test, so the
    // default is all that remains.
    backend->lookup = {std::nullopt, true};
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c")), (OssModeDecision{0, OssModeReason::defaultFallback}));

    // For a sign-in, a user without a record gets 0 even while the dual flag is on; registration
    // answers 1 in the same situation. The flag is still fetched and stored as "1", where a later
    // registration can use it if the backend is down.
    backend->lookup = {std::nullopt, false};
    backend->flag = true;
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c")), (OssModeDecision{0, OssModeReason::noRecordDefault}));
    EXPECT_EQ(prefs->getString(OssModeStore::dualToggleKey), "1");

    // The lookup and flag still hold the answers from the step above, yet the reason changes to
    // defaultFallback: an unconfigured backend does not count as one that found no record.
    backend->configured = false;
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c")), (OssModeDecision{0, OssModeReason::defaultFallback}));
}

TEST_F(OssModeTest, FailedOrSlowLookupFallsBackToTheStoredMode)
{
    test::VirtualClock clock;
    prefs->setInt(OssModeStore::modeKey, 1);
    auto m = manager({});
    backend->lookup = {std::nullopt, true};
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c"), &clock), (OssModeDecision{1, OssModeReason::cachedFallback}));
    backend->lookup = {0, false};
    // The record would say mode 0, but it arrives after 9000 virtual milliseconds. The manager
    // gives up before that, so the stored mode 1 is the answer.
    backend->lookupDelayMs = 9000;
    const qint64 start = clock.monotonicMs();
    EXPECT_EQ(await(m.resolveModeForEmail("a@b.c"), &clock), (OssModeDecision{1, OssModeReason::cachedFallback}));
    // Measured on the virtual clock: the limit has to end the wait before 8500 ms, short of the
    // 9000 the lookup would take.
    EXPECT_LT(clock.monotonicMs() - start, 8500);
    clock.advance(std::chrono::seconds(2));
}

TEST_F(OssModeTest, PendingRegistrationMatchesTheNormalisedAddressAndIsResent)
{
    // The capitals and the trailing space matter: matching uses the normalised address, while the
    // resend further down passes on the text exactly as stored.
    store->setPendingOssSync(QStringLiteral("Mixed@Case.com "), 1);
    auto m = manager({});
    backend->lookup = {std::nullopt, false};
    EXPECT_EQ(await(m.resolveModeForEmail("mixed@case.com")), (OssModeDecision{1, OssModeReason::pendingSync}));
    // The resend is not part of the awaited decision; the event loop has to run before the backend
    // sees it.
    test::drainEvents();
    ASSERT_EQ(backend->registrations.size(), 1);
    EXPECT_EQ(backend->registrations[0], (std::pair<QString, qint64>{"Mixed@Case.com ", 1}));
    // Cleared because the backend accepted the resend. A refused registration stays pending, as
    // the next test shows.
    EXPECT_EQ(store->getPendingOssSync(), std::nullopt);
    // The pending registration settled the mode, so the dual flag was not asked for.
    EXPECT_EQ(backend->flags, 0);
}

TEST_F(OssModeTest, PendingRegistrationLivesInTheSecureStoreOnly)
{
    auto m = manager({});
    // The refusal leaves the registration unsent, which is what makes the manager keep it as
    // pending.
    backend->registerOk = false;
    await(m.syncUserAfterRegister(QStringLiteral("user@example.com"), 1));
    EXPECT_FALSE(prefs->contains(OssModeStore::pendingSyncKey));
    // Looks at the file itself as well, because the address could have been written under some
    // other key.
    EXPECT_FALSE(fileText(prefs->filePath()).contains(QStringLiteral("user@example.com")));
    EXPECT_EQ(store->getPendingOssSync(), (OssModeStore::PendingSync{"user@example.com", 1}));

    // A copy an earlier version left in the preferences moves to the secure store.
    store->clearPendingOssSync();
    prefs->setString(OssModeStore::pendingSyncKey, R"({"e":"old@example.com","v":0})");
    // The read itself does the move: afterwards the key is gone from the preferences and present
    // in the secure store.
    EXPECT_EQ(store->getPendingOssSync(), (OssModeStore::PendingSync{"old@example.com", 0}));
    EXPECT_FALSE(prefs->contains(OssModeStore::pendingSyncKey));
    EXPECT_TRUE(secure.values.contains(OssModeStore::pendingSyncKey));

    // A secure store that refuses keeps it for this run, never in the preferences.
    store->clearPendingOssSync();
    secure.failWrites = true;
    store->setPendingOssSync(QStringLiteral("x@y.z"), 0);
    EXPECT_EQ(store->getPendingOssSync(), (OssModeStore::PendingSync{"x@y.z", 0}));
    EXPECT_FALSE(prefs->contains(OssModeStore::pendingSyncKey));
}

TEST(OssModeStorePending, RecordShapes)
{
    // The number is cut towards zero and must then be 0 or 1: 1.7 becomes 1, -0.5 becomes 0, and 2
    // is refused. A mode given as a string is refused too, as is a record with an empty or absent
    // address.
    const std::pair<const char *, std::optional<OssModeStore::PendingSync>> cases[] = {
        {R"({"e":"a@b.c","v":1})", OssModeStore::PendingSync{"a@b.c", 1}},
        {R"({"e":"a@b.c","v":0.0})", OssModeStore::PendingSync{"a@b.c", 0}},
        {R"({"e":"a@b.c","v":1.7})", OssModeStore::PendingSync{"a@b.c", 1}},
        {R"({"e":"a@b.c","v":-0.5})", OssModeStore::PendingSync{"a@b.c", 0}},
        {R"({"e":"a@b.c","v":2})", std::nullopt},
        {R"({"e":"","v":1})", std::nullopt},
        {R"({"v":1})", std::nullopt},
        {R"({"e":"a@b.c"})", std::nullopt},
        {R"({"e":"a@b.c","v":"1"})", std::nullopt},
        {R"([1])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, parsed] : cases)
        EXPECT_EQ(OssModeStore::parsePending(text), parsed) << text;
}

TEST_F(OssModeTest, RegistrationDecisionsAreCachedForTenMinutes)
{
    test::VirtualClock clock;
    auto m = manager({});
    backend->lookup = {std::nullopt, false};
    // With no record on the backend, the dual flag decides a registration: on gives 1.
    backend->flag = true;
    EXPECT_EQ(await(m.resolveModeForRegistration("A@b.c"), &clock), 1);
    EXPECT_EQ(await(m.resolveModeForRegistration(" a@b.c"), &clock), 1);
    EXPECT_EQ(backend->lookups, 1);
    // 590 seconds is still inside the ten minutes, so the next call must not ask the backend.
    clock.advance(std::chrono::seconds(590));
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), 1);
    EXPECT_EQ(backend->lookups, 1);
    // Completing the registration drops the cached decision for this address, so the next call
    // looks it up again although the ten minutes are not over.
    await(m.syncUserAfterRegister("a@b.c", 1), &clock);
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), 1);
    EXPECT_EQ(backend->lookups, 2);
    // 601 seconds after the second decision was made the entry has expired, which gives the third
    // lookup.
    clock.advance(std::chrono::seconds(601));
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), 1);
    EXPECT_EQ(backend->lookups, 3);
}

TEST_F(OssModeTest, AtMostSixtyFourDecisionsAreKept)
{
    test::VirtualClock clock;
    auto m = manager({});
    backend->lookup = {0, false};
    for (int i = 0; i < 64; ++i) {
        await(m.resolveModeForRegistration(QStringLiteral("u%1@x.y").arg(i)), &clock);
        // Spaces the entries 10 ms apart so that their ages differ and it is certain which one is
        // oldest.
        clock.advance(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m.cachedDecisions(), 64);
    // The 65th address pushes out the oldest entry, u0, and the count stays at 64.
    await(m.resolveModeForRegistration(QStringLiteral("new@x.y")), &clock);
    EXPECT_EQ(m.cachedDecisions(), 64);
    const int before = backend->lookups;
    // u0 is gone and has to be looked up again. Storing it pushes out u1, the oldest by then,
    // which is why the next check uses u2: it must still be cached.
    await(m.resolveModeForRegistration(QStringLiteral("u0@x.y")), &clock);
    EXPECT_EQ(backend->lookups, before + 1);
    await(m.resolveModeForRegistration(QStringLiteral("u2@x.y")), &clock);
    EXPECT_EQ(backend->lookups, before + 1);
}

TEST_F(OssModeTest, RegistrationWithTheBackendDownUsesTheCachedFlag)
{
    test::VirtualClock clock;
    auto m = manager({});
    backend->lookup = {std::nullopt, true};
    prefs->setString(OssModeStore::dualToggleKey, "1");
    // The backend cannot answer and the last known flag is on, so no mode is chosen and the caller
    // gets nothing. That outcome is not cached: the same address gets 0 just below, once the flag
    // is "0".
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), std::nullopt);
    prefs->setString(OssModeStore::dualToggleKey, "0");
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), 0);
    // That 0 came from a failed lookup: it is kept.
    backend->lookup = {1, false};
    EXPECT_EQ(await(m.resolveModeForRegistration("a@b.c"), &clock), 0);

    // A 0 from the time limit is not kept.
    backend->lookupDelayMs = 9000;
    // The record says 1 but comes after the time limit, so the stored flag "0" decides for now.
    // Two lines on, the same address gets 1 from a prompt lookup.
    EXPECT_EQ(await(m.resolveModeForRegistration("slow@b.c"), &clock), 0);
    backend->lookupDelayMs = 0;
    EXPECT_EQ(await(m.resolveModeForRegistration("slow@b.c"), &clock), 1);
    clock.advance(std::chrono::seconds(2));
}

} // namespace
} // namespace vesk::account
