#pragma once

#include "runtime/clock.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace vesk {

// Awaits the next emission of `signal` on `sender`; also ends when the sender is destroyed first. The
// waiting task resumes from the event loop, never inside the emission, so it may delete the sender.
template <typename Sender, typename Signal> Task<void> waitForSignal(Sender *sender, Signal signal)
{
    auto outcome = std::make_shared<detail::SharedOutcome<bool>>();
    auto fired = std::make_shared<bool>(false);
    FrameScope scope;
    const auto wake = [outcome, fired] {
        if (!*fired) {
            *fired = true;
            outcome->setValue(true);
        }
    };
    QObject::connect(sender, signal, scope.context(), wake, Qt::QueuedConnection);
    QObject::connect(sender, &QObject::destroyed, scope.context(), wake, Qt::QueuedConnection);
    co_await detail::SharedOutcome<bool>::wait(outcome);
}

// Awaits the next emission of `signal` on `sender` for at most `limit` on the current clock: true when the
// signal came first, false when the limit passed or the sender was destroyed.
template <typename Sender, typename Signal>
Task<bool> waitForSignalFor(Sender *sender, Signal signal, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<detail::SharedOutcome<bool>>();
    auto settled = std::make_shared<bool>(false);
    FrameScope scope;
    const auto settle = [outcome, settled](bool signalled) {
        if (!*settled) {
            *settled = true;
            outcome->setValue(signalled);
        }
    };
    QObject::connect(
        sender, signal, scope.context(), [settle] { settle(true); }, Qt::QueuedConnection);
    QObject::connect(
        sender, &QObject::destroyed, scope.context(), [settle] { settle(false); }, Qt::QueuedConnection);
    Timer limitTimer;
    limitTimer.start(limit, [settle] { settle(false); });
    co_return co_await detail::SharedOutcome<bool>::wait(outcome);
}

} // namespace vesk
