#pragma once

#include "common/text_style_extension.h"
#include "core/clash_manager.h"
#include "core/proxy_manager.h"
#include "desktop/connectivity_manager.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AppController;
class ControllerCore;
class GlobalState;
class HelperInstaller;
class HelperServiceClient;
class MihomoCore;
class MihomoMessage;
class PageRegistry;
class ProxiesController;
class SetupPipelineInterface;
class TrafficStats;
class VpnLifecycleService;
struct ControllerHooks;

// Fixes the client's effective text scale (the theme setting's when it is enabled, else the platform's as read at
// its first use; 0.8 to 1.4) and publishes the text measure and the common theme with it through the global state,
// again whenever the setting changes.
class ThemeManager {
public:
    // The platform's text scale factor; empty: the desktop's, which is 1.
    using PlatformScale = std::function<double()>;

    ThemeManager(ProviderContainer &container, GlobalState &state, PlatformScale platformScale = {});

    void start();
    double textScale();

private:
    void publish();

    ProviderContainer &container;
    GlobalState &state;
    PlatformScale platformScale;
    std::optional<double> platformValue;
    ProviderSubscription subscription;
};

// The Material type scale the lists measure their rows with: "labelSmall", "bodySmall", "bodyMedium", "titleMedium".
TextStyle materialTextStyle(const QString &name);

// Every page family the client has, each registered by its own folder's function.
void registerPageFamilies(PageRegistry &registry);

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

    // The controller's hooks that belong to the core side: the connection's start time, the traffic record, the
    // helper installation and the system proxy at exit.
    void addControllerHooks(ControllerHooks &hooks) const;
    // Starts the managers and installs the proxies pages' controller; `controller` names the controller of the
    // moment, which the root application replaces after the first frame.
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
};

// The root application's own work: the 20-minute maintenance job (profile auto-update and, while connected, the
// weekly geodata update), the reaction to network changes, the steps after the first frame and the orderly end.
class RootApplication : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kMaintenanceInterval{1200};
    static constexpr qint64 kGeoIntervalMs = 604'800'000;
    static constexpr auto geoLastUpdateKey = "geo_last_update_ms_v1";

    struct Hooks {
        std::function<AppController *()> controller;
        std::shared_ptr<ControllerCore> core;
        // Preferences integer keys.
        std::function<std::optional<qint64>(const QString &key)> readInt;
        std::function<void(const QString &key, qint64 value)> writeInt;
        // Connected: the lifecycle service's start time is set.
        std::function<bool()> isConnected;
        std::function<QString()> localIpAddress;
        // After the first frame: deep links, the log file, the SDK logger.
        std::function<Task<void>()> openLogFile;
        std::function<void()> installSdkLogger;
        std::function<void()> checkForUpdates;
        // The remote configuration's change notices: calls `onChange` on each; an error text when they cannot be
        // watched (the configuration is not initialised).
        std::function<std::optional<QString>(std::function<void()> onChange)> watchConfigChanges;
        // The fallback node the running configuration would get now (none: the configuration is not ready) and the
        // one last injected into it.
        std::function<std::optional<QString>()> currentApiFallbackNode;
        std::function<std::optional<QString>()> lastInjectedApiFallbackNode;
        // Rebuilds and reloads the running configuration without telling the user.
        std::function<void()> applyProfileSilently;
    };

    RootApplication(Hooks hooks, QObject *parent = nullptr);

    // Arms the maintenance timer (its first run is 20 minutes after start).
    void start();
    // Follows the remote configuration: a burst of changes leads to one update check 2 s after the last, and,
    // while connected, to one silent rebuild 1 s after the last when the fallback node changed.
    void watchApiFallbackConfig();
    Task<void> maintenance();
    Task<void> autoUpdateGeoIfDue();
    // The connectivity handler: kinds without VPN and none (all kinds when that leaves none).
    Task<void> onNetworkChange(QList<ConnectivityKind> kinds);
    // Once, after the first frame.
    Task<void> afterFirstFrame();
    // Saves, shuts the core down and exits (the window's disposal).
    Task<void> dispose();

    bool isMaintenanceArmed() const { return maintenanceTimer.isActive(); }

private:
    Hooks hooks;
    Timer maintenanceTimer;
    Timer updateRecheckTimer;
    Timer apiFallbackTimer;
    std::optional<QSet<int>> lastKinds;
    std::optional<QString> lastIp;
    bool firstFrameDone = false;
};

} // namespace vesk
