#pragma once

#include "account/features/domain_status/models/domain_status_state.h"
#include "account/features/domain_status/services/domain_status_service.h"
#include "state/provider_container.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::account {

// How the domain service initialises the configuration; empty means the facade's own default settings. Tests put a
// failing or counting one here.
extern const StateProvider<DomainStatusService::ConfigInitializer> domainStatusInitializerProvider;

std::shared_ptr<DomainStatusService> createDomainStatusService(Ref &ref);
extern const Provider<std::shared_ptr<DomainStatusService>> domainStatusServiceProvider;

// Holds the panel domain in use. Starts `checking` and stays so once the configuration is ready, until a domain is
// set; a configuration that cannot be initialised leaves it `failed`.
class DomainStatusNotifier : public Notifier<DomainStatusState> {
public:
    DomainStatusState build() override;

    // The domain the account initialisation or a source-mode switch settled on becomes the only known one.
    void setDomain(const QString &domain);

private:
    Task<void> initializeService(std::shared_ptr<DomainStatusService> service);

    // Lets the deferred start see whether this notifier still exists.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

extern const NotifierProvider<DomainStatusNotifier> domainStatusProvider;

extern const Provider<std::optional<QString>> currentDomainProvider;

} // namespace vesk::account
