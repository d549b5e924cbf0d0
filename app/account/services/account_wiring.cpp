#include "account/services/account_wiring.h"

#include "account/core/board_data_providers.h"
#include "account/core/board_storage_service.h"
#include "account/core/shared_prefs_storage.h"
#include "providers/provider_container.h"

#include <stdexcept>

namespace vesk::account {

SdkProviderInputs DomainStatus::inputsFor(const std::shared_ptr<DomainStatus> &status)
{
    const std::weak_ptr<DomainStatus> weak = status;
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

OssModeHooks ossModeHooksFor(const std::shared_ptr<DomainStatus> &status, BoardSdkProvider &provider)
{
    const std::weak_ptr<DomainStatus> weak = status;
    OssModeHooks hooks;
    hooks.setDomain = [weak](QString domain) {
        if (const auto s = weak.lock())
            s->setDomain(domain);
    };
    hooks.resetReachableDomains = [weak] {
        if (const auto s = weak.lock())
            s->resetReachableDomains();
    };
    // The subscription download keeps no URL pool yet; once it does, the switch must empty it here.
    hooks.clearUrlPool = []() -> Task<void> { co_return; };
    hooks.rebuildSdk = [&provider]() -> Task<void> {
        provider.invalidate();
        (void)co_await provider.read();
    };
    return hooks;
}

std::shared_ptr<OssModeStore> ossModeStoreOver(const BoardStorageService &storage)
{
    const auto *prefs = dynamic_cast<const SharedPrefsStorage *>(&storage.storage());
    if (!prefs)
        throw std::logic_error("The source mode needs the preferences-backed account storage");
    return std::make_shared<OssModeStore>(prefs->preferences());
}

void publishSdkHandles(BoardSdkProvider &provider, ProviderContainer &container)
{
    provider.setOnSdkBuilt([&container](boardsdk::BoardSDK *sdk, int build) {
        container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{sdk, quint64(build)});
    });
}

} // namespace vesk::account
