/*
 * These tests join an SDK provider, a domain status and a provider container, and check what each
 * SDK build publishes to the data providers. The fixture points static state (secure store, device
 * label, board configuration) at its own members before a test and clears it afterwards. The SDK
 * tests share one path: select a stub panel's address, publish the handles, await a read, then
 * compare the build number and base URL. The source-mode tests work through a mode store or
 * manager and look for its keys in the preferences. One of them also counts requests at a stub
 * routing backend, to tell a remote answer from a local default.
 */
#include "account/common/board_data_providers.h"
#include "account/config/board_config.h"
#include "account/racing/middleware_runtime.h"
#include "account/services/account_wiring.h"
#include "account/services/device_label.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "boardsdk/core/board_exception.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "stand-ins/routing_backend/stub_routing_backend_control.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

// The joins between the account platform's parts: the domain status the SDK provider reads and a mode switch
// resets, the SDK handle the data providers watch, and the source mode's keys in the account storage.
namespace vesk::account {
namespace {

using test::await;

// The SDK is given raw pointers to the secure store and the preferences, and the provider a raw
// pointer to the SDK. Keep the members declared in that order, so that destruction in reverse
// never leaves a pointer to a dead object.
class AccountWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SecureStore::setInstance(&secure);
        DeviceLabel::setPreferences(prefs.get());
        DeviceLabel::setDeviceInfoReader([] { return std::optional<QString>(QStringLiteral("Windows 11 Pro")); });
        // The accessor is installed before the configuration is loaded, because loadParsedConfig
        // is a static call that names no accessor. A fresh accessor for each test also keeps one
        // test's panels out of the next.
        BoardConfig::install(std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                   ConfigurationParser{}, nullptr));
        // The list is filed under "vuzuzi", the same name the accessor was built with. Its address
        // lies in the reserved .example domain, where no real panel answers, so tests that need an
        // answer select a StubPanel's address in the status instead.
        Json list = Json::array();
        list.push_back({{"url", "https://unreachable.example"}, {"description", "panel"}});
        await(BoardConfig::loadParsedConfig(Json{{"panels", {{"vuzuzi", list}}}}));
    }
    void TearDown() override
    {
        // The provider goes first because it points at the SDK. The static setters come last: they
        // were given raw pointers to members, which would dangle once the fixture is destroyed.
        provider.reset();
        sdk.dispose();
        BoardConfig::install(nullptr);
        DeviceLabel::setPreferences(nullptr);
        DeviceLabel::setDeviceInfoReader({});
        platform::SecureStore::setInstance(nullptr);
    }

    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    // The status is shared so that a test can end it by dropping this pointer while the provider's
    // inputs still exist.
    std::shared_ptr<AccountDomains> status = std::make_shared<AccountDomains>();
    std::unique_ptr<BoardSdkProvider> provider =
        std::make_unique<BoardSdkProvider>(AccountDomains::inputsFor(status), &sdk);
    ProviderContainer container;
};

// Publishing starts no build by itself, so the handle reads build 0 until a read has finished.
// After that each completed build raises the number by one.
TEST_F(AccountWiringTest, EverySdkBuildBecomesTheDataProvidersHandle)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    status->setDomain(panel.baseUrl());
    publishSdkHandles(*provider, container);
    EXPECT_EQ(container.read(boardSdkHandleProvider).build, 0u);

    await(provider->read());
    EXPECT_EQ(container.read(boardSdkHandleProvider), (BoardSdkHandle{&sdk, 1}));
    EXPECT_EQ(sdk.baseUrl(), panel.baseUrl());

    // Both handles carry the same SDK pointer. The build number, 1 and then 2, is what tells a
    // watcher that the SDK behind the pointer was built anew.
    provider->invalidate();
    await(provider->read());
    EXPECT_EQ(container.read(boardSdkHandleProvider), (BoardSdkHandle{&sdk, 2}));
}

