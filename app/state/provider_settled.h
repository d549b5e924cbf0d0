#pragma once

#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <stdexcept>

namespace vesk {

// The value of a future provider once it is no longer loading, or its error. The provider stays watched while this
// waits, and the wait resumes from the event loop rather than inside the container's notification.
template <class T> Task<T> awaitSettled(ProviderContainer &container, const ProviderListenable<AsyncValue<T>> &provider)
{
    auto outcome = std::make_shared<vesk::detail::SharedOutcome<T>>();
    auto settled = std::make_shared<bool>(false);
    ProviderSubscription watching = container.listen(
        provider,
        [outcome, settled](const AsyncValue<T> *, const AsyncValue<T> &next) {
            if (*settled || next.isLoading()) {
                return;
            }
            *settled = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [outcome, next] {
                    if (next.hasError()) {
                        outcome->setError(next.error());
                    } else if (next.value()) {
                        outcome->setValue(*next.value());
                    } else {
                        outcome->setError(std::make_exception_ptr(std::runtime_error("no value")));
                    }
                },
                Qt::QueuedConnection);
        },
        ListenOptions{.fireImmediately = true});
    co_return co_await vesk::detail::SharedOutcome<T>::wait(outcome);
}

} // namespace vesk
