#pragma once

#include "account/config/oss_mode.h"
#include "account/domain/domain_racing_service.h"
#include "account/services/sdk_provider.h"

#include <QList>
#include <QString>

#include <memory>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

class BoardStorageService;

// The panel domain the account initialisation selected and the reachable domains racing found, fastest first.
// The SDK provider reads both; a source-mode switch selects the new configuration's first panel and forgets the
// reachable list, which belonged to the old one.
class DomainStatus {
public:
    QString currentDomain() const { return selected; }
    QList<DomainRacingResult> reachableDomains() const { return reachable; }

    void setDomain(const QString &domain) { selected = domain; }
    void setReachableDomains(QList<DomainRacingResult> domains) { reachable = std::move(domains); }
    void resetReachableDomains() { reachable.clear(); }

    // Reads this status for as long as it lives; an ended status reads as empty.
    static SdkProviderInputs inputsFor(const std::shared_ptr<DomainStatus> &status);

private:
    QString selected;
    QList<DomainRacingResult> reachable;
};

// What a source-mode switch rebuilds: the domain status and the SDK of the given provider (disposed, invalidated
// and built anew before the switch goes on).
OssModeHooks ossModeHooksFor(const std::shared_ptr<DomainStatus> &status, BoardSdkProvider &provider);

// The source mode's keys live in the same preferences as the account storage. Fails with a state error when the
// account storage is not the preferences-backed one, since the keys would then land somewhere else.
std::shared_ptr<OssModeStore> ossModeStoreOver(const BoardStorageService &storage);

// Each SDK the provider builds becomes the data providers' SDK handle in the container, so panel values fetched
// through an older SDK are discarded. The container must outlive the provider's builds (or the call be undone by
// `provider.setOnSdkBuilt({})`).
void publishSdkHandles(BoardSdkProvider &provider, ProviderContainer &container);

} // namespace vesk::account