// A configuration change disposes the SDK until its next use; a page's data provider is such a use: it asks for
// the rebuild, and the new build's handle makes it fetch again.
TEST_F(AccountWiringTest, ADataProviderAfterAnInvalidationRebuildsTheSdk)
{
    test::StubPanel panel(QStringLiteral("vuzuzi"));
    status->setDomain(panel.baseUrl());
    publishSdkHandles(*provider, container);
    // The parts must be in the container before the plans are listened to, since they carry the
    // SDK provider that can do the rebuild.
    container.read(accountPlatformPartsProvider.notifier()).setState(AccountPlatformParts{status, provider.get()});
    await(provider->read());
    provider->invalidate();
    // This pins the starting point: an invalidation leaves the SDK down and does not rebuild it,
    // so the initialized SDK seen later is the data provider's doing.
    ASSERT_FALSE(sdk.isInitialized());

    // The listener does nothing when called; the subscription is held to the end of the test while
    // the loop below polls the values.
    auto keep = container.listen(getPlansProvider, [] {});
    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
    // Both conditions are needed: build 2 may be published while the plans are still being
    // fetched. On the time limit the loop just ends, and the expectations after it report what was
    // missing.
    while (container.read(boardSdkHandleProvider).build < 2 || container.read(getPlansProvider).isLoading()) {
        if (deadline.hasExpired()) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(container.read(boardSdkHandleProvider).build, 2u);
    EXPECT_TRUE(sdk.isInitialized());
    const auto plans = container.read(getPlansProvider);
    ASSERT_FALSE(plans.isLoading());
    // An error does not fail the test by itself. It is rethrown to sort it by type, and only a
    // ConfigException counts as a failure.
    if (plans.hasError()) {
        try {
            std::rethrow_exception(plans.error());
        } catch (const boardsdk::ConfigException &e) {
            ADD_FAILURE() << "the plans still meet the disposed SDK: " << e.what();
        } catch (...) {
            // Nobody signed in here: the panel's refusal is an answer of the rebuilt SDK.
        }
    }
}

// A build that throws must publish nothing. The handle keeps build 0, the number from before the
// first build, so watchers get no signal to fetch from an SDK that never started.
TEST_F(AccountWiringTest, FailedBuildLeavesTheHandleAlone)
{
    publishSdkHandles(*provider, container);
    // No domain selected and a configuration without panels: the build has nothing to start the SDK with.
    BoardConfig::install(std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                               ConfigurationParser{}, nullptr));
    EXPECT_ANY_THROW(await(provider->read()));
    EXPECT_EQ(container.read(boardSdkHandleProvider).build, 0u);
}

TEST_F(AccountWiringTest, ModeSwitchHooksMoveTheDomainAndRebuildTheSdk)
{
    test::StubPanel first(QStringLiteral("vuzuzi"));
    test::StubPanel second(QStringLiteral("vuzuzi"));
    status->setDomain(first.baseUrl());
    // One reachable domain is seeded so that the empty list checked at the end proves the reset
    // and not just the starting state.
    status->setReachableDomains({DomainRacingResult{first.baseUrl(), false, std::nullopt, 12}});
    publishSdkHandles(*provider, container);
    await(provider->read());

    const OssModeHooks hooks = ossModeHooksFor(status, *provider);
    // The order matters: the domain moves before rebuildSdk, because the build takes its address
    // from the status. The other way round the SDK would be built for the first panel again.
    hooks.setDomain(second.baseUrl());
    hooks.resetReachableDomains();
    await(hooks.clearUrlPool());
    await(hooks.rebuildSdk());

    EXPECT_TRUE(status->reachableDomains().isEmpty());
    // Two builds are the first read and rebuildSdk. Setting the domain, resetting the list and
    // clearing the pool add none.
    EXPECT_EQ(provider->buildCount(), 2);
    EXPECT_EQ(sdk.baseUrl(), second.baseUrl());
    EXPECT_EQ(container.read(boardSdkHandleProvider).build, 2u);
}

// The inputs must not keep the status alive. Once the test drops its pointer they still can be
// called, and they give an empty domain and an empty list instead of failing.
TEST_F(AccountWiringTest, EndedStatusReadsAsEmpty)
{
    const SdkProviderInputs inputs = AccountDomains::inputsFor(status);
    status->setDomain(QStringLiteral("https://a.example"));
    EXPECT_EQ(inputs.currentDomain(), QStringLiteral("https://a.example"));
    status.reset();
    EXPECT_TRUE(inputs.currentDomain().isEmpty());
    EXPECT_TRUE(inputs.reachableDomains().isEmpty());
}

// Each value is written through the mode store and read back through the storage by its key, which
// shows that both work on the same entries.
TEST_F(AccountWiringTest, SourceModeKeysLiveInTheAccountStorage)
{
    const auto storage = std::make_shared<SharedPrefsStorage>([this] { return prefs.get(); });
    BoardStorageService service(storage, &secure);
    const auto store = ossModeStoreOver(service);
    ASSERT_TRUE(store->setOssMode(1));
    EXPECT_EQ(await(storage->getInt(QString::fromLatin1(OssModeStore::modeKey))).dataOrNull(),
              std::optional<qint64>(1));
    store->setCachedDualToggle(true);
    // The toggle is kept as the text "1", not as a bool, so it has to be read with getString.
    EXPECT_EQ(await(storage->getString(QString::fromLatin1(OssModeStore::dualToggleKey))).dataOrNull(),
              std::optional<QString>(QStringLiteral("1")));
}

