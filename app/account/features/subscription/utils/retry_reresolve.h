#pragma once

#include "runtime/clock.h"
#include "runtime/task.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace vesk::account {

// Waits before each of the three tries of retryWithReresolve, each measured from the end of the try before.
inline constexpr std::array<std::chrono::milliseconds, 3> kReresolveWaits{
    std::chrono::milliseconds(0), std::chrono::milliseconds(5'000), std::chrono::milliseconds(15'000)};

// Retries an action with a target looked up afresh for every try (the profile to re-import may have changed
// meanwhile): a try without a target, or with one that `skip` rejects, is passed over; a failing action only ends
// its try. True as soon as an action completes, false after the third try.
template <typename Target>
Task<bool> retryWithReresolve(std::function<Task<std::optional<Target>>()> resolve,
                              std::function<bool(const Target &)> skip, std::function<Task<void>(Target)> action)
{
    for (const std::chrono::milliseconds wait : kReresolveWaits) {
        if (wait.count() > 0) {
            co_await sleepFor(wait);
        }
        Task<std::optional<Target>> resolving = resolve();
        const std::optional<Target> target = co_await resolving;
        if (!target || (skip && skip(*target))) {
            continue;
        }
        try {
            Task<void> running = action(*target);
            co_await running;
            co_return true;
        } catch (...) {
            // A failed try is what the next one is for; the caller learns only the final outcome.
        }
    }
    co_return false;
}

} // namespace vesk::account
