#pragma once

#include "core/external_core_handler.h"
#include "models/core.h"
#include "runtime/task.h"

#include <QList>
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
    Task<bool> startListener() { return handler->startListener(); }
    Task<bool> stopListener() { return handler->stopListener(); }
    Task<QString> updateConfig(models::UpdateParams params) { return handler->updateConfig(std::move(params)); }
    Task<QString> changeProxy(models::ChangeProxyParams params) { return handler->changeProxy(std::move(params)); }
    // Switches a group to one of its nodes, as the proxies pages ask: the empty text, or why the core refused.
    Task<QString> selectNode(QString groupName, QString proxyName)
    {
        models::ChangeProxyParams params;
        params.groupName = std::move(groupName);
        params.proxyName = std::move(proxyName);
        return changeProxy(std::move(params));
    }

    // Requests to the running core's controller; without a running core each answers its "not running" value.
    Task<QList<models::Group>> getProxiesGroups() { return requests().getProxiesGroups(); }
    Task<QList<models::ExternalProvider>> getExternalProviders() { return requests().getExternalProviders(); }
    Task<std::optional<models::ExternalProvider>> getExternalProvider(QString name)
    {
        return requests().getExternalProvider(std::move(name));
    }
    Task<int> refreshProviderHealthChecks() { return requests().refreshProviderHealthChecks(); }
    Task<models::Delay> getDelay(QString url, QString name, int timeoutMs = CoreRequests::defaultDelayTimeoutMs)
    {
        return requests().getDelay(std::move(url), std::move(name), timeoutMs);
    }
    Task<std::optional<QString>> updateGeoDatabases() { return requests().updateGeoDatabases(); }
    Task<bool> flushDnsCache() { return requests().flushDnsCache(); }
    Task<bool> flushFakeIp() { return requests().flushFakeIp(); }
    Task<bool> coreAlive() { return requests().coreAlive(); }
    Task<std::optional<QString>> getVersion() { return requests().getVersion(); }
    Task<std::optional<QList<models::Connection>>> tryGetConnections() { return requests().tryGetConnections(); }
    Task<QList<models::Connection>> getConnections() { return requests().getConnections(); }
    Task<bool> closeConnections() { return requests().closeConnections(); }
    // True when the core closed it; false when no core runs or the request failed.
    Task<bool> closeConnection(QString id) { return requests().closeConnection(std::move(id)); }
    Task<models::Traffic> getTotalTraffic() { return requests().getTotalTraffic(); }
    Task<models::DnsQueryResult> dnsQuery(QString name, QString type)
    {
        return requests().dnsQuery(std::move(name), std::move(type));
    }
    // The last samples of the running core's streams; zero while none has arrived or no core runs.
    models::Traffic getTraffic() const { return requests().getTraffic(); }
    qint64 getMemory() const { return requests().getMemory(); }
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
    CoreRequests &requests() const { return handler->requests(); }

    std::unique_ptr<ExternalCoreHandler> handler;
};

// The options of the service-mode tunnel.
models::AndroidVpnOptions externalCoreVpnOptions(std::optional<models::AccessControl> accessControl, bool ipv6,
                                                 int mtu);

} // namespace vesk
