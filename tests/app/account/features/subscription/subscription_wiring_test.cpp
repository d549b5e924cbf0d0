#include "account/features/subscription/providers/subscription_wiring.h"

#include "account/config/config_settings.h"
#include "account/features/profile/profile_update.h"
#include "account/features/subscription/providers/account_session_inputs.h"
#include "account/services/account_wiring.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vesk::account {
namespace {

class SubscriptionWiring : public ::testing::Test {
protected:
    void TearDown() override { ProfileExtension::resetHooks(); }

    void signIn(bool banned, std::optional<QDateTime> expiry, QString subscribeUrl = {})
    {
        UserAuthState auth;
        auth.isAuthenticated = true;
        auth.userInfo = DomainUser{};
        auth.userInfo->banned = banned;
        container.read(boardUserAuthProvider.notifier()).setState(auth);
        DomainSubscription subscription;
        subscription.planId = 1;
        subscription.expiredAt = expiry;
        subscription.subscribeUrl = std::move(subscribeUrl);
        container.read(subscriptionInfoProvider.notifier()).setState(subscription);
    }

    test::VirtualClock clock;
    ProviderContainer container;
};

// The import reads the signed-in account as the sign-in state holds it; without a panel SDK there is no pool, and
// the import goes straight to the direct download.
TEST_F(SubscriptionWiring, ImportReadsTheSignedInAccountAndSkipsAPoolThatCannotBeBuilt)
{
    ProfileImportPorts ports;
    fillSubscriptionPorts(ports, container, std::make_shared<AccountDomains>());
    EXPECT_FALSE(ports.userBanned());
    EXPECT_EQ(ports.subscriptionExpiredAt(), std::nullopt);

    signIn(true, QDateTime::fromSecsSinceEpoch(1'800'000'000));
    EXPECT_TRUE(ports.userBanned());
    EXPECT_EQ(ports.subscriptionExpiredAt(), 1'800'000'000);

    EXPECT_EQ(test::await(ports.pool(), &clock), nullptr);
    EXPECT_EQ(poolAccess(nullptr), nullptr);
    EXPECT_EQ(ports.reachableOrigins(), QStringList());
    EXPECT_EQ(ports.apiProxyUrl(), QString());
    EXPECT_EQ(ports.mirrorOnOrigins(QStringLiteral("https://a.example/api/v1/client/subscribe?token=t"), {}),
              QStringList());
}

// Only the user's own panel subscription may be replaced by the panel's current URL: the token of the signed-in
// subscription decides (no pool can be built here).
TEST_F(SubscriptionWiring, ProfileUpdateAsksThePanelOnlyForTheSignedInSubscription)
{
    installProfileUpdateHooks(container);
    const QString own = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=abc123");
    EXPECT_FALSE(ProfileExtension::belongsToPanelSubscription(own)) << "signed out";
    signIn(false, std::nullopt, QStringLiteral("https://other.example/api/v1/client/subscribe?token=abc123"));
    EXPECT_TRUE(ProfileExtension::belongsToPanelSubscription(own));
    EXPECT_FALSE(
        ProfileExtension::belongsToPanelSubscription(QStringLiteral("https://third.example/sub?token=zzz999")));
}

// Whether an encrypted subscription URL goes to the encrypted service is the configuration file's preference (under
// the build switch), not the panel's feature switch, which only picks the variant a download asks for.
TEST_F(SubscriptionWiring, ImportFollowsTheConfigurationFilesEncryptionPreference)
{
    ProfileImportPorts ports;
    fillSubscriptionPorts(ports, container, std::make_shared<AccountDomains>());
    const QString before = ConfigFileLoader::path();
    const QString path = QDir(test::testHome()).filePath(QStringLiteral("prefer.yaml"));
    ConfigFileLoader::setPath(path);
    // The build's switch is on ("yes"); the panel's feature switch is unknown here (no configuration installed).
    for (const bool prefer : {true, false}) {
        SCOPED_TRACE(prefer);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(prefer ? "subscription:\n  prefer_encrypt: true\n" : "subscription:\n  prefer_encrypt: false\n");
        file.close();
        EXPECT_EQ(ports.preferEncrypt(), prefer);
    }
    ConfigFileLoader::setPath(before);
}

TEST_F(SubscriptionWiring, GuardRefreshWithoutAPoolFailsClearly)
{
    SubscriptionGuardHooks hooks;
    fillGuardPoolHooks(hooks, container);
    ASSERT_TRUE(hooks.serialDownload);
    hooks.reportContentInvalid(QStringLiteral("https://a.example/sub"));
    EXPECT_THROW(test::await(hooks.serialDownload(std::nullopt), &clock), std::runtime_error);
}

} // namespace
} // namespace vesk::account
