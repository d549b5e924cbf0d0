#pragma once

#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vesk {

// Awaits the next emission of `signal` on `sender`; also ends when the sender is destroyed first. The
// waiting task resumes from the event loop, never inside the emission, so it may delete the sender.
template <typename Sender, typename Signal> Task<void> waitForSignal(Sender *sender, Signal signal)
{
    auto outcome = std::make_shared<detail::SharedOutcome<bool>>();
    auto fired = std::make_shared<bool>(false);
    auto context = std::make_unique<QObject>();
    const auto wake = [outcome, fired] {
        if (!*fired) {
            *fired = true;
            outcome->setValue(true);
        }
    };
    QObject::connect(sender, signal, context.get(), wake, Qt::QueuedConnection);
    QObject::connect(sender, &QObject::destroyed, context.get(), wake, Qt::QueuedConnection);
    co_await detail::SharedOutcome<bool>::wait(outcome);
}

} // namespace vesk
