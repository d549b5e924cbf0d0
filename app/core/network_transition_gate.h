#pragma once

#include "runtime/clock.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk {

// Counts core and tunnel transitions (full core setups, connects and disconnects) for the whole process, so
// that other work can wait until the data path has settled or tell a failure caused by a transition.
class NetworkTransitionGate {
public:
    static constexpr std::chrono::milliseconds kSettleDelay{800};
    static constexpr std::chrono::milliseconds kMaxWait{8'000};
    static constexpr std::chrono::milliseconds kRecentWindow{10'000};

    static NetworkTransitionGate &instance();

    NetworkTransitionGate() = default;
    NetworkTransitionGate(const NetworkTransitionGate &) = delete;
    NetworkTransitionGate &operator=(const NetworkTransitionGate &) = delete;

    void begin();
    void end();

    // Runs `body` between begin and end; end also runs when the body fails, and the error passes on.
    template <typename T> Task<T> track(std::function<Task<T>()> body)
    {
        begin();
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        try {
            Task<T> running = body();
            if constexpr (std::is_void_v<T>) {
                co_await running;
                value.emplace(true);
            } else {
                value.emplace(co_await running);
            }
        } catch (...) {
            error = std::current_exception();
        }
        end();
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*value);
        }
    }

    // A transition is open, or the last one ended less than 800 ms ago.
    bool transitioning() const;
    // Transitioning, or the last transition ended less than 10 s ago.
    bool recentlyTransitioned() const;
    // Grows by one each time a transition begins while none was open.
    quint64 generation() const { return generationCount; }
    int openCount() const { return open; }

    // While transitioning: waits until settled, at most 8 s, and answers true. Otherwise false at once.
    Task<bool> waitUntilSettled();

private:
    using Signal = detail::SharedOutcome<bool>;

    int open = 0;
    std::optional<qint64> lastEndMs;
    std::shared_ptr<Signal> settle;
    bool settled = true;
    Timer settleTimer;
    quint64 generationCount = 0;
};

} // namespace vesk
