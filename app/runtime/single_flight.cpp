/*
 * One flag, set before the task starts and cleared once it ends, turns overlapping calls away.
 */
#include "runtime/single_flight.h"

#include <exception>

namespace vesk {

Task<void> SingleFlight::run(std::function<Task<void>()> task)
{
    if (inFlight) {
        co_return;
    }
    inFlight = true;
    std::exception_ptr error;
    try {
        co_await task();
    } catch (...) {
        // Held until the flag is cleared.
        error = std::current_exception();
    }
    inFlight = false;
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace vesk
