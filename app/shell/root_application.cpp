/*
 * Runs the client's background upkeep and the steps around its start and end, reaching the rest of
 * the program through the hooks it was given. A timer leads to maintenance(), which arms the timer
 * again when it finishes; configuration notices go through two further timers that merge bursts.
 * Network reports are compared with the last one kept here, and a difference clears what the old
 * network left behind. The controller is fetched through its hook at each use, and again after an
 * await, because it can change while a coroutine is suspended.
 */
#include "shell/root_application.h"

#include "account/common/api_fallback_injector.h"
#include "desktop/service_mode.h"
#include "log/common_print.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "shell/controller.h"
#include "shell/controller_core.h"
#include "ui/account/auth/register_pages.h"
#include "ui/account/docs/register_pages.h"
#include "ui/account/invite/register_pages.h"
#include "ui/account/mine/register_pages.h"
#include "ui/account/order/register_pages.h"
#include "ui/account/payment/register_pages.h"
#include "ui/account/plans/register_pages.h"
#include "ui/account/proxy_chain/register_pages.h"
#include "ui/account/subscription/register_pages.h"
#include "ui/account/ticket/register_pages.h"
#include "ui/views/connections/register_pages.h"
#include "ui/views/dashboard/register_pages.h"
#include "ui/views/logs/register_pages.h"
#include "ui/views/page_registry.h"
#include "ui/views/proxies/register_pages.h"
#include "ui/views/settings/register_pages.h"
#include "ui/views/unlock_check/register_pages.h"

