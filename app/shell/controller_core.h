#pragma once

#include "models/common.h"
#include "models/core.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

class MihomoCore;

// What the controller asks of the core integration. The product forwards to the MihomoCore facade; tests give
// a recording fake.
class ControllerCore {
public:
    virtual ~ControllerCore() = default;

    // Empty on success, otherwise a JSON error envelope.
    virtual Task<QString> setupConfig(models::SetupParams params) = 0;
    virtual void invalidateAppliedConfig() = 0;
    // The core service reports running.
    virtual Task<bool> isInit() = 0;
    virtual Task<bool> init() = 0;
    virtual Task<void> shutdown() = 0;
    // Switches the connected state on; true when the running core took it.
    virtual Task<bool> startListener() = 0;
    // Switches the connected state off.
    virtual Task<void> stopListener() = 0;
    virtual Task<QList<models::Group>> getProxiesGroups() = 0;
    // Empty on success, otherwise why the core refused.
    virtual Task<QString> changeProxy(QString group, QString proxy) = 0;
    // Empty on success, otherwise a JSON error envelope.
    virtual Task<QString> updateConfig(models::UpdateParams params) = 0;
    virtual Task<bool> closeConnections() = 0;
    virtual Task<bool> flushDnsCache() = 0;
    virtual Task<bool> coreAlive() = 0;
    virtual models::Traffic getTraffic() = 0;
    virtual Task<models::Traffic> getTotalTraffic() = 0;
    virtual void resetTraffic() = 0;
    virtual Task<QList<models::ExternalProvider>> getExternalProviders() = 0;
    // None on success, otherwise why the update failed.
    virtual Task<std::optional<QString>> updateGeoDatabases() = 0;
    virtual Task<int> refreshProviderHealthChecks() = 0;
    virtual bool tunActive() = 0;
    virtual bool canHotToggleTun() = 0;
};

// The controller's view of the process's core facade.
class MihomoControllerCore final : public ControllerCore {
public:
    explicit MihomoControllerCore(MihomoCore &core);

    Task<QString> setupConfig(models::SetupParams params) override;
    void invalidateAppliedConfig() override;
    Task<bool> isInit() override;
    Task<bool> init() override;
    Task<void> shutdown() override;
    Task<bool> startListener() override;
    Task<void> stopListener() override;
    Task<QList<models::Group>> getProxiesGroups() override;
    Task<QString> changeProxy(QString group, QString proxy) override;
    Task<QString> updateConfig(models::UpdateParams params) override;
    Task<bool> closeConnections() override;
    Task<bool> flushDnsCache() override;
    Task<bool> coreAlive() override;
    models::Traffic getTraffic() override;
    Task<models::Traffic> getTotalTraffic() override;
    void resetTraffic() override;
    Task<QList<models::ExternalProvider>> getExternalProviders() override;
    Task<std::optional<QString>> updateGeoDatabases() override;
    Task<int> refreshProviderHealthChecks() override;
    bool tunActive() override;
    bool canHotToggleTun() override;

private:
    MihomoCore &core;
};

} // namespace vesk
