#include "account/features/subscription/providers/subscribe_url_pool_provider.h"
#include "account/services/account_wiring.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// Clearing the pool at a source-mode switch or sign-out also reaches what is stored when no pool can be built.
namespace vesk::account {
namespace {

TEST(SubscribeUrlPoolProvider, ClearingWithoutAReadySdkStillRemovesTheStoredUrls)
{
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/p.json"));
    prefs->setString(QString::fromLatin1(SubscribeUrlPool::prefsKey),
                     QStringLiteral(R"({"urls":[],"lastDiscoverAt":null})"));
    const auto domains = std::make_shared<AccountDomains>();
    domains->container().read(storageProvider.notifier()).setState(std::make_shared<SharedPrefsStorage>([&prefs] {
        return prefs.get();
    }));
    // The process SDK is not initialised here, so the pool cannot be built.
    EXPECT_ANY_THROW(domains->container().read(subscribeUrlPoolProvider));

    BoardSdkProvider provider;
    const OssModeHooks hooks = ossModeHooksFor(domains, provider);
    test::await(hooks.clearUrlPool());
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(SubscribeUrlPool::prefsKey)));

    // Without any account storage there is nothing to clear, and no failure.
    const auto bare = std::make_shared<AccountDomains>();
    test::await(ossModeHooksFor(bare, provider).clearUrlPool());
}

} // namespace
} // namespace vesk::account