namespace vesk {

// A new page family needs its include above and its call here.
void registerPageFamilies(PageRegistry &registry)
{
    registerProxyPages(registry);
    registerConnectionPages(registry);
    registerLogPages(registry);
    registerToolSubPages(registry);
    registerSettingsPages(registry);
    registerProxyChainPages(registry);
    registerSignInPages(registry);
    registerAccountHomePages(registry);
    registerTicketPages(registry);
    registerMinePages(registry);
    registerDocsPages(registry);
    registerOrderPages(registry);
    registerPlanPages(registry);
    registerInvitePages(registry);
    registerPaymentPages(registry);
    registerUnlockCheckPages(registry);
}

// Any hook may be left empty: each is tested before use, and its step is then skipped or given a
// default.
RootApplication::RootApplication(Hooks hooks, QObject *parent) : QObject(parent), hooks(std::move(hooks)) {}

RootApplication::~RootApplication()
{
    // The wake callback reaches the controller through this run's hooks.
    if (firstFrameDone) {
        powerEvents().setOnWake({});
    }
}

void RootApplication::start()
{
    maintenanceTimer.start(kMaintenanceInterval, [this] { launch(QStringLiteral("maintenance"), maintenance()); });
}

void RootApplication::watchApiFallbackConfig()
{
    if (!hooks.watchConfigChanges) {
        return;
    }
    const std::optional<QString> refused = hooks.watchConfigChanges([this] {
        // Each notice starts both timers afresh. Notices at 0, 0.4 and 0.8 s lead to one rebuild
        // check at 1.8 s and one update check at 2.8 s.
        updateRecheckTimer.start(std::chrono::seconds(2), [this] {
            if (hooks.checkForUpdates) {
                hooks.checkForUpdates();
            }
        });
        apiFallbackTimer.start(std::chrono::seconds(1), [this] {
            // The connection is tested when the timer fires, not when the notice came, so a
            // disconnect within that second cancels the rebuild.
            if (!hooks.isConnected || !hooks.isConnected() || !hooks.currentApiFallbackNode) {
                return;
            }
            const std::optional<QString> current = hooks.currentApiFallbackNode();
            // No node means the configuration is not ready, which must not be taken for a changed
            // node.
            if (!current) {
                return;
            }
            const std::optional<QString> last =
                hooks.lastInjectedApiFallbackNode ? hooks.lastInjectedApiFallbackNode() : std::nullopt;
            if (!account::apiFallbackNeedsRegenerate(last, current)) {
                return;
            }
            commonPrint().log(QStringLiteral("[api_fallback] OSS 内置代理配置有变,重新生成内核配置"));
            if (hooks.applyProfileSilently) {
                hooks.applyProfileSilently();
            }
        });
    });
    if (refused) {
        commonPrint().log(QStringLiteral("[api_fallback] 监听 OSS 配置失败(BoardConfig 未初始化): ") + *refused);
    }
}

Task<void> RootApplication::maintenance()
{
    if (hooks.checkForUpdates) {
        hooks.checkForUpdates();
    }
    std::exception_ptr failure;
    // A failure is held here so that the re-arming at the end is still reached. When the profile
    // update throws, the geodata step is left out of this round.
    try {
        if (AppController *controller = hooks.controller ? hooks.controller() : nullptr) {
            co_await controller->autoUpdateProfiles();
        }
        co_await autoUpdateGeoIfDue();
    } catch (...) {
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
    // A missing timestamp reads as 0, which makes the first connected run due at once. After a
    // success at time T, runs are skipped until one finds now - T at 604,800,000 ms (7 days) or
    // more.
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
    // The returned text is an error; an empty optional means success.
    if (result) {
        commonPrint().log(QStringLiteral("[geo] 自动更新失败(下轮再试): ") + *result);
        co_return;
    }
    // Written only after a success, so a failed update leaves the old timestamp and the next
    // maintenance run tries again. The time is read anew because the download may have taken a
    // while.
    if (hooks.writeInt) {
        hooks.writeInt(key, Clock::instance().now().toMSecsSinceEpoch());
    }
    commonPrint().log(QStringLiteral("[geo] 自动更新 Geo 数据库完成"));
}

Task<void> RootApplication::onNetworkChange(QList<ConnectivityKind> reported)
{
    // A set ignores order and duplicates. A wired link reported together with vpn gives the same
    // set as the wired link alone, so a tunnel coming up does not count as a change of kinds.
    QSet<int> kinds;
    for (const ConnectivityKind kind : reported) {
        if (kind != ConnectivityKind::vpn && kind != ConnectivityKind::none) {
            kinds.insert(static_cast<int>(kind));
        }
    }
    if (kinds.isEmpty()) {
        for (const ConnectivityKind kind : reported) {
            kinds.insert(static_cast<int>(kind));
        }
    }
    // The first report has nothing to compare with and only sets the baseline. Both values are
    // stored before the first await, so a report arriving during the clean-up is compared with
    // this one.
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
        // The controller may have been replaced or removed during the two awaits above.
        controller = hooks.controller ? hooks.controller() : nullptr;
        if (controller) {
            controller->clearDelayCacheForNetworkChange();
        }
    }
    // Runs for every report, changed or not.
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
    // Set before the first await, so a second call during init() returns at once. The destructor
    // also reads it, to clear the wake callback only when this object has installed one.
    firstFrameDone = true;
    // Whatever controller serves the run when the wake comes checks that the core survived the sleep.
    powerEvents().setOnWake([controllerOf = hooks.controller] {
        if (AppController *current = controllerOf ? controllerOf() : nullptr) {
            launch(QStringLiteral("wake check"), current->reverifyCoreAfterWake());
        }
    });
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if (!controller) {
        co_return;
    }
    co_await controller->init();
    // Fetched again because init() may have suspended for long; links are set up only once it has
    // finished.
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
    if (hooks.destroyLinks) {
        hooks.destroyLinks();
    }
    // Stopped ahead of the awaits below, during which a pending timer could otherwise fire.
    maintenanceTimer.stop();
    updateRecheckTimer.stop();
    apiFallbackTimer.stop();
    if (hooks.disposeSdk) {
        try {
            hooks.disposeSdk();
        } catch (...) {
            // Skipped over: the client ends whatever the SDK's clients do.
        }
    }
    if (hooks.destroyCore) {
        std::exception_ptr failure;
        try {
            // Bounded like the exit's own stop: a core that does not stop must not keep the preferences unsaved.
            co_await withTimeout(hooks.destroyCore(), AppController::kShutdownLimit,
                                 QStringLiteral("MihomoCore.destroy"));
        } catch (...) {
            failure = std::current_exception();
        }
        // A timeout or an error from the core is only logged, and the saving below goes ahead.
        if (failure) {
            commonPrint().log(QStringLiteral("[dispose] MihomoCore.destroy 失败: ") + describeError(failure));
        }
    }
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if (!controller) {
        co_return;
    }
    // Saving comes first because handleExit() ends the client.
    co_await controller->savePreferences();
    co_await controller->handleExit();
}

} // namespace vesk
