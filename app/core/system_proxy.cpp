/*
 * Forwards start and stop requests to the platform in use and, separately, keeps a registry marker
 * named after the executable. Neither half calls the other, so the caller has to set or clear the
 * marker once the platform has answered.
 */
#include "core/system_proxy.h"

#include "log/common_print.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vesk {

Proxy &Proxy::instance()
{
    static Proxy proxy;
    return proxy;
}

void Proxy::setPlatform(platform::ProxyPlatform *platform)
{
    installed = platform;
}

platform::ProxyPlatform &Proxy::platform()
{
    static platform::DesktopProxyPlatform desktop(platform::ToolRunner::instance(),
                                                  [](const QString &line) { commonPrint().log(line); });
    // Chosen anew at each call, so a setPlatform takes effect from the next request.
    return installed ? *installed : desktop;
}

Task<std::optional<bool>> Proxy::startProxy(int port, QStringList bypassDomain)
{
    co_return co_await platform().startProxy(port, std::move(bypassDomain));
}

Task<std::optional<bool>> Proxy::stopProxy()
{
    co_return co_await platform().stopProxy();
}

QString WindowsSysProxyMarker::valueName()
{
    // Only the last suffix is removed: "app.v2.exe" gives "app.v2".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void WindowsSysProxyMarker::set(int port, platform::RegistryValues &values)
{
    values.setString(key(), valueName(), address(port));
}

void WindowsSysProxyMarker::clear(platform::RegistryValues &values)
{
    values.deleteValue(key(), valueName());
}

} // namespace vesk
