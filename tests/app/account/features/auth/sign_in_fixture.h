/*
 * Lets tests drive a real BoardSDK against a stub panel over sockets while the client's timers run
 * on a virtual clock. SetUp connects the SDK, then fills the provider container with the SDK
 * handle, the storage and the SignInPorts, several of which note their calls in steps. Tests pass
 * their tasks to run(), which pumps events and moves the clock until the task ends. It also notes
 * the current URL pool, because TearDown has to wait for the pools before it disposes the SDK.
 */
#pragma once

#include "account/common/board_data_providers.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/subscription/providers/subscribe_url_pool_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/token_manager.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/app_state_providers.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/account/features/profile/profile_import_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace vesk::account::test {

using vesk::test::StubPanel;

inline const QString kDemoEmail = QStringLiteral("demo@example.com");
inline const QString kDemoPassword = QStringLiteral("demo-password");

// Real sockets to the panel, virtual time for the client's own limits: the clock follows the real time spent, until
// `done` or `limitMs` of real time.
inline void pumpInRealTime(vesk::test::VirtualClock &clock, const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer real;
    real.start();
    qint64 last = 0;
    // The loop ends the same way for success and for the limit, so a caller that cares has to
    // check its condition again, as run() does.
    while (!done() && real.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        const qint64 now = real.elapsed();
        // The clock moves by the time since the last round: readings of 7 and then 13 ms advance
        // it by 7 and then 6. A slow event handler is thus made up for in a single step.
        clock.advance(std::chrono::milliseconds(now - last));
        last = now;
    }
}

