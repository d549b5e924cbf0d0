#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/config/remote_config_manager.h"
#include "account/racing/domain_racing_service.h"
#include "account/services/device_label.h"
#include "account/services/sdk_provider.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// From the configuration file to a signed-in panel SDK: the client reads its settings, fetches the encrypted remote
// configuration from the stand-in object storage, races the two panels it lists (one of them slow to answer) and
// signs in to the fast one. The shipped file is one of the QML module's assets, so the test runs in the shell's
// program.
namespace vesk::account {
namespace {

using test::await;

TEST(AccountBootstrapEndToEnd, SignsInToTheFasterPanel)
{
    platform::FakeSecureStore secure;
    platform::SecureStore::setInstance(&secure);
    const auto prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    DeviceLabel::setPreferences(prefs.get());
    BoardConfig::setPreferences(prefs.get());

    test::StubPanel slow(QStringLiteral("vuzuzi"));
    test::StubPanel fast(QStringLiteral("vuzuzi"));
    slow.script({{"GET /api/v1/guest/comm/config", {{"delayMs", 20000}, {"json", {{"data", {}}}}}}});
    test::StubObjectStorage storage;
    Json document = Json::object();
    document["panels"] = {{"vuzuzi",
                           {{{"url", slow.baseUrl().toStdString()}, {"description", "slow"}},
                            {{"url", fast.baseUrl().toStdString()}, {"description", "fast"}}}}};
    storage.put({{"/cfg.json", {{"json", document}, {"xorKey", defaultXorKey().toStdString()}}}});

    // The shipped file, with the build's address of the remote configuration.
    const ConfigSettings file =
        ConfigFileLoader::loadFromFile({{storage.url("/cfg.json")}, "vuzuzi", "/api/v1", "yes"});
    const ConfigSettings settings = await(OssModeManager::applyPersistedModeAtStartup(file, prefs.get()));
    await(BoardConfig::initialize(settings));
    await(BoardConfig::refresh());
    const QStringList panels = BoardConfig::live()->allPanelUrls();
    ASSERT_EQ(panels, (QStringList{slow.baseUrl(), fast.baseUrl()}));

    const auto winner = await(DomainRacingService::raceSelectFastestDomain(panels, true));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, fast.baseUrl());

    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    const DomainRacingResult chosen = *winner;
    SdkProviderInputs inputs;
    inputs.currentDomain = [chosen] { return chosen.domain; };
    inputs.reachableDomains = [chosen] { return QList<DomainRacingResult>{chosen}; };
    BoardSdkProvider provider(inputs, &sdk);
    boardsdk::BoardSDK *ready = await(provider.read());
    ASSERT_EQ(ready, &sdk);
    EXPECT_TRUE(await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));

    bool signedInAtFast = false;
    for (const auto &r : fast.requests())
        signedInAtFast |= r["target"] == "/api/v1/passport/auth/login";
    EXPECT_TRUE(signedInAtFast);
    for (const auto &r : slow.requests())
        EXPECT_NE(r["target"], "/api/v1/passport/auth/login");

    provider.invalidate();
    BoardConfig::reset();
    BoardConfig::setPreferences(nullptr);
    DeviceLabel::setPreferences(nullptr);
    platform::SecureStore::setInstance(nullptr);
}

} // namespace
} // namespace vesk::account
