#pragma once

#include "platform/proxy_platform.h"
#include "platform/registry_values.h"
#include "runtime/task.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The client half of the system-proxy plug-in: forwards to the registered platform. Without one registered, the
// desktop's own settings are changed (platform::DesktopProxyPlatform).
class Proxy {
public:
    static Proxy &instance();

    // Not owned; nullptr restores the desktop's.
    void setPlatform(platform::ProxyPlatform *platform);
    platform::ProxyPlatform &platform();

    // "StartProxy" with {"port", "bypassDomain"}; the native side's answer.
    Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain);
    // "StopProxy"; the native side's answer.
    Task<std::optional<bool>> stopProxy();

private:
    platform::ProxyPlatform *installed = nullptr;
};

// Records, while the system proxy points at the core, which executable set it and to which address: the value
// named after the running executable under HKCU "Software\VeskSysProxy", with the data "127.0.0.1:<port>".
// Failures are ignored: nothing in the client reads the marker back.
class WindowsSysProxyMarker {
public:
    static QString key() { return QStringLiteral("Software\\VeskSysProxy"); }
    // The running executable's file name without folder and extension.
    static QString valueName();
    static QString address(int port) { return QStringLiteral("127.0.0.1:") + QString::number(port); }

    static void set(int port, platform::RegistryValues &values = platform::RegistryValues::instance());
    static void clear(platform::RegistryValues &values = platform::RegistryValues::instance());
};

} // namespace vesk