// The sign-in over the stand-in panel of the kind given as the test parameter, with the import's peers recorded
// (ImportFixture) and the controller's part of a sign-out recorded in `steps`.
class SignInFixture : public ImportFixture, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"zh_CN"));
        boardsdk::HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0");
        // run() already works here, before the ports are set, because rememberPool() asks whether
        // a pool exists before it reads one.
        run(sdk.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                           QString::fromLatin1(GetParam())));
        c.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
        c.read(storageProvider.notifier()).setState(std::make_shared<SharedPrefsStorage>([this] {
            return prefs.get();
        }));
        SignInPorts p;
        // The return type is spelled out because a lambda would otherwise deduce a value and not a
        // reference to the fixture's SDK.
        p.sdk = [this]() -> boardsdk::BoardSDK & { return sdk; };
        p.ensureSdkReady = []() -> Task<void> { co_return; };
        p.osVersion = [] { return QStringLiteral("10.0.19045"); };
        p.isConnected = [this] { return connected; };
        // Besides the note in steps this clears connected, so a later isConnected() sees the
        // disconnect.
        p.disconnect = [this]() -> Task<void> {
            steps << QStringLiteral("disconnect");
            connected = false;
            co_return;
        };
        p.stopCore = [this]() -> Task<void> {
            steps << QStringLiteral("stop core");
            co_return;
        };
        p.tellSessionExpired = [this] { steps << QStringLiteral("told expired"); };
        // Removes the profile from profilesProvider as well, so tests can check the state and not
        // only the recorded step.
        p.deleteProfile = [this](QString id) -> Task<void> {
            steps << QStringLiteral("delete ") + id;
            notifier(profilesProvider).deleteProfileById(id);
            co_return;
        };
        p.savePreferences = [this]() -> Task<void> {
            steps << QStringLiteral("save");
            co_return;
        };
        // Really deletes the token from the secure store and the preferences, the same two stores
        // the SDK was built with.
        p.deletePersistedToken = [this]() -> Task<void> {
            steps << QStringLiteral("token");
            co_await boardsdk::TokenManager::deletePersistedToken(boardsdk::TokenStores{&secure, prefs.get()});
        };
        p.clearRacingCache = []() -> Task<void> { co_return; };
        p.invalidateSdk = [] {};
        p.homeDir = [] { return vesk::test::testHome(); };
        p.sharedProxyProvidersDir = [] { return vesk::test::testHome() + QStringLiteral("/providers-shared"); };
        c.read(signInPortsProvider.notifier()).setState(p);
        // The provider is set on the class and not on this SDK, so it outlives the fixture unless
        // TearDown clears it.
        boardsdk::HttpService::setContentLanguageProvider(
            []() -> std::optional<QString> { return QStringLiteral("en"); });
    }
    void TearDown() override
    {
        // A sign-in leaves the URL pool's warm-up running; its requests hold the pool, so let it end first. A
        // sign-out replaces the pool while the old one's warm-up may still run, so every pool seen is waited for.
        rememberPool();
        // A pool that is already gone fails to lock and costs no wait; a live one is held by the
        // shared pointer while its discovery ends, for 20 seconds at most.
        for (const auto &weak : pools) {
            if (const auto pool = weak.lock()) {
                pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
            }
        }
        boardsdk::HttpService::setContentLanguageProvider({});
        sdk.dispose();
        // The base goes last because the waits above still need its clock and container.
        ImportFixture::TearDown();
    }

    // The panel answers in real time: virtual time follows the real time spent, so that neither races ahead of
    // the other and the notifier's own waits (retry pauses, polling) still pass.
    template <class T> T run(Task<T> task)
    {
        struct Outcome {
            // An optional cannot hold void, so a bool stands in for the result of a Task<void>.
            std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
            std::exception_ptr error;
            bool done = false;
        };
        // Shared with the coroutine, so that its writes still find a living object if run() gives
        // up first.
        const auto outcome = std::make_shared<Outcome>();
        // Captures nothing and takes its data as parameters: those live in the coroutine's frame,
        // while captures would live in the lambda object.
        auto runner = [](Task<T> awaited, std::shared_ptr<Outcome> out) -> Task<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await awaited;
                    out->result.emplace(true);
                } else {
                    out->result.emplace(co_await awaited);
                }
            } catch (...) {
                // Kept here and thrown again by run(), so that the test sees the failure as if it
                // had called the task directly.
                out->error = std::current_exception();
            }
            out->done = true;
        };
        Task<void> running = runner(std::move(task), outcome);
        pumpUntil([&] { return outcome->done; }, 60000);
        // Comes before the throws below, so that TearDown also knows the pool of a task that
        // failed or ran out of time.
        rememberPool();
        if (!outcome->done) {
            throw std::runtime_error("task did not finish in time");
        }
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome->result);
        }
    }
    void rememberPool()
    {
        // Asking first keeps this look from creating a pool in tests that never needed one.
        if (!c.exists(subscribeUrlPoolProvider)) {
            return;
        }
        if (const auto pool = c.read(subscribeUrlPoolProvider)) {
            // The same pool may be added several times; once its first wait has ended, the repeats
            // return at once.
            pools.push_back(pool);
        }
    }
    void pumpUntil(const std::function<bool()> &done, qint64 limitMs) { pumpInRealTime(clock, done, limitMs); }
    void pumpFor(qint64 ms)
    {
        // The condition is never true, so this always spends the full time.
        pumpUntil([] { return false; }, ms);
    }
    BoardUserAuthNotifier &auth() { return c.read(boardUserAuthProvider.notifier()); }
    const UserAuthState &state() { return c.read(boardUserAuthProvider); }
    int panelRequests(const QString &part)
    {
        int n = 0;
        for (const auto &r : panel.requests()) {
            n += QString::fromStdString(r["target"].get<std::string>()).contains(part);
        }
        return n;
    }

    StubPanel panel{QString::fromLatin1(GetParam())};
    // The stores stand before sdk because members are built in the order of declaration and sdk
    // takes pointers to both; they are also destroyed after it.
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/signin-prefs.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    QStringList steps;
    bool connected = false;
    // Weak, so that the list does not keep a replaced pool alive.
    std::vector<std::weak_ptr<SubscribeUrlPool>> pools;
};

} // namespace vesk::account::test
