#pragma once

#include "runtime/task.h"

#include <functional>

namespace vesk {

// Skips a task while the previous run is still going: a call made meanwhile completes at once,
// without running its task and without waiting for the running one. The object must outlive the
// runs it starts.
class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    // The task's error reaches the caller; the run counts as ended either way.
    Task<void> run(std::function<Task<void>()> task);

    bool isInFlight() const { return inFlight; }

private:
    bool inFlight = false;
};

} // namespace vesk