// A storage that meets the whole interface without being a SharedPrefsStorage. Writes report
// success and reads succeed with no value, so the refusal below cannot come from a failed
// operation.
class OtherStorage final : public StorageInterface {
public:
    Task<Result<std::optional<QString>>> getString(QString) override { co_return nothing<QString>(); }
    Task<Result<bool>> setString(QString, QString) override { co_return Result<bool>::success(true); }
    Task<Result<std::optional<bool>>> getBool(QString) override { co_return nothing<bool>(); }
    Task<Result<bool>> setBool(QString, bool) override { co_return Result<bool>::success(true); }
    Task<Result<std::optional<qint64>>> getInt(QString) override { co_return nothing<qint64>(); }
    Task<Result<bool>> setInt(QString, qint64) override { co_return Result<bool>::success(true); }
    Task<Result<bool>> remove(QString) override { co_return Result<bool>::success(true); }

private:
    // Success around an empty optional means the read worked and the key is absent, which differs
    // from a failed Result.
    template <class T> static Result<std::optional<T>> nothing() { return Result<std::optional<T>>::success({}); }
};

// The refusal comes when the store is created, before a mode could be written to a place the
// account storage does not share.
TEST_F(AccountWiringTest, SourceModeRefusesAStorageItCannotShare)
{
    BoardStorageService service(std::make_shared<OtherStorage>(), &secure);
    EXPECT_THROW(ossModeStoreOver(service), std::logic_error);
}

// The container's source-mode manager: one per container, over the account storage's preferences and the routing
// backend its settings name; other settings give a new manager.
TEST_F(AccountWiringTest, ContainerBuildsOneSourceModeManagerOverTheBackend)
{
    // The stub and the settings get the same key, so that the backend accepts the manager's
    // requests.
    const QString key = QStringLiteral("anon-key");
    test::StubRoutingBackend backend(key);
    container.read(storageProvider.notifier()).setState(std::make_shared<SharedPrefsStorage>([this] {
        return prefs.get();
    }));
    container.read(routingBackendSettingsProvider.notifier())
        .setState(RoutingBackendSettings{backend.baseUrl(), key, QStringLiteral("pepper")});
    container.read(accountPlatformPartsProvider.notifier()).setState(AccountPlatformParts{status, provider.get()});

    const std::shared_ptr<OssModeManager> manager = container.read(ossModeManagerProvider);
    ASSERT_TRUE(manager);
    EXPECT_EQ(container.read(ossModeManagerProvider), manager);
    EXPECT_TRUE(container.read(routingBackendProvider)->isConfigured());

    // The address is registered with capitals and looked up in lower case. The record is found, so
    // the two spellings count as one user, and the pair of calls costs two requests in all.
    await(manager->syncUserAfterRegister(QStringLiteral("User@Example.com"), 1));
    EXPECT_EQ(await(manager->resolveModeForEmail(QStringLiteral("user@example.com"))),
              (OssModeDecision{1, OssModeReason::userRecord}));
    EXPECT_EQ(backend.requests().size(), 2u);

    // The stored mode is the account storage's key: what the manager clears is gone from the preferences.
    ASSERT_TRUE(ossModeStoreOver(*container.read(storageServiceProvider))->setOssMode(1));
    manager->clearMode();
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(OssModeStore::modeKey)));

    container.read(routingBackendSettingsProvider.notifier()).setState(RoutingBackendSettings{});
    const std::shared_ptr<OssModeManager> unconfigured = container.read(ossModeManagerProvider);
    // Empty settings replace the manager. The new one answers mode 0 with the fallback reason, and
    // the request count stays at 2: without a configured backend nothing is sent.
    EXPECT_NE(unconfigured, manager);
    EXPECT_EQ(await(unconfigured->resolveModeForEmail(QStringLiteral("user@example.com"))),
              (OssModeDecision{0, OssModeReason::defaultFallback}));
    EXPECT_EQ(backend.requests().size(), 2u);
}

// Comparing addresses shows that settings() hands out one shared object and not a fresh copy per
// call. The values pin the default: switched off, with a fixed path prefix and suffix.
TEST(MiddlewareRuntime, ShipsOffWithTheFixedPathShape)
{
    const MiddlewareSettings &settings = MiddlewareRuntime::settings();
    EXPECT_EQ(&settings, &MiddlewareRuntime::settings());
    EXPECT_EQ(settings, (MiddlewareSettings{false, QStringLiteral("/assets/immutable"), QStringLiteral(".json")}));
}

} // namespace
} // namespace vesk::account
