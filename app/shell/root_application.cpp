#include "shell/root_application.h"

#include "account/common/api_fallback_injector.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/security/encrypted_profile_files.h"
#include "common/app_path.h"
#include "common/measure.h"
#include "common/text_style_extension.h"
#include "core/clash_setup_pipeline.h"
#include "core/core_messages.h"
#include "core/helper_installer.h"
#include "core/helper_service_client.h"
#include "core/mihomo_core.h"
#include "desktop/app_state_manager.h"
#include "desktop/traffic_stats.h"
#include "desktop/vpn_lifecycle_service.h"
#include "log/common_print.h"
#include "runtime/launch.h"
#include "shell/app_proxies_controller.h"
#include "shell/controller.h"
#include "shell/controller_core.h"
#include "state/config_providers.h"
#include "state/global_state.h"
#include "state/node_favorites.h"
#include "ui/account/proxy_chain/register_pages.h"
#include "ui/account/subscription/connect_toggle_mixin.h"
#include "ui/views/connections/register_pages.h"
#include "ui/views/dashboard/register_pages.h"
#include "ui/views/logs/register_pages.h"
#include "ui/views/page_registry.h"
#include "ui/views/proxies/register_pages.h"
#include "ui/views/settings/register_pages.h"

namespace vesk {

namespace {

// The connect controls' requests go to whichever controller is current when the debounced job runs.
Task<void> updateStatusThrough(std::function<AppController *()> controller, bool start)
{
    if (AppController *c = controller()) {
        co_await c->updateStatus(start);
    }
}

Task<void> applySilentlyThrough(std::function<AppController *()> controller)
{
    if (AppController *c = controller()) {
        co_await c->applyProfile(true);
    }
}

Task<void> clearEffectThrough(std::function<AppController *()> controller, QString profileId)
{
    if (AppController *c = controller()) {
        co_await c->clearEffect(std::move(profileId));
    }
}

Task<void> reimportThrough(ProviderContainer *container, QString url)
{
    // The stored profile cannot be read any more, so a recent success of the same URL is no reason to skip.
    Task<bool> importing =
        container->read(account::profileImportProvider.notifier()).importSubscription(std::move(url), true);
    co_await importing;
}

// What the subscription import can reach of this client today; the URL pool, the download with its fallbacks and
// the encrypted subscription service join it when they exist.
account::ProfileImportPorts importPorts(std::function<AppController *()> app)
{
    account::ProfileImportPorts ports = account::profileImportPorts();
    const auto files = std::make_shared<account::EncryptedProfileFiles>();
    ports.profileFile = [](const models::Profile &profile) {
        const auto path = models::getProfileFile(profile, AppPath::instance().profilesPath());
        if (!path) {
            throw std::runtime_error(("配置文件路径无效: " + path.error()).toStdString());
        }
        return *path;
    };
    ports.readProfileText = [files](QString path) { return files->readAsString(path); };
    ports.writeProfileText = [files](QString path, QString text) {
        return files->writeAsString(std::move(path), std::move(text));
    };
    ports.applyProfile = [app] { return applySilentlyThrough(app); };
    ports.setApplyingImport = [app](bool on) {
        if (AppController *c = app()) {
            c->isApplyingImport = on;
        }
    };
    ports.clearEffect = [app](QString id) { return clearEffectThrough(app, std::move(id)); };
    ports.inheritFavorites = [](std::optional<QString> from, QString to) {
        return NodeFavoritesStore::instance().inherit(std::move(from), std::move(to));
    };
    return ports;
}

} // namespace

ThemeManager::ThemeManager(ProviderContainer &container, GlobalState &state, PlatformScale platformScale)
    : container(container), state(state), platformScale(std::move(platformScale))
{
}

void ThemeManager::start()
{
    publish();
    subscription =
        container.listen(themeSettingProvider.select([](const models::ThemeProps &theme) { return theme.textScale; }),
                         [this] { publish(); });
}

double ThemeManager::textScale()
{
    const models::TextScale setting = container.read(themeSettingProvider).textScale;
    if (!setting.enable && !platformValue) {
        platformValue = platformScale ? platformScale() : 1.0;
    }
    return effectiveTextScale(setting.enable, setting.scale, platformValue.value_or(1.0));
}

void ThemeManager::publish()
{
    const double scale = textScale();
    state.setMeasure(std::make_shared<Measure>(Measure::of(materialTextStyle, scale)));
    state.setTheme(std::make_shared<const CommonTheme>(scale));
}

TextStyle materialTextStyle(const QString &name)
{
    TextStyle style;
    if (name == u"titleMedium") {
        style.font.setPixelSize(16);
        style.font.setWeight(QFont::Medium);
    } else if (name == u"labelSmall") {
        style.font.setPixelSize(11);
        style.font.setWeight(QFont::Medium);
    } else if (name == u"bodySmall") {
        style.font.setPixelSize(12);
    } else {
        style.font.setPixelSize(14);
    }
    return style;
}

void registerPageFamilies(PageRegistry &registry)
{
    registerProxyPages(registry);
    registerConnectionPages(registry);
    registerLogPages(registry);
    registerToolSubPages(registry);
    registerSettingsPages(registry);
    registerProxyChainPages(registry);
}

ShellCore::ShellCore(ProviderContainer &container, GlobalState &state, Parts given)
    : container(container), state(state), parts(std::move(given))
{
    facade = parts.mihomo ? parts.mihomo : &MihomoCore::instance();
    if (!parts.traffic) {
        parts.traffic = &TrafficStats::instance();
    }
    if (!parts.proxy) {
        parts.proxy = &Proxy::instance();
    }
    if (!parts.marker) {
        parts.marker = &platform::RegistryValues::instance();
    }
    if (!parts.bus) {
        parts.bus = &clashMessage();
    }
    controllerCore = std::make_shared<MihomoControllerCore>(*facade);
    // The process's lifecycle service is the one the core handler asks whether the client is connected.
    lifecycleService = parts.lifecycle ? parts.lifecycle
                                       : std::shared_ptr<VpnLifecycleService>(&VpnLifecycleService::instance(),
                                                                              [](VpnLifecycleService *) {});
    state.setSetupPipeline(parts.pipeline ? parts.pipeline : std::make_shared<ClashSetupPipeline>());
    state.setVpnLifecycle(lifecycleService);
}

ShellCore::~ShellCore()
{
    if (proxiesControl) {
        setProxiesController(nullptr);
        // The request hook reaches this shell's controller source.
        account::ConnectToggleServices toggle = account::connectToggleServices();
        toggle.updateStatus = {};
        account::setConnectToggleServices(std::move(toggle));
        account::setProfileImportPorts({});
    }
    // The managers go before the state they listen to.
    coreMessages.reset();
    systemProxy.reset();
    state.setVpnLifecycle(nullptr);
    state.setSetupPipeline(nullptr);
}

void ShellCore::addControllerHooks(ControllerHooks &hooks) const
{
    const std::shared_ptr<VpnLifecycleService> lifecycle = lifecycleService;
    hooks.startTime = [lifecycle] { return lifecycle->startTime(); };
    hooks.clearLatencyCache = [] { account::autoLatencyService().clearCacheOnNetworkChange(); };
    ProviderContainer *importState = &container;
    hooks.importSubscription = [importState](QString url) { return reimportThrough(importState, std::move(url)); };
    TrafficStats *traffic = parts.traffic;
    hooks.recordTraffic = [traffic](qint64 up, qint64 down) {
        launch(QStringLiteral("traffic statistics"), traffic->record(up, down));
    };
    Proxy *proxy = parts.proxy;
    hooks.stopSystemProxy = [proxy]() -> Task<bool> {
        Task<std::optional<bool>> stopping = proxy->stopProxy();
        const std::optional<bool> stopped = co_await stopping;
        co_return stopped.value_or(false);
    };
    platform::RegistryValues *marker = parts.marker;
    hooks.clearSystemProxyMarker = [marker]() -> Task<void> {
        WindowsSysProxyMarker::clear(*marker);
        co_return;
    };
    if (HelperInstaller *installer = parts.helperInstaller) {
        hooks.authorizeCore = [installer] { return installer->authorizeCore(); };
        hooks.checkIsAdmin = [installer] { return installer->checkIsAdmin(); };
    }
    if (HelperServiceClient *client = parts.helperClient) {
        hooks.lastHelperPingFailure = [client] { return client->diagnosis(); };
    }
}

void ShellCore::start(std::function<AppController *()> controller)
{
    currentController = std::move(controller);
    const auto app = [this]() -> AppController * { return currentController ? currentController() : nullptr; };

    systemProxy = std::make_unique<ProxyManager>(container, *parts.proxy, *parts.marker);
    systemProxy->start();

    ClashManagerHooks hooks = parts.messageSinks;
    hooks.handleChangeProfile = [app] {
        if (AppController *c = app()) {
            c->handleChangeProfile();
        }
    };
    hooks.setupClashConfigDebounce = [app] {
        if (AppController *c = app()) {
            c->setupClashConfigDebounce();
        }
    };
    hooks.updateClashConfigDebounce = [app] {
        if (AppController *c = app()) {
            c->updateClashConfigDebounce();
        }
    };
    MihomoCore *core = facade;
    hooks.canHotToggleTun = [core] { return core->canHotToggleTun(); };
    hooks.startLog = [core] { core->startLog(); };
    coreMessages = std::make_unique<ClashManager>(container, std::move(hooks), *parts.bus);
    coreMessages->start();

    proxiesControl = std::make_unique<AppProxiesController>(app);
    account::ConnectToggleServices toggle = account::connectToggleServices();
    toggle.updateStatus = [app](bool start) { return updateStatusThrough(app, start); };
    account::setConnectToggleServices(std::move(toggle));
    account::setProfileImportPorts(importPorts(app));
    setProxiesController(proxiesControl.get());
}

RootApplication::RootApplication(Hooks hooks, QObject *parent) : QObject(parent), hooks(std::move(hooks)) {}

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
        updateRecheckTimer.start(std::chrono::seconds(2), [this] {
            if (hooks.checkForUpdates) {
                hooks.checkForUpdates();
            }
        });
        apiFallbackTimer.start(std::chrono::seconds(1), [this] {
            if (!hooks.isConnected || !hooks.isConnected() || !hooks.currentApiFallbackNode) {
                return;
            }
            const std::optional<QString> current = hooks.currentApiFallbackNode();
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
    if (result) {
        commonPrint().log(QStringLiteral("[geo] 自动更新失败(下轮再试): ") + *result);
        co_return;
    }
    if (hooks.writeInt) {
        hooks.writeInt(key, Clock::instance().now().toMSecsSinceEpoch());
    }
    commonPrint().log(QStringLiteral("[geo] 自动更新 Geo 数据库完成"));
}

Task<void> RootApplication::onNetworkChange(QList<ConnectivityKind> reported)
{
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
    maintenanceTimer.stop();
    updateRecheckTimer.stop();
    apiFallbackTimer.stop();
    AppController *controller = hooks.controller ? hooks.controller() : nullptr;
    if (!controller) {
        co_return;
    }
    co_await controller->savePreferences();
    co_await controller->handleExit();
}

} // namespace vesk
