#include "account/features/auth/providers/config_provider.h"

#include "account/common/board_data_providers.h"
#include "boardsdk/board_sdk.h"
#include "runtime/latest_wins_serializer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <stdexcept>

namespace vesk::account {

const FutureProvider<boardsdk::ConfigModel> configProvider{[](Ref ref) -> ProviderTask<boardsdk::ConfigModel> {
    const auto api = watchBoardSdk(ref).config();
    co_return co_await api->getConfig();
}};

Task<boardsdk::ConfigModel> awaitGuestConfig(ProviderContainer &container)
{
    using Outcome = vesk::detail::SharedOutcome<boardsdk::ConfigModel>;
    auto outcome = std::make_shared<Outcome>();
    auto settled = std::make_shared<bool>(false);
    // Watched through its loading flag: the value is taken when the flag clears, and handed over from the event
    // loop rather than inside the container's notification.
    ProviderSubscription watching = container.listen(
        configProvider.select([](const AsyncValue<boardsdk::ConfigModel> &value) { return value.isLoading(); }),
        [&container, outcome, settled](const bool *, const bool &loading) {
            if (*settled || loading) {
                return;
            }
            *settled = true;
            const AsyncValue<boardsdk::ConfigModel> now = container.read(configProvider);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [outcome, now] {
                    if (now.hasError()) {
                        outcome->setError(now.error());
                    } else if (now.value()) {
                        outcome->setValue(*now.value());
                    } else {
                        outcome->setError(std::make_exception_ptr(std::runtime_error("no guest configuration")));
                    }
                },
                Qt::QueuedConnection);
        },
        ListenOptions{.fireImmediately = true});
    co_return co_await Outcome::wait(outcome);
}

} // namespace vesk::account
