#pragma once

#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/launch.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

namespace detail {

template <typename T> struct TimeoutState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    Timer timer;

    void wake()
    {
        if (waiter) {
            std::exchange(waiter, {}).resume();
        }
    }
};

} // namespace detail

// Waits for `task` at most `limit` (on the process clock). On expiry the caller gets a TimeoutException naming
// `what`; the task is not cancelled: it runs on unobserved, and what it returns or throws later is dropped.
template <typename T> Task<T> withTimeout(Task<T> task, std::chrono::milliseconds limit, QString what)
{
    using State = detail::TimeoutState<T>;
    auto state = std::make_shared<State>();
    state->timer.start(limit, [weak = std::weak_ptr<State>(state)] {
        const auto s = weak.lock();
        if (!s || s->finished) {
            return;
        }
        s->timedOut = true;
        s->wake();
    });
    auto runner = [](Task<T> awaited, std::shared_ptr<State> s) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await awaited;
                s->value.emplace(true);
            } else {
                s->value.emplace(co_await awaited);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        if (s->timedOut) {
            co_return;
        }
        s->finished = true;
        s->timer.stop();
        s->wake();
    };
    launch(QStringLiteral("timeout: ") + what, runner(std::move(task), state));

    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->finished || s->timedOut; }
        void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
        void await_resume() const noexcept {}
    };
    // Named: GCC 12 miscompiles braced temporaries inside co_await expressions.
    Awaiter awaiter{state};
    co_await awaiter;
    if (!state->finished) {
        throw TimeoutException(what);
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*state->value);
    }
}

} // namespace vesk
