#pragma once

#include "manager/connectivity_manager.h"
#include "providers/provider_container.h"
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
    };

    RootApplication(Hooks hooks, QObject *parent = nullptr);

    // Arms the maintenance timer (its first run is 20 minutes after start).
    void start();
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
    std::optional<QSet<int>> lastKinds;
    std::optional<QString> lastIp;
    bool firstFrameDone = false;
};

} // namespace vesk
