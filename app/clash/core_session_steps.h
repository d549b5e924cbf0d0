#pragma once

#include "runtime/task.h"

namespace vesk {

class CoreService;

// What the handler does with a core once it runs, beyond starting and stopping it: the event streams, the
// re-application of mode, IPv6 and node selections, GLOBAL seeding, TUN reconcile and provider health checks.
// Each step does nothing here; the parts that own them fill them in.
class CoreSessionSteps {
public:
    virtual ~CoreSessionSteps() = default;

    virtual void subscribeStreams(CoreService &) {}
    virtual void stopStreams() {}
    virtual void startLogStream() {}
    virtual void resetGlobalSeed() {}
    virtual Task<void> reapplyMode() { co_return; }
    virtual Task<void> reapplyIpv6() { co_return; }
    virtual Task<void> replaySelections() { co_return; }
    virtual Task<void> seedGlobal() { co_return; }
    virtual void startTunReconcile() {}
    virtual void stopTunReconcile() {}
    // The number of provider health checks that succeeded.
    virtual Task<int> refreshProviderHealthChecks() { co_return 0; }
};

} // namespace vesk
