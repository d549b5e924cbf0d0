/*
 * Answers the client's controller calls with one MihomoCore, held by reference, which must outlive
 * this object. Many methods await the core's method of the same name and return its result
 * unchanged. Starting and stopping the listener instead set the connected mark on the core's
 * ExternalCoreHandler, while changing a proxy or patching the configuration goes through that
 * handler's service to its controller. Those two return text, and turn a refusal or an exception
 * of the awaited call into it.
 */
#include "controller_core.h"

#include "clash/mihomo_core.h"
#include "common/json.h"
#include "core/mihomo/core_service.h"
#include "runtime/launch.h"

namespace vesk {

namespace {

// Gives updateConfig's single string a shape that callers can tell from the empty text of success.
// Going through Json keeps quotes and line breaks in the message escaped.
QString errorEnvelope(const QString &message, const QString &errClass)
{
    Json envelope = Json::object();
    envelope["type"] = "error";
    envelope["message"] = message.toStdString();
    envelope["errClass"] = errClass.toStdString();
    return QString::fromStdString(envelope.dump());
}

} // namespace

MihomoControllerCore::MihomoControllerCore(MihomoCore &core) : core(core) {}

Task<QString> MihomoControllerCore::setupConfig(models::SetupParams params)
{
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

// False means that the core was not running and that nothing was changed.
Task<bool> MihomoControllerCore::startListener()
{
    // The handler's own connected switch (TUN and GLOBAL seeding) belongs to the core integration; until it is
    // there, connecting means marking the running core as connected.
    ExternalCoreHandler &handler = core.clashInterface();
    if (!handler.isRunning()) {
        co_return false;
    }
    handler.setConnected(true);
    co_return true;
}

// Clears the mark without startListener's running check.
Task<void> MihomoControllerCore::stopListener()
{
    core.clashInterface().setConnected(false);
    co_return;
}

Task<QList<models::Group>> MihomoControllerCore::getProxiesGroups()
{
    co_return co_await core.getProxiesGroups();
}

// An empty result means the switch was made. Otherwise it is the "__core_not_running__" marker,
// the refusal text for a false answer, or the description of the exception.
Task<QString> MihomoControllerCore::changeProxy(QString group, QString proxy)
{
    const auto service = core.clashInterface().service();
    // The null test comes first because the last test calls through the service.
    if (!service || !core.clashInterface().isRunning() || !service->controller()) {
        co_return QStringLiteral("__core_not_running__");
    }
    const auto controller = service->controller();
    try {
        const bool done = co_await controller->changeProxy(group, proxy);
        co_return done ? QString() : QStringLiteral("changeProxy refused");
    } catch (...) {
        co_return describeError(std::current_exception());
    }
}

// An empty text stands both for an accepted patch and for a core that is not running, where
// nothing was sent. Failures come back as the JSON envelope.
Task<QString> MihomoControllerCore::updateConfig(models::UpdateParams params)
{
    const auto service = core.clashInterface().service();
    if (!service || !core.clashInterface().isRunning() || !service->controller()) {
        co_return QString();
    }
    const auto controller = service->controller();
    try {
        if (co_await controller->patchConfigs(params.toJson())) {
            co_return QString();
        }
        co_return errorEnvelope(QStringLiteral("updateConfig refused"), QStringLiteral("update_config_failed"));
    } catch (...) {
        co_return errorEnvelope(describeError(std::current_exception()), QStringLiteral("update_config_failed"));
    }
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
