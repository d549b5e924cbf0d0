#pragma once

#include "desktop/connectivity_manager.h"
#include "runtime/clock.h"
#include "runtime/task.h"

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
class PageRegistry;

// Every page family the client has, each registered by its own folder's function.
void registerPageFamilies(PageRegistry &registry);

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
        // The orderly end's first steps: deep links stop arriving, the panel SDK lets go of its clients, the core
        // stops.
        std::function<void()> destroyLinks;
        std::function<void()> disposeSdk;
        std::function<Task<void>()> destroyCore;
    };

    RootApplication(Hooks hooks, QObject *parent = nullptr);
    ~RootApplication() override;

    // Arms the maintenance timer (its first run is 20 minutes after start).
    void start();
    // Follows the remote configuration: a burst of changes leads to one update check 2 s after the last, and,
    // while connected, to one silent rebuild 1 s after the last when the fallback node changed.
    void watchApiFallbackConfig();
    Task<void> maintenance();
    Task<void> autoUpdateGeoIfDue();
    // The connectivity handler: kinds without VPN and none (all kinds when that leaves none).
    Task<void> onNetworkChange(QList<ConnectivityKind> kinds);
    // Once, after the first frame; from then on a wake from sleep has the controller check the core.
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
