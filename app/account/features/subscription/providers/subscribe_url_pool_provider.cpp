/*
 * Builds the subscription URL pool from the account's preferences, the panel SDK and the download
 * function, and empties it when the account changes. The storage, the SDK and the download
 * function are watched, so a change in one of them leads to a new pool, while the disposal hook
 * retires the old one. Clearing goes through the pool when it can be had and otherwise works
 * directly on the stored key.
 */
#include "account/features/subscription/providers/subscribe_url_pool_provider.h"

#include "account/common/board_data_providers.h"
#include "account/services/account_wiring.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "log/file_logger.h"
#include "runtime/launch.h"
#include "state/preferences.h"

#include <stdexcept>

namespace vesk::account {

namespace {
const FileLogger poolProviderLogger(QStringLiteral("subscribe_url_pool"));
} // namespace

std::shared_ptr<SubscribeUrlPool> createSubscribeUrlPool(Ref &ref)
{
    const auto storage = ref.watch(storageProvider);
    // The pool needs the raw preferences object, which is reached here through the concrete
    // storage class; any other storage is refused.
    const auto *prefs = dynamic_cast<const SharedPrefsStorage *>(storage.get());
    if (!prefs)
        throw std::logic_error("Bad state: the subscription URL pool needs the preferences-backed account storage");
    const auto api = watchBoardSdk(ref).subscription();
    const SubscriptionFetch fetch = ref.watch(subscriptionFetchProvider);
    // Read anew at every use; once this pool is retired its ref is gone and it sees no origins.
    auto origins = [ref]() -> QStringList {
        try {
            QStringList out;
            for (const auto &domain : ref.read(reachableDomainsProvider))
                out << domain.domain;
            return out;
        } catch (const ProviderDisposedError &) {
            return {};
        }
    };
    auto pool = std::make_shared<SubscribeUrlPool>(prefs->preferences(), api, std::move(origins), fetch);
    // The hook shares ownership, so the pool still exists when it is told to retire.
    ref.onDispose([pool] { pool->retire(); });
    return pool;
}

Task<void> clearSubscribeUrlPool(ProviderContainer &container)
{
    std::shared_ptr<SubscribeUrlPool> pool;
    try {
        pool = container.read(subscribeUrlPoolProvider);
    } catch (...) {
        // No pool without a ready SDK; what an earlier run stored still names the previous account's URLs.
        poolProviderLogger.warning(QStringLiteral("[Pool] 池不可用，只清除已保存的 URL: ") +
                                   describeError(std::current_exception()));
        const auto storage = container.read(storageProvider);
        if (const auto *prefs = dynamic_cast<const SharedPrefsStorage *>(storage.get()); prefs && prefs->preferences())
            prefs->preferences()->remove(QString::fromLatin1(SubscribeUrlPool::prefsKey));
        // Ends here because pool is still null on this path.
        co_return;
    }
    // The local pointer keeps the pool alive until clearing has finished, even if the provider
    // replaces it meanwhile.
    co_await pool->clearAll();
}

const StateProvider<SubscriptionFetch> subscriptionFetchProvider{SubscriptionFetch{}};

const Provider<std::shared_ptr<SubscribeUrlPool>> subscribeUrlPoolProvider{createSubscribeUrlPool, Lifetime::KeepAlive};

} // namespace vesk::account
