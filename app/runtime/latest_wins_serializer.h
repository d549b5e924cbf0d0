#pragma once

#include "runtime/launch.h"
#include "runtime/task.h"

#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {
namespace detail {

// A result that arrives once and is handed to every coroutine waiting for it.
template <typename T> class SharedOutcome {
public:
    void setValue(T result)
    {
        value.emplace(std::move(result));
        wakeAll();
    }

    void setError(std::exception_ptr failure)
    {
        error = std::move(failure);
        wakeAll();
    }

    // co_await outcome->wait() yields a copy of the value or rethrows the error.
    static auto wait(std::shared_ptr<SharedOutcome> outcome)
    {
        struct Awaiter {
            std::shared_ptr<SharedOutcome> outcome;
            bool await_ready() const noexcept { return outcome->done; }
            void await_suspend(std::coroutine_handle<> waiter) { outcome->waiters.push_back(waiter); }
            T await_resume() const
            {
                if (outcome->error) {
                    std::rethrow_exception(outcome->error);
                }
                return *outcome->value;
            }
        };
        return Awaiter{std::move(outcome)};
    }

private:
    void wakeAll()
    {
        done = true;
        // A resumed waiter may run arbitrary code; iterate over a list nobody else sees.
        const std::vector<std::coroutine_handle<>> woken = std::exchange(waiters, {});
        for (const auto waiter : woken) {
            waiter.resume();
        }
    }

    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

} // namespace detail

// Runs one asynchronous task at a time. Of the requests that arrive while a task runs only the
// newest waits; it starts as soon as the running task ends (with a value or an error), and the
// callers of every request it replaced receive its result or error. A replaced request never runs.
// The serializer must outlive the tasks it runs.
template <typename Request, typename Result> class LatestWinsSerializer {
    static_assert(!std::is_void_v<Result>, "a serialized task produces a result");

public:
    // The task may take the request by reference: it stays valid until the task ends.
    using Body = std::function<Task<Result>(const Request &)>;

    LatestWinsSerializer() = default;
    LatestWinsSerializer(const LatestWinsSerializer &) = delete;
    LatestWinsSerializer &operator=(const LatestWinsSerializer &) = delete;

    Task<Result> run(Request request, Body body)
    {
        if (!running) {
            co_return co_await start(std::move(request), std::move(body));
        }
        pendingParams.emplace(std::move(request));
        pendingBody = std::move(body);
        if (!pendingOutcome) {
            pendingOutcome = std::make_shared<Outcome>();
        }
        co_return co_await Outcome::wait(pendingOutcome);
    }

    bool isRunning() const { return running; }
    bool hasPending() const { return pendingParams.has_value(); }

private:
    using Outcome = detail::SharedOutcome<Result>;

    Task<Result> start(Request request, Body body)
    {
        running = true;
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await body(request));
        } catch (...) {
            error = std::current_exception();
        }
        running = false;
        if (pendingParams) {
            Request next = std::move(*pendingParams);
            pendingParams.reset();
            Body nextBody = std::exchange(pendingBody, {});
            std::shared_ptr<Outcome> outcome = std::exchange(pendingOutcome, {});
            launch(QStringLiteral("latest-wins request"),
                   forward(start(std::move(next), std::move(nextBody)), std::move(outcome)));
        }
        if (error) {
            std::rethrow_exception(error);
        }
        co_return std::move(*value);
    }

    // The shared outcome takes the error, so this task itself never fails.
    static Task<void> forward(Task<Result> task, std::shared_ptr<Outcome> outcome)
    {
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            outcome->setError(error);
        } else {
            outcome->setValue(std::move(*value));
        }
    }

    bool running = false;
    std::optional<Request> pendingParams;
    Body pendingBody;
    std::shared_ptr<Outcome> pendingOutcome;
};

} // namespace vesk
