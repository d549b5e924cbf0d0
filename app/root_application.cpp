/*
 * Runs the application's periodic upkeep and its reactions to the first frame, network changes and
 * shutdown. The controller and the core are reached through hooks that may be unset or give
 * nothing, so they are tested before use. Upkeep is a chain: the timer launches one run, and that
 * run sets the timer for the next.
 */
#include "root_application.h"

#include "account/core/common_print.h"
#include "controller.h"
#include "controller_core.h"
#include "runtime/launch.h"
#include "views/settings/register_pages.h"

namespace vesk {

RootApplication::RootApplication(Hooks hooks, QObject *parent) : QObject(parent), hooks(std::move(hooks))
{
    registerSettingsPages();
}

void RootApplication::start()
{
    maintenanceTimer.start(kMaintenanceInterval, [this] { launch(QStringLiteral("maintenance"), maintenance()); });
}

Task<void> RootApplication::maintenance()
{
    if (hooks.checkForUpdates) {
        hooks.checkForUpdates();
    }
    std::exception_ptr failure;
    try {
        if (AppController *controller = hooks.controller ? hooks.controller() : nullptr) {
            co_await controller->autoUpdateProfiles();
        }
        co_await autoUpdateGeoIfDue();
    } catch (...) {
        // Caught here so that a failed round still reaches the re-arming below; otherwise the
        // chain of runs would end.
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().log(QStringLiteral("[autoUpdate] 本轮失败(不影响下一轮): ") + describeError(failure));
    }
    // Re-armed only now, so two runs never overlap.
    start();
}

Task<void> RootApplication::autoUpdateGeoIfDue()
{
    if (!hooks.isConnected || !hooks.isConnected() || !hooks.core) {
        co_return;
    }
    const QString key = QString::fromLatin1(geoLastUpdateKey);
    // With no stored time, last is 0, which reads as 1970 and makes an update due. If the clock
    // was set back, the difference is negative and the update waits.
    const qint64 last = hooks.readInt ? hooks.readInt(key).value_or(0) : 0;
    const qint64 now = Clock::instance().now().toMSecsSinceEpoch();
    if (now - last < kGeoIntervalMs) {
        co_return;
    }
    std::optional<QString> result;
    std::exception_ptr failure;
    try {
        result = co_await hooks.core->updateGeoDatabases();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().log(QStringLiteral("[geo] 自动更新失败(下轮再试): ") + describeError(failure));
        co_return;
    }
    // Text in the result is an error message; an empty optional means success. Both failure paths
    // return before the time is stored, so the next run tries again.
    if (result) {
        commonPrint().log(QStringLiteral("[geo] 自动更新失败(下轮再试): ") + *result);
        co_return;
    }
    if (hooks.writeInt) {
        // The clock is read afresh, so the interval counts from the end of the update.
        hooks.writeInt(key, Clock::instance().now().toMSecsSinceEpoch());
    }
    commonPrint().log(QStringLiteral("[geo] 自动更新 Geo 数据库完成"));
}

Task<void> RootApplication::onNetworkChange(QList<ConnectivityKind> reported)
{
    QSet<int> kinds;
    for (const ConnectivityKind kind : reported) {
        // A network plus vpn reduces to the network alone, so a tunnel coming up is not taken for
        // a change of kind.
        if (kind != ConnectivityKind::vpn && kind != ConnectivityKind::none) {
            kinds.insert(static_cast<int>(kind));
        }
    }
    // When only vpn or none was reported, they are kept, so losing the last network still differs
    // from having one.
    if (kinds.isEmpty()) {
        for (const ConnectivityKind kind : reported) {
            kinds.insert(static_cast<int>(kind));
        }
    }
    // The first report only sets the baseline. Both values are stored before the first wait, so a
    // report arriving meanwhile compares with these.
    const bool kindsChanged = lastKinds && *lastKinds != kinds;
    lastKinds = kinds;
    const QString ip = hooks.localIpAddress ? hooks.localIpAddress() : QString();
    const bool ipChanged = lastIp && *lastIp != ip;
    lastIp = ip;
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if ((kindsChanged || ipChanged) && hooks.core) {
        const bool dns = co_await hooks.core->flushDnsCache();
        const bool conn = co_await hooks.core->closeConnections();
        commonPrint().log(QStringLiteral("[netchange] 清理: dns=") +
                          (dns ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" conn=") +
                          (conn ? QStringLiteral("true") : QStringLiteral("false")));
        // Asked for again because the controller may have gone during the waits.
        controller = hooks.controller ? hooks.controller() : nullptr;
        if (controller) {
            controller->clearDelayCacheForNetworkChange();
        }
    }
    if (controller) {
        launch(QStringLiteral("updateLocalIp"), controller->updateLocalIp());
        controller->addCheckIpNumDebounce();
    }
}

Task<void> RootApplication::afterFirstFrame()
{
    if (firstFrameDone) {
        co_return;
    }
    // Set before any wait, so a second call during init returns at once.
    firstFrameDone = true;
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if (!controller) {
        co_return;
    }
    co_await controller->init();
    controller = hooks.controller ? hooks.controller() : nullptr;
    if (controller) {
        controller->initLink();
    }
    if (hooks.openLogFile) {
        co_await hooks.openLogFile();
    }
    if (hooks.installSdkLogger) {
        hooks.installSdkLogger();
    }
    if (hooks.checkForUpdates) {
        hooks.checkForUpdates();
    }
}

Task<void> RootApplication::dispose()
{
    // Stopped first, so the pending run cannot begin while preferences are being saved.
    maintenanceTimer.stop();
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if (!controller) {
        co_return;
    }
    co_await controller->savePreferences();
    co_await controller->handleExit();
}

} // namespace vesk
