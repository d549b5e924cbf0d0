#pragma once

#include "core/system_proxy.h"
#include "models/selector.h"
#include "platform/registry_values.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <deque>
#include <memory>

namespace vesk {

// Keeps the system proxy in step with the application state: pointed at the core's mixed port while connected
// with the system-proxy setting on, switched off otherwise. Updates run strictly one after another in the order of
// the changes, each with the state of its own change; a failing update is logged and the next one still runs.
class ProxyManager {
public:
    explicit ProxyManager(ProviderContainer &container, Proxy &proxy = Proxy::instance(),
                          platform::RegistryValues &markerStore = platform::RegistryValues::instance());
    ~ProxyManager();
    ProxyManager(const ProxyManager &) = delete;
    ProxyManager &operator=(const ProxyManager &) = delete;

    // Subscribes with an immediate first delivery, so the current state is handled at once.
    void start();

    // One delivery: previous is null for the first.
    void onStateChanged(const models::ProxyState *previous, const models::ProxyState &next);

    // True while updates are queued or running.
    bool isBusy() const { return running || !queue.empty(); }

private:
    Task<void> drain();
    Task<void> update(models::ProxyState state);

    ProviderContainer &container;
    Proxy &proxy;
    platform::RegistryValues &markerStore;
    ProviderSubscription subscription;
    std::deque<models::ProxyState> queue;
    bool running = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk
