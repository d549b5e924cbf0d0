#pragma once

#include "runtime/task.h"

#include <coroutine>
#include <deque>
#include <functional>

namespace vesk {

// Runs jobs one after another in the order of the calls. A failed job passes its error to its own caller and does
// not hold up the jobs behind it. The chain must outlive the jobs it runs.
class SerialChain {
public:
    SerialChain() = default;
    SerialChain(const SerialChain &) = delete;
    SerialChain &operator=(const SerialChain &) = delete;

    Task<void> run(std::function<Task<void>()> job)
    {
        if (busy) {
            // Named: GCC 12 miscompiles braced temporaries inside co_await expressions.
            Turn turn{this};
            co_await turn;
        }
        busy = true;
        try {
            co_await job();
        } catch (...) {
            handOver();
            throw;
        }
        handOver();
    }

    bool isBusy() const { return busy; }
    int waiting() const { return static_cast<int>(queue.size()); }

private:
    struct Turn {
        SerialChain *chain;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { chain->queue.push_back(h); }
        void await_resume() const noexcept {}
    };

    void handOver()
    {
        if (queue.empty()) {
            busy = false;
            return;
        }
        const auto next = queue.front();
        queue.pop_front();
        next.resume();
    }

    bool busy = false;
    std::deque<std::coroutine_handle<>> queue;
};

} // namespace vesk
