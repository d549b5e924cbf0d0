/*
 * Turns each changed proxy state from the container into a start or stop of the system proxy.
 * Deliveries are queued, and a single drain coroutine awaits update for one state at a time;
 * update also sets or clears the registry marker. Both coroutines hold the shared life flag, which
 * the destructor turns false, and test it after an await before they touch the manager again.
 */
#include "core/proxy_manager.h"

#include "log/common_print.h"
#include "runtime/launch.h"
#include "state/derived_state.h"

namespace vesk {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString answerText(const std::optional<bool> &answer)
{
    return answer ? boolText(*answer) : QStringLiteral("null");
}

} // namespace

ProxyManager::ProxyManager(ProviderContainer &container, Proxy &proxy, platform::RegistryValues &markerStore)
    : container(container), proxy(proxy), markerStore(markerStore)
{
}

ProxyManager::~ProxyManager()
{
    *alive = false;
}

void ProxyManager::start()
{
    subscription = container.listen(
        proxyStateProvider,
        [this](const models::ProxyState *previous, const models::ProxyState &next) { onStateChanged(previous, next); },
        ListenOptions{.fireImmediately = true});
}

void ProxyManager::onStateChanged(const models::ProxyState *previous, const models::ProxyState &next)
{
    commonPrint().log(QStringLiteral("[ProxyManager] proxyStateProvider changed: prev=") +
                      (previous ? boolText(previous->isStart) : QStringLiteral("null")) + QStringLiteral(", next=") +
                      boolText(next.isStart) + QStringLiteral(", systemProxy=") + boolText(next.systemProxy));
    // The first delivery has no previous state, so it is queued even if nothing has changed since.
    if (previous && *previous == next)
        return;
    queue.push_back(next);
    // While drain awaits an update, running is still true, so a new state only joins the queue; a
    // second drain would let two updates overlap.
    if (!running) {
        running = true;
        launch(QStringLiteral("ProxyManager update chain"), drain());
    }
}

Task<void> ProxyManager::drain()
{
    // A copy of the pointer, because the member is destroyed with the manager and the flag must
    // stay readable after that.
    const std::shared_ptr<bool> life = alive;
    while (*life && !queue.empty()) {
        const models::ProxyState state = queue.front();
        queue.pop_front();
        try {
            co_await update(state);
        } catch (...) {
            if (*life)
                commonPrint().log(QStringLiteral("[ProxyManager] _updateProxy error: ") +
                                  describeError(std::current_exception()));
        }
    }
    // Nothing is awaited between the empty-queue test and this reset, so no delivery on this
    // thread can fall between them and be left without a drain.
    if (*life)
        running = false;
}

Task<void> ProxyManager::update(models::ProxyState state)
{
    const std::shared_ptr<bool> life = alive;
    if (state.isStart && state.systemProxy) {
        commonPrint().log(QStringLiteral("[ProxyManager] startProxy port=") + QString::number(state.port) +
                          QStringLiteral(" bypass=") + QString::number(state.bassDomain.size()));
        const std::optional<bool> started = co_await proxy.startProxy(state.port, state.bassDomain);
        if (!*life)
            co_return;
        commonPrint().log(QStringLiteral("[ProxyManager] startProxy result=") + answerText(started));
        // Only a plain yes means the system proxy now points at us.
        if (started == true)
            WindowsSysProxyMarker::set(state.port, markerStore);
        co_return;
    }
    commonPrint().log(QStringLiteral("[ProxyManager] stopProxy"));
    const std::optional<bool> stopped = co_await proxy.stopProxy();
    if (!*life)
        co_return;
    commonPrint().log(QStringLiteral("[ProxyManager] stopProxy result=") + answerText(stopped));
    // Clearing does not depend on the answer, unlike setting; only an exception from stopProxy
    // skips it.
    WindowsSysProxyMarker::clear(markerStore);
}

} // namespace vesk
