/*
 * Connects the profile import, the subscription guard and the profile update to the subscription
 * services by filling their structs of callbacks. Callbacks that need account state keep a pointer
 * to the container and look up the pool, the user or the subscription at each call, so a rebuilt
 * pool or a new sign-in is seen without filling them again. The container must therefore outlive
 * the callbacks. When no pool can be had, each callback has its own answer: a null access, an
 * exception, a report dropped or false.
 */
#include "account/features/subscription/providers/subscription_wiring.h"

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/features/profile/profile_update.h"
#include "account/features/subscription/providers/account_session_inputs.h"
#include "account/features/subscription/providers/subscribe_url_pool_provider.h"
#include "account/features/subscription/services/encrypted_subscription_service.h"
#include "account/features/subscription/services/subscribe_url_pool.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/features/subscription/utils/subscription_url_helper.h"
#include "account/services/account_wiring.h"
#include "state/provider_container.h"

#include <exception>

namespace vesk::account {
namespace {

// Adapts the pool to the interface the import works with. It shares ownership, so an import keeps
// the pool it started with even when the provider has moved on to a new one.
class PoolAccess final : public SubscriptionPoolAccess {
public:
    explicit PoolAccess(std::shared_ptr<SubscribeUrlPool> pool) : pool(std::move(pool)) {}

