/*
 * Keeps the shown exit address up to date. A request passes through the debouncer into check,
 * which asks the hooks whether to look up, starts the lookup with a token of its own and publishes
 * loading, testing and result as one state. Overlapping checks are told apart by that token: the
 * newest one owns inFlight, and an older one that resumes later changes nothing.
 */
#include "state/detection_state.h"

#include "runtime/function.h"
#include "state/global_state.h"

#include <QPointer>

namespace vesk {

DetectionState::Hooks DetectionState::Hooks::defaults()
{
    Hooks hooks;
    hooks.isInit = [] { return globalState().appState().isInit; };
    hooks.connected = [] { return globalState().isStart(); };
    hooks.lookup = [](CancelToken &token) { return checkIp(token); };
    return hooks;
}

DetectionState &DetectionState::instance()
{
    static DetectionState state;
    return state;
}

DetectionState::DetectionState(Hooks hooks, QObject *parent) : QObject(parent), hooks(std::move(hooks)) {}

void DetectionState::publish(models::NetworkDetectionState next)
{
    if (next == current) {
        return;
    }
    current = std::move(next);
    emit stateChanged();
}

void DetectionState::startCheck()
{
    if (stopped) {
        return;
    }
    debouncer().call(
        FunctionTag::checkIp,
        [self = QPointer<DetectionState>(this)]() -> Task<void> {
            if (self) {
                co_await self->check();
            }
        },
        kCheckDebounce);
}

void DetectionState::stopChecks()
{
    stopped = true;
    debouncer().cancel(FunctionTag::checkIp);
}

Task<void> DetectionState::check()
{
    if (!hooks.isInit || !hooks.isInit()) {
        co_return;
    }
    const bool connected = hooks.connected && hooks.connected();
    // Disconnected, the exit is this machine's own: one answer is enough until the client connects.
    if (lastConnected == false && !connected && current.ipInfo) {
        co_return;
    }
    // A clear still pending from an earlier empty answer would otherwise wipe the state of this
    // lookup.
    clearTimer.stop();
    foundConnected = false;
    publish({true, current.isTesting, std::nullopt});
    lastConnected = connected;
    if (inFlight) {
        inFlight->cancel();
    }
    const auto token = std::make_shared<CancelToken>();
    inFlight = token;
    publish({current.isLoading, true, current.ipInfo});

    const QPointer<DetectionState> self(this);
    const models::Result<IpInfo> result = co_await hooks.lookup(*token);
    // The wait may have outlived this object or been overtaken by a newer check; self is tested
    // first because inFlight is a member.
    if (!self || inFlight != token) {
        co_return;
    }
    inFlight.reset();
    if (!result.isSuccess()) {
        publish({true, false, std::nullopt});
        co_return;
    }
    if (!result.data) {
        publish({current.isLoading, false, current.ipInfo});
        if (connected && unreachable) {
            unreachable();
        }
        clearTimer.start(kClearDelay, [this] { publish({false, current.isTesting, std::nullopt}); });
        co_return;
    }
    foundConnected = connected;
    publish({false, false, *result.data});
}

} // namespace vesk
