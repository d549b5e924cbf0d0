#pragma once

#include "core/clash_manager.h"
#include "core/proxy_manager.h"

#include <QMetaObject>

#include <functional>
#include <memory>

namespace vesk {

namespace account {
struct ProfileImportPorts;
}

class AppController;
class ControllerCore;
class GlobalState;
class HelperInstaller;
class HelperServiceClient;
class MihomoCore;
class MihomoMessage;
class ProviderContainer;
class ProxiesController;
class SetupPipelineInterface;
class TrafficStats;
class VpnLifecycleService;
struct ControllerHooks;

// The core side of the running client, wired as the product runs it: the controller's view of the core facade,
// the running-configuration pipeline and the connection lifecycle installed in the global state, the traffic
// statistics fed by the controller's traffic task, the helper installation when TUN needs it, the system proxy
// and core-message managers, and the proxies pages' controller over the application controller.
class ShellCore {
public:
    // Every member left empty takes the process's own.
    struct Parts {
        MihomoCore *mihomo = nullptr;
        std::shared_ptr<SetupPipelineInterface> pipeline;
        std::shared_ptr<VpnLifecycleService> lifecycle;
        TrafficStats *traffic = nullptr;
        // The system proxy: the plug-in's client and the marker's store.
        Proxy *proxy = nullptr;
        platform::RegistryValues *marker = nullptr;
        MihomoMessage *bus = nullptr;
        // The core-message manager's sinks (log file, in-app log, notices, reports); its controller calls are
        // always this wiring's.
        ClashManagerHooks messageSinks;
        // The helper service when TUN needs it; none leaves the controller's helper hooks empty.
        HelperInstaller *helperInstaller = nullptr;
        HelperServiceClient *helperClient = nullptr;
    };

    ShellCore(ProviderContainer &container, GlobalState &state, Parts parts);
    ~ShellCore();
    ShellCore(const ShellCore &) = delete;
    ShellCore &operator=(const ShellCore &) = delete;

    std::shared_ptr<ControllerCore> core() const { return controllerCore; }
    MihomoCore &mihomo() const { return *facade; }
    VpnLifecycleService &lifecycle() const { return *lifecycleService; }
    ProxiesController &proxies() const { return *proxiesControl; }
    ProxyManager &proxyManager() const { return *systemProxy; }
    // Once started: the core-message manager, for the start-up's wiring report.
    const ClashManager *coreMessageManager() const { return coreMessages.get(); }

    // The controller's hooks that belong to the core side: the connection's start time, the traffic record, the
    // helper installation and the system proxy at exit.
    void addControllerHooks(ControllerHooks &hooks) const;
    // Starts the managers and installs the proxies pages' controller; `controller` names the run's one controller.
    // It is made once and serves the whole run: it reaches the window and its dialogs through its hooks, not through
    // a screen context of its own, so the first frame brings nothing to bind it to, and a second instance would split
    // the connect generation, the serial chain and the pending debounced jobs between two owners. It is still looked
    // up at each use, since it is gone before the managers at the end of the run.
    void start(std::function<AppController *()> controller);

private:
    ProviderContainer &container;
    GlobalState &state;
    Parts parts;
    MihomoCore *facade;
    std::shared_ptr<ControllerCore> controllerCore;
    std::shared_ptr<VpnLifecycleService> lifecycleService;
    std::function<AppController *()> currentController;
    std::unique_ptr<ProxyManager> systemProxy;
    std::unique_ptr<ClashManager> coreMessages;
    std::unique_ptr<ProxiesController> proxiesControl;
    QMetaObject::Connection coreDownWatch;
};

// What the subscription import can reach of this client: its profile files and the controller named by
// `controller`; the URL pool, the download with its fallbacks and the encrypted subscription service join it when
// they exist.
account::ProfileImportPorts clientProfileImportPorts(std::function<AppController *()> controller);

} // namespace vesk