    void adoptSubscription(const QString &url) override { pool->adoptSubscription(url); }
    bool hasUrls() const override { return pool->hasUrls(); }
    Task<PoolWinner> raceDownload(QString socksUrl) override
    {
        std::optional<QString> socks;
        // The interface marks "no proxy" with an empty string, the pool with an empty optional;
        // passing the empty string on would name a proxy without an address.
        if (!socksUrl.isEmpty()) {
            socks = socksUrl;
        }
        Task<SubscribeDownloadResult> racing = pool->raceDownload(socks);
        co_return co_await racing;
    }
    void reportContentInvalid(const QString &url) override { pool->reportContentInvalid(url); }

private:
    std::shared_ptr<SubscribeUrlPool> pool;
};

// The pool of the current panel SDK, or none while there is no SDK to build one from.
std::shared_ptr<SubscribeUrlPool> currentPool(ProviderContainer &container)
{
    // Reading the provider may build the pool, and that throws without a ready SDK or with
    // unsuitable storage. Both cases come out as null, which callers have to test.
    try {
        return container.read(subscribeUrlPoolProvider);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Before the remote configuration is installed there is no API proxy.
template <class T, class F> T configValue(F read, T fallback)
{
    // Whatever standard exception read throws is taken as "not configured" and answered with the
    // fallback.
    try {
        return read();
    } catch (const std::exception &) {
        return fallback;
    }
}

Task<PoolDownloadResult> serialThrough(ProviderContainer *container, std::optional<QString> socks)
{
    // Held in the frame for the whole download, so a pool replaced during the wait is not
    // destroyed under it.
    const std::shared_ptr<SubscribeUrlPool> pool = currentPool(*container);
    if (!pool) {
        // The result type is a finished download, so a missing pool is reported as an exception
        // for the caller to handle.
        throw std::runtime_error("订阅地址池不可用");
    }
    Task<SubscribeDownloadResult> downloading = pool->serialDownload(std::move(socks));
    co_return co_await downloading;
}

Task<EncryptedSubscriptionAnswer> smartThrough(std::optional<QString> token, bool useRacing, bool useEncrypt)
{
    Task<SubscriptionResult> asking =
        EncryptedSubscriptionService::getSubscriptionSmart(std::move(token), useRacing, useEncrypt);
    const SubscriptionResult r = co_await asking;
    // Missing data becomes an empty string, so success has to be read from the flag and not from
    // the text.
    co_return EncryptedSubscriptionAnswer{r.success, r.data.value_or(QString()), r.encryption,
                                          r.keyUsed, r.subscriptionInfo,         r.error};
}

} // namespace

std::shared_ptr<SubscriptionPoolAccess> poolAccess(std::shared_ptr<SubscribeUrlPool> pool)
{
    // Null stays null, so the import sees a missing pool as a null access and not as an adapter
    // around nothing.
    return pool ? std::make_shared<PoolAccess>(std::move(pool)) : nullptr;
}

void fillSubscriptionPorts(ProfileImportPorts &ports, ProviderContainer &container,
                           std::shared_ptr<AccountDomains> domains)
{
    // The lambdas copy this pointer; capturing the parameter by reference would tie them to this
    // call.
    ProviderContainer *state = &container;
    ports.pool = [state]() -> Task<std::shared_ptr<SubscriptionPoolAccess>> {
        co_return poolAccess(currentPool(*state));
    };
    ports.downloadSubscription = [](QString url, bool banned, std::optional<qint64> expiredAt,
                                    std::optional<QString> socks) {
        return downloadSubscription(std::move(url), banned, expiredAt, std::move(socks));
    };
    ports.getSubscriptionSmart = [](std::optional<QString> token, bool useRacing, bool useEncrypt) {
        return smartThrough(std::move(token), useRacing, useEncrypt);
    };
    ports.mirrorOnOrigins = [](const QString &url, const QStringList &origins) {
        return SubscriptionUrlHelper::mirrorOnOrigins(url, origins);
    };
    // The domains are shared with the callback and may be null, which gives an empty list of
    // origins.
    ports.reachableOrigins = [domains] { return domains ? domains->reachableOrigins() : QStringList(); };
    ports.userBanned = [state] {
        const UserAuthState auth = state->read(boardUserAuthProvider);
        // Without user information, as when signed out, the user counts as not banned.
        return auth.userInfo && auth.userInfo->banned;
    };
    ports.subscriptionExpiredAt = [state]() -> std::optional<qint64> {
        const std::optional<DomainSubscription> subscription = state->read(subscriptionInfoProvider);
        // No subscription and a subscription without an expiry date give the same answer, so the
        // caller cannot tell them apart.
        if (!subscription || !subscription->expiredAt) {
            return std::nullopt;
        }
        return subscription->expiredAt->toSecsSinceEpoch();
    };
    // The import's own preference (the build switch and the configuration file), not the panel's feature switch
    // that decides which variant a download asks for.
    ports.preferEncrypt = [] { return ConfigFileLoaderHelper::getPreferEncrypt(); };
    ports.apiProxyUrl = [] { return configValue<QString>([] { return BoardConfig::apiProxyUrl(); }, QString()); };
}

void fillGuardPoolHooks(SubscriptionGuardHooks &hooks, ProviderContainer &container)
{
    ProviderContainer *state = &container;
    // The two hooks differ without a pool: a download throws, while a report about bad content is
    // dropped, there being no entry to mark.
    hooks.serialDownload = [state](std::optional<QString> socks) { return serialThrough(state, std::move(socks)); };
    hooks.reportContentInvalid = [state](const QString &url) {
        if (const std::shared_ptr<SubscribeUrlPool> pool = currentPool(*state)) {
            pool->reportContentInvalid(url);
        }
    };
}

void installProfileUpdateHooks(ProviderContainer &container)
{
    ProviderContainer *state = &container;
    // A reference to the hooks shared by the profile code: the assignments take effect there at
    // once, and installing again with another container replaces them.
    ProfileExtension::Hooks &hooks = ProfileExtension::hooks();
    hooks.userSubscriptionToken = [state]() -> std::optional<QString> {
        const std::optional<DomainSubscription> subscription = state->read(subscriptionInfoProvider);
        if (!subscription) {
            return std::nullopt;
        }
        // An empty token counts as missing, and the one inside the subscription URL is used
        // instead.
        if (subscription->token && !subscription->token->isEmpty()) {
            return subscription->token;
        }
        return SubscriptionUrlHelper::extractTokenFromUrl(subscription->subscribeUrl);
    };
    hooks.isPoolUrl = [state](const QString &url) {
        const std::shared_ptr<SubscribeUrlPool> pool = currentPool(*state);
        // Without a pool no URL belongs to it, so the answer is false and not an error.
        return pool && pool->urls().contains(url);
    };
}

} // namespace vesk::account
