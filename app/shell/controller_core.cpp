/*
 * Forwards the controller's core calls to the MihomoCore it was built with, adding no state,
 * retries or error handling, so results and exceptions pass through as the core produced them. The
 * Task methods are coroutines that await the matching core task, while the plain ones are ordinary
 * synchronous calls. The object holds only a reference, so the core must outlive it and any task
 * still running through it.
 */
#include "shell/controller_core.h"

#include "core/mihomo_core.h"

namespace vesk {

MihomoControllerCore::MihomoControllerCore(MihomoCore &core) : core(core) {}

Task<QString> MihomoControllerCore::setupConfig(models::SetupParams params)
{
    // The parameter is taken by value so it lives in the coroutine frame across suspension; this
    // is its last use, so it can be moved on.
    co_return co_await core.setupConfig(std::move(params));
}

void MihomoControllerCore::invalidateAppliedConfig()
{
    core.invalidateAppliedConfig();
}

Task<bool> MihomoControllerCore::isInit()
{
    co_return co_await core.isInit();
}

Task<bool> MihomoControllerCore::init()
{
    co_return co_await core.init();
}

Task<void> MihomoControllerCore::shutdown()
{
    co_await core.shutdown();
}

Task<bool> MihomoControllerCore::startListener()
{
    co_return co_await core.startListener();
}

Task<void> MihomoControllerCore::stopListener()
{
    co_await core.stopListener();
}

Task<QList<models::Group>> MihomoControllerCore::getProxiesGroups()
{
    co_return co_await core.getProxiesGroups();
}

Task<QString> MihomoControllerCore::changeProxy(QString group, QString proxy)
{
    // The core calls this operation selectNode; an empty answer means the node was accepted, and
    // the text is returned unchanged.
    co_return co_await core.selectNode(std::move(group), std::move(proxy));
}

Task<QString> MihomoControllerCore::updateConfig(models::UpdateParams params)
{
    co_return co_await core.updateConfig(std::move(params));
}

Task<bool> MihomoControllerCore::closeConnections()
{
    co_return co_await core.closeConnections();
}

Task<bool> MihomoControllerCore::flushDnsCache()
{
    co_return co_await core.flushDnsCache();
}

Task<bool> MihomoControllerCore::coreAlive()
{
    co_return co_await core.coreAlive();
}

models::Traffic MihomoControllerCore::getTraffic()
{
    return core.getTraffic();
}

Task<models::Traffic> MihomoControllerCore::getTotalTraffic()
{
    co_return co_await core.getTotalTraffic();
}

void MihomoControllerCore::resetTraffic()
{
    core.resetTraffic();
}

Task<QList<models::ExternalProvider>> MihomoControllerCore::getExternalProviders()
{
    co_return co_await core.getExternalProviders();
}

Task<std::optional<QString>> MihomoControllerCore::updateGeoDatabases()
{
    co_return co_await core.updateGeoDatabases();
}

Task<int> MihomoControllerCore::refreshProviderHealthChecks()
{
    co_return co_await core.refreshProviderHealthChecks();
}

bool MihomoControllerCore::tunActive()
{
    return core.tunActive();
}

bool MihomoControllerCore::canHotToggleTun()
{
    return core.canHotToggleTun();
}

} // namespace vesk
