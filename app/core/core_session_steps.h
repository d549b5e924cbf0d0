#pragma once

#include "runtime/task.h"

#include <QString>

namespace vesk {

// What the handler does with a running core beyond starting it, watching its streams and answering its
// requests: the re-application of mode and IPv6, node selection replay, GLOBAL seeding, TUN reconcile and the
// TUN self-heal. The steps here do nothing; CoreSession is the client's own, and tests record the calls.
class CoreSessionSteps {
public:
    virtual ~CoreSessionSteps() = default;

    virtual void resetGlobalSeed() {}
    virtual Task<void> reapplyMode() { co_return; }
    virtual Task<void> reapplyIpv6() { co_return; }
    virtual Task<void> replaySelections() { co_return; }
    // After a start or a full reload: waited for only while connected in global mode.
    virtual Task<void> seedGlobal() { co_return; }
    // The single-flight seeding run; completes at once when GLOBAL is seeded.
    virtual Task<void> ensureGlobalSeeded() { co_return; }
    // After the mode was switched to global while connected.
    virtual Task<void> verifyGlobalOrReseed() { co_return; }
    virtual void startTunReconcile() {}
    virtual void stopTunReconcile() {}
    // Every core log line, forwarded or not: the TUN self-heal looks for its trigger in them.
    virtual void checkLogForTunSelfHeal(const QString &payload) { static_cast<void>(payload); }
};

} // namespace vesk
