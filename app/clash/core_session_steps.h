#pragma once

#include "runtime/task.h"

#include <QString>

namespace vesk {

// What the handler does with a running core beyond starting it, watching its streams and answering its
// requests: the re-application of mode and IPv6, node selection replay, GLOBAL seeding, TUN reconcile and the
// TUN self-heal. Each step does nothing here; the parts that own them fill them in.
class CoreSessionSteps {
public:
    virtual ~CoreSessionSteps() = default;

    virtual void resetGlobalSeed() {}
    virtual Task<void> reapplyMode() { co_return; }
    virtual Task<void> reapplyIpv6() { co_return; }
    virtual Task<void> replaySelections() { co_return; }
    virtual Task<void> seedGlobal() { co_return; }
    virtual void startTunReconcile() {}
    virtual void stopTunReconcile() {}
    // Every core log line, forwarded or not: the TUN self-heal looks for its trigger in them.
    virtual void checkLogForTunSelfHeal(const QString &payload) { static_cast<void>(payload); }
};

} // namespace vesk
