#include "account/features/auth/providers/config_provider.h"

#include "account/common/board_data_providers.h"
#include "boardsdk/board_sdk.h"

namespace vesk::account {

const FutureProvider<boardsdk::ConfigModel> configProvider{[](Ref ref) -> ProviderTask<boardsdk::ConfigModel> {
    const auto api = watchBoardSdk(ref).config();
    co_return co_await api->getConfig();
}};

} // namespace vesk::account
