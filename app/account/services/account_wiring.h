#pragma once

#include "account/config/oss_mode.h"
#include "account/racing/domain_racing_service.h"
#include "account/services/sdk_provider.h"
#include "account/services/supabase_service.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <memory>

namespace vesk::account {

class BoardStorageService;

// The reachable panel domains racing found, fastest first (the account initialisation keeps them). The SDK provider
// reads them as failover candidates and the URL pool as origins for mirrors.
extern const StateProvider<QList<DomainRacingResult>> reachableDomainsProvider;

// The panel domain in use and the reachable ones, over a provider container: the domain status notifier holds the
// selected domain. Without a container attached it keeps both in a container of its own. A source-mode switch
// selects the new configuration's first panel and forgets the reachable list, which belonged to the old one.
class AccountDomains {
public:
    AccountDomains();
    ~AccountDomains();
    AccountDomains(const AccountDomains &) = delete;
    AccountDomains &operator=(const AccountDomains &) = delete;

    // From now on the domains live in `container` (which must outlive this object); what was set so far moves along.
    void attach(ProviderContainer &container);
    ProviderContainer &container() const;

    // Empty when none is selected.
    QString currentDomain() const;
    QList<DomainRacingResult> reachableDomains() const;
    // The base URL of every reachable domain, fastest first.
    QStringList reachableOrigins() const;

    void setDomain(const QString &domain);
    void setReachableDomains(QList<DomainRacingResult> domains);
    void resetReachableDomains();

    // Reads these domains for as long as they live; ended ones read as empty.
    static SdkProviderInputs inputsFor(const std::shared_ptr<AccountDomains> &domains);

private:
    std::unique_ptr<ProviderContainer> own;
    ProviderContainer *attached = nullptr;
};

// What a source-mode switch rebuilds: the domains, the subscription URL pool of their container and the SDK of the
// given provider (disposed, invalidated and built anew before the switch goes on).
OssModeHooks ossModeHooksFor(const std::shared_ptr<AccountDomains> &domains, BoardSdkProvider &provider);

// What the start-up hands the container: the running client's domains and the SDK provider a source-mode switch
// rebuilds. Empty until the account platform starts; a manager made before that switches without those hooks.
struct AccountPlatformParts {
    std::shared_ptr<AccountDomains> domains;
    BoardSdkProvider *sdkProvider = nullptr;
    bool operator==(const AccountPlatformParts &) const = default;
};
extern const StateProvider<AccountPlatformParts> accountPlatformPartsProvider;

// Where the routing backend lives: the build settings (off while empty); tests point it at a stand-in.
extern const StateProvider<RoutingBackendSettings> routingBackendSettingsProvider;
std::shared_ptr<RoutingBackend> createRoutingBackend(Ref &ref);
extern const Provider<std::shared_ptr<RoutingBackend>> routingBackendProvider;

// One source-mode manager per container, over the account storage's preferences and the routing backend; it keeps
// its switch queue and registration decisions for as long as the container lives.
std::shared_ptr<OssModeManager> createOssModeManager(Ref &ref);
extern const Provider<std::shared_ptr<OssModeManager>> ossModeManagerProvider;

// The source mode's keys live in the same preferences as the account storage. Fails with a state error when the
// account storage is not the preferences-backed one, since the keys would then land somewhere else.
std::shared_ptr<OssModeStore> ossModeStoreOver(const BoardStorageService &storage);

// Each SDK the provider builds becomes the data providers' SDK handle in the container, so panel values fetched
// through an older SDK are discarded. The container must outlive the provider's builds (or the call be undone by
// `provider.setOnSdkBuilt({})`).
void publishSdkHandles(BoardSdkProvider &provider, ProviderContainer &container);

} // namespace vesk::account
