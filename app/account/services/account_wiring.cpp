/*
 * Joins the racing domains, the SDK provider and the source mode through state kept in a provider
 * container. AccountDomains starts on a private container and moves its values to the
 * application's container on attach(); its accessors go through container() and so follow the
 * move. The SDK inputs and the mode hooks are closures that hold the domains weakly. The factories
 * at the end build the routing backend and the mode manager from provider state.
 */
#include "account/services/account_wiring.h"

#include "account/common/board_data_providers.h"
#include "account/features/domain_status/providers/domain_status_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/subscription/providers/subscribe_url_pool_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "state/provider_container.h"

#include <stdexcept>

namespace vesk::account {

// The private container gives values set before attach() a place to live.
AccountDomains::AccountDomains() : own(std::make_unique<ProviderContainer>()) {}

AccountDomains::~AccountDomains() = default;

ProviderContainer &AccountDomains::container() const
{
    return attached ? *attached : *own;
}

void AccountDomains::attach(ProviderContainer &target)
{
    if (&target == &container())
        return;
    // Both values are read before the switch, since container() answers from the new target
    // afterwards.
    const QString domain = currentDomain();
    const QList<DomainRacingResult> reachable = reachableDomains();
    attached = &target;
    // Empty values are not copied, so attaching does not wipe a domain or a result list that the
    // target already holds.
    if (!domain.isEmpty())
        setDomain(domain);
    if (!reachable.isEmpty())
        setReachableDomains(reachable);
}

QString AccountDomains::currentDomain() const
{
    return container().read(currentDomainProvider).value_or(QString());
}

QList<DomainRacingResult> AccountDomains::reachableDomains() const
{
    return container().read(reachableDomainsProvider);
}

QStringList AccountDomains::reachableOrigins() const
{
    QStringList out;
    for (const auto &domain : reachableDomains())
        out << domain.domain;
    return out;
}

void AccountDomains::setDomain(const QString &domain)
{
    container().read(domainStatusProvider.notifier()).setDomain(domain);
}

void AccountDomains::setReachableDomains(QList<DomainRacingResult> domains)
{
    container().read(reachableDomainsProvider.notifier()).setState(std::move(domains));
}

void AccountDomains::resetReachableDomains()
{
    setReachableDomains({});
}

SdkProviderInputs AccountDomains::inputsFor(const std::shared_ptr<AccountDomains> &domains)
{
    // A strong pointer here would let the stored closures keep the domains alive. Once the domains
    // are gone, the inputs read as an empty domain and an empty list.
    const std::weak_ptr<AccountDomains> weak = domains;
    return SdkProviderInputs{
        [weak] {
            const auto s = weak.lock();
            return s ? s->currentDomain() : QString();
        },
        [weak] {
            const auto s = weak.lock();
            return s ? s->reachableDomains() : QList<DomainRacingResult>{};
        },
    };
}

// The provider is captured by reference and must outlive the hooks. The domains are held weakly,
// so the three hooks that use them do nothing once they are gone.
OssModeHooks ossModeHooksFor(const std::shared_ptr<AccountDomains> &domains, BoardSdkProvider &provider)
{
    const std::weak_ptr<AccountDomains> weak = domains;
    OssModeHooks hooks;
    hooks.setDomain = [weak](QString domain) {
        if (const auto s = weak.lock())
            s->setDomain(domain);
    };
    // Through the account initialisation, which also drops racing results of the old mode still on their way.
    hooks.resetReachableDomains = [weak] {
        if (const auto s = weak.lock())
            s->container().read(initializationProvider.notifier()).resetReachableDomains();
    };
    // The previous source's subscribe URLs carry that account's token: none may survive into the new mode.
    hooks.clearUrlPool = [weak]() -> Task<void> {
        // The local shared pointer lives in the coroutine's frame and keeps the domains alive
        // until the pool is cleared.
        if (const auto s = weak.lock())
            co_await clearSubscribeUrlPool(s->container());
    };
    hooks.rebuildSdk = [&provider]() -> Task<void> {
        // Invalidating comes first so that the read asks for a new SDK. Its result can be dropped
        // because the callback set by publishSdkHandles() puts the built SDK into the container.
        provider.invalidate();
        (void)co_await provider.read();
    };
    return hooks;
}

std::shared_ptr<OssModeStore> ossModeStoreOver(const BoardStorageService &storage)
{
    // The mode store works directly on the preferences, which only this storage type is known to
    // offer here. The pointer cast gives null for another type, and that is raised as a logic
    // error.
    const auto *prefs = dynamic_cast<const SharedPrefsStorage *>(&storage.storage());
    if (!prefs)
        throw std::logic_error("The source mode needs the preferences-backed account storage");
    return std::make_shared<OssModeStore>(prefs->preferences());
}

std::shared_ptr<RoutingBackend> createRoutingBackend(Ref &ref)
{
    return std::make_shared<SupabaseRoutingBackend>(
        std::make_shared<SupabaseService>(ref.watch(routingBackendSettingsProvider)));
}

std::shared_ptr<OssModeManager> createOssModeManager(Ref &ref)
{
    const std::shared_ptr<BoardStorageService> storage = ref.read(storageServiceProvider);
    const AccountPlatformParts parts = ref.watch(accountPlatformPartsProvider);
    OssModeHooks hooks;
    // Until startAccountPlatform() has set both parts, the manager gets empty hooks. The parts are
    // watched, so setting them leads to a manager with working ones.
    if (parts.domains && parts.sdkProvider)
        hooks = ossModeHooksFor(parts.domains, *parts.sdkProvider);
    return std::make_shared<OssModeManager>(ref.watch(routingBackendProvider), ossModeStoreOver(*storage),
                                            std::move(hooks));
}

void publishSdkHandles(BoardSdkProvider &provider, ProviderContainer &container)
{
    // The callback keeps a reference to the container, which must therefore outlive the provider's
    // use of it.
    provider.setOnSdkBuilt([&container](boardsdk::BoardSDK *sdk, int build) {
        container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{sdk, quint64(build)});
    });
}

const StateProvider<QList<DomainRacingResult>> reachableDomainsProvider{QList<DomainRacingResult>{}};

const StateProvider<AccountPlatformParts> accountPlatformPartsProvider{AccountPlatformParts{}};

// These settings feed the backend, and the backend feeds the manager. Each is watched by the next,
// so changed settings carry through to both.
const StateProvider<RoutingBackendSettings> routingBackendSettingsProvider{
    [](Ref &) { return RoutingBackendSettings::fromBuild(); }};

const Provider<std::shared_ptr<RoutingBackend>> routingBackendProvider{createRoutingBackend, Lifetime::KeepAlive};

const Provider<std::shared_ptr<OssModeManager>> ossModeManagerProvider{createOssModeManager, Lifetime::KeepAlive};

} // namespace vesk::account
