#pragma once

#include "runtime/clock.h"

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::boardsdk {

// Something several coroutines wait for, each at most for a time of its own (on the process clock).
// Firing resumes every waiter still waiting; waiting on a fired event does not suspend.
class OneShotEvent {
public:
    void fire()
    {
        fired = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (const auto &waiter : pending) {
            if (!waiter->resumed) {
                waiter->resumed = true;
                waiter->handle.resume();
            }
        }
    }
    bool isFired() const { return fired; }

    // co_await event->wait(limit): true when the event fired, false when the limit passed first.
    auto wait(std::shared_ptr<OneShotEvent> self, std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        struct Awaiter {
            std::shared_ptr<OneShotEvent> event;
            std::optional<std::chrono::milliseconds> limit;
            std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
            Timer timer;
            bool timedOut = false;

            bool await_ready() const noexcept { return event->fired; }
            void await_suspend(std::coroutine_handle<> h)
            {
                waiter->handle = h;
                event->waiters.push_back(waiter);
                if (limit) {
                    timer.start(*limit, [w = waiter, this] {
                        if (!w->resumed) {
                            w->resumed = true;
                            timedOut = true;
                            w->handle.resume();
                        }
                    });
                }
            }
            bool await_resume()
            {
                timer.stop();
                return !timedOut;
            }
        };
        return Awaiter{std::move(self), limit};
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
    };
    bool fired = false;
    std::vector<std::shared_ptr<Waiter>> waiters;
};

} // namespace vesk::boardsdk
