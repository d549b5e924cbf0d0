#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/config/oss_mode.h"
#include "account/services/account_startup.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The account platform at start-up: the configuration file through the stored source mode into the facade.
namespace vesk::account {
namespace {

using test::await;

class AccountStartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BoardConfig::reset();
        BoardConfig::setPreferences(nullptr);
        OssModeManager::activateModeSideEffects(0);
        OssModeManager::setCurrentMode(0);
        ConfigFileLoader::setPath(QStringLiteral(":/qt/qml/Vesk/assets/config/config.yaml"));
    }
    void writeConfig(const QByteArray &text)
    {
        const QString path = QDir(test::testHome()).filePath(QStringLiteral("account-config.yaml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ConfigFileLoader::setPath(path);
    }

    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/prefs.json"));
    std::shared_ptr<AccountDomains> status = std::make_shared<AccountDomains>();
    BoardSdkProvider provider;
    ProviderContainer container;
};

TEST_F(AccountStartupTest, ConfiguredSourcesInitialiseTheFacadeInTheStoredMode)
{
    writeConfig("panel_type: vuzuzi\napi_prefix: /api/v1\nremote_config:\n  sources:\n"
                "    - name: primary\n      url: https://oss.example/config.json\n");
    await(startAccountPlatform(container, provider, status, prefs.get()));
    ASSERT_NE(BoardConfig::installed(), nullptr);
    EXPECT_EQ(BoardConfigProvider::getPanelType(), QStringLiteral("vuzuzi"));
    EXPECT_EQ(OssModeManager::currentMode(), 0);
}

// The snapshot that lets the next start come up without the network, and the racing-cache clean-up of a mode
// switch, go to the preferences the client starts with.
TEST_F(AccountStartupTest, TheFacadeKeepsItsSnapshotInTheStartUpPreferences)
{
    writeConfig("panel_type: vuzuzi\nremote_config:\n  sources:\n    - url: https://oss.example/config.json\n");
    prefs->setString(BoardConfig::racingCacheKey, QStringLiteral("stale"));
    await(startAccountPlatform(container, provider, status, prefs.get()));
    await(BoardConfig::loadParsedConfig(
        Json::parse(R"({"panels":{"vuzuzi":[{"url":"https://p.example","description":""}]}})")));
    await(BoardConfig::persistSnapshot());
    EXPECT_TRUE(prefs->contains(BoardConfig::snapshotKey));
    await(BoardConfig::clearRacingCache());
    EXPECT_FALSE(prefs->contains(BoardConfig::racingCacheKey));
}

TEST_F(AccountStartupTest, WithoutAnySourceItFailsAndLeavesTheFacadeEmpty)
{
    // The shipped file and a build without addresses: the remote configuration is off.
    try {
        await(startAccountPlatform(container, provider, status, prefs.get()));
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Invalid configuration: Remote config sources cannot be empty");
    }
    EXPECT_EQ(BoardConfig::installed(), nullptr);
}

} // namespace
} // namespace vesk::account
