#pragma once

#include "runtime/task.h"

#include <QStringList>

namespace vesk {

// The privileged helper service as the core launch uses it.
class CoreHelperClient {
public:
    virtual ~CoreHelperClient() = default;

    // The helper answers its ping with the expected core digest and accepts the shared secret.
    virtual Task<bool> pingHelper() = 0;
    // Asks the helper to start the core with these arguments; true when it accepted.
    virtual Task<bool> startCoreByHelper(const QStringList &arguments) = 0;
    // Asks the helper to stop the core it started; the answer is not looked at.
    virtual Task<void> stopCoreByHelper() = 0;

    // The process-wide client; until one is installed the helper counts as absent.
    static CoreHelperClient &instance();
    // Not owned; nullptr restores the absent helper.
    static void setInstance(CoreHelperClient *client);
};

} // namespace vesk
