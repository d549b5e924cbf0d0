#pragma once

#include "runtime/task.h"

#include <functional>

namespace vesk::account {

// Makes sure the account configuration is there before anyone asks for a panel domain.
class DomainStatusService {
public:
    // Initialises the configuration facade when it has none; the facade's default settings unless replaced.
    using ConfigInitializer = std::function<Task<void>()>;
    explicit DomainStatusService(ConfigInitializer initializer = {});

    // Completes at once when done before; a failure leaves the service uninitialised, so the next call tries again.
    Task<void> initialize();
    void dispose();
    bool isInitialized() const { return initialized; }

private:
    ConfigInitializer initializer;
    bool initialized = false;
};

} // namespace vesk::account
