#pragma once

#include "common/ip_info.h"
#include "models/common.h"
#include "models/selector.h"
#include "runtime/cancel_token.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/exit_ip.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The public exit address and its country, looked up again after everything that can change them. At most one
// lookup counts at a time; a burst of requests ends in one lookup 1.2 s after the last.
class DetectionState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckDebounce{1200};
    static constexpr std::chrono::milliseconds kClearDelay{300};

    struct Hooks {
        // The client has finished initialising.
        std::function<bool()> isInit;
        // A connection's run time is set.
        std::function<bool()> connected;
        // The geo-IP lookup: a success with the first good answer, a success without data when no service
        // answered, or an error.
        std::function<Task<models::Result<IpInfo>>(CancelToken &token)> lookup;

        // The application state and the public geo-IP services.
        static Hooks defaults();
    };

    static DetectionState &instance();
    explicit DetectionState(Hooks hooks = Hooks::defaults(), QObject *parent = nullptr);

    // Schedules a lookup under the shared debouncer's checkIp tag, unless the client is quitting.
    void startCheck();
    // The client is quitting: the pending lookup is dropped and none is scheduled again, since a timer started now
    // would outlive the event loop that runs it.
    void stopChecks();
    // The lookup itself.
    Task<void> check();

    const models::NetworkDetectionState &state() const { return current; }
    // Whether the shown address was looked up while connected.
    bool foundWhileConnected() const { return foundConnected; }
    // Called once for each lookup that found nothing while connected: the node may be unreachable.
    void setUnreachableHook(std::function<void()> hook) { unreachable = std::move(hook); }

signals:
    void stateChanged();

private:
    void publish(models::NetworkDetectionState next);

    Hooks hooks;
    models::NetworkDetectionState current{true, false, std::nullopt};
    std::optional<bool> lastConnected;
    bool foundConnected = false;
    bool stopped = false;
    std::shared_ptr<CancelToken> inFlight;
    Timer clearTimer;
    std::function<void()> unreachable;
};

} // namespace vesk
