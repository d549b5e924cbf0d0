/*
 * Overlapping transitions share one signal, which stays unset until 800 ms have passed with none
 * open. Calls to begin and end come in pairs: begin stops the settling timer, and the end that
 * brings the count to zero starts it. The timer's callback then sets the signal that wakes the
 * waiters.
 */
#include "core/network_transition_gate.h"

namespace vesk {

NetworkTransitionGate &NetworkTransitionGate::instance()
{
    static NetworkTransitionGate gate;
    return gate;
}

void NetworkTransitionGate::begin()
{
    settleTimer.stop();
    if (open++ == 0) {
        ++generationCount;
        // A transition that begins within the settling time keeps the signal, so earlier waiters keep waiting.
        if (!settle || settled) {
            settle = std::make_shared<Signal>();
            settled = false;
        }
    }
}

void NetworkTransitionGate::end()
{
    if (open == 0) {
        return;
    }
    if (--open > 0) {
        return;
    }
    settleTimer.stop();
    lastEndMs = Clock::instance().monotonicMs();
    settleTimer.start(kSettleDelay, [this] {
        if (open == 0 && settle && !settled) {
            // Marked before the signal fires, so a begin that follows makes a new signal instead
            // of reusing a spent one.
            settled = true;
            const auto signal = settle;
            signal->setValue(true);
        }
    });
}

bool NetworkTransitionGate::transitioning() const
{
    return settle && !settled;
}

bool NetworkTransitionGate::recentlyTransitioned() const
{
    return transitioning() || (lastEndMs && Clock::instance().monotonicMs() - *lastEndMs < kRecentWindow.count());
}

Task<bool> NetworkTransitionGate::waitUntilSettled()
{
    if (!transitioning()) {
        co_return false;
    }
    // Whichever comes first, the settle signal or the 8 s cap, wakes this waiter.
    auto woken = std::make_shared<Signal>();
    auto done = std::make_shared<bool>(false);
    // The flag and signal are shared because the relay can outlive this coroutine when the cap
    // fires first; the later of the two wakes then does nothing.
    const auto wake = [woken, done] {
        if (!*done) {
            *done = true;
            woken->setValue(true);
        }
    };
    Timer cap;
    cap.start(kMaxWait, wake);
    auto relay = [](std::shared_ptr<Signal> signal, std::function<void()> then) -> Task<void> {
        co_await Signal::wait(signal);
        then();
    };
    launch(QStringLiteral("transition gate wait"), relay(settle, wake));
    co_await Signal::wait(woken);
    co_return true;
}

} // namespace vesk
