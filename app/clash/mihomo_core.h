#pragma once

#include "clash/external_core_handler.h"
#include "models/core.h"
#include "runtime/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The one door through which the controller, the lifecycle service and the views reach the core. Every
// operation forwards to the handler, `clashInterface`.
class MihomoCore {
public:
    // The process's facade, created on first use.
    static MihomoCore &instance();

    explicit MihomoCore(std::unique_ptr<ExternalCoreHandler> handler);
    MihomoCore(const MihomoCore &) = delete;
    MihomoCore &operator=(const MihomoCore &) = delete;

    ExternalCoreHandler &clashInterface() const { return *handler; }

    Task<QString> setupConfig(models::SetupParams params) { return handler->setupConfig(std::move(params)); }
    void invalidateAppliedConfig() { handler->invalidateAppliedConfig(); }
    Task<bool> isInit();
    // initGeo, then startLog, then the home folder.
    Task<bool> init();
    void startLog() { handler->startLog(); }
    Task<void> shutdown() { return handler->shutdown(); }
    Task<void> destroy() { return handler->shutdown(); }
    bool tunActive() const { return handler->tunActive(); }
    bool canHotToggleTun() const { return handler->canHotToggleTun(); }
    Task<bool> coreAlive() { return handler->coreAlive(); }
    // True when the core closed it; false when no core runs or the request failed.
    Task<bool> closeConnection(QString id) { return handler->closeConnection(std::move(id)); }
    Task<bool> setState(const models::CoreState &) { co_return true; }
    Task<bool> preload() { co_return true; }
    void resetTraffic() {}
    void requestGc() {}
    // No validation takes place: the core's check run before each start does it.
    QString validateConfig(const QString &) const { return {}; }

    // Loads one of the application's geodata assets by file name; none when it is not there.
    using AssetLoader = std::function<std::optional<QByteArray>(const QString &name)>;
    // Copies the geodata files the core needs into the home folder, never overwriting what is there.
    static Task<void> initGeo(const QString &homeDir, const AssetLoader &loadAsset);
    static AssetLoader applicationAssets();

private:
    std::unique_ptr<ExternalCoreHandler> handler;
};

// The options of the service-mode tunnel.
models::AndroidVpnOptions externalCoreVpnOptions(std::optional<models::AccessControl> accessControl, bool ipv6,
                                                 int mtu);

} // namespace vesk
