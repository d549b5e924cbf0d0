/*
 * Loads the guest configuration through the watched SDK and lets callers await that one shared
 * result.
 */
#include "account/features/auth/providers/config_provider.h"

#include "account/common/board_data_providers.h"
#include "boardsdk/board_sdk.h"
#include "state/provider_settled.h"

namespace vesk::account {

const FutureProvider<boardsdk::ConfigModel> configProvider{[](Ref ref) -> ProviderTask<boardsdk::ConfigModel> {
    // The local keeps the API handle in the coroutine frame while the fetch is suspended.
    const auto api = watchBoardSdk(ref).config();
    co_return co_await api->getConfig();
}};

Task<boardsdk::ConfigModel> awaitGuestConfig(ProviderContainer &container)
{
    co_return co_await awaitSettled(container, configProvider);
}

} // namespace vesk::account
