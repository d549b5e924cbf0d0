#include "shell/shell_core.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/security/encrypted_profile_files.h"
#include "common/app_path.h"
#include "core/clash_setup_pipeline.h"
#include "core/core_messages.h"
#include "core/external_core_handler.h"
#include "core/helper_installer.h"
#include "core/helper_service_client.h"
#include "core/mihomo_core.h"
#include "desktop/traffic_stats.h"
#include "desktop/vpn_lifecycle_service.h"
#include "runtime/launch.h"
#include "shell/app_proxies_controller.h"
#include "shell/controller.h"
#include "shell/controller_core.h"
#include "state/app_state_providers.h"
#include "state/global_state.h"
#include "state/node_favorites.h"
#include "ui/account/subscription/connect_toggle_mixin.h"

#include <QDir>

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

} // namespace

account::ProfileImportPorts clientProfileImportPorts(std::function<AppController *()> app)
{
    account::ProfileImportPorts ports = account::profileImportPorts();
    const auto files = std::make_shared<account::EncryptedProfileFiles>();
    // Only the folder is made here: an empty file made ahead of the download would outlive an import cut off before
    // its write, unreferenced.
    ports.profileFile = [](const models::Profile &profile) {
        const QString folder = AppPath::instance().profilesPath();
        const auto path = models::profilePath(profile, folder);
        if (!path) {
            throw std::runtime_error(("配置文件路径无效: " + path.error()).toStdString());
        }
        QDir().mkpath(folder);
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
    QObject::disconnect(coreDownWatch);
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
    // Trouble with the core during an apply is told in the account area's error bar, not as a toast.
    hooks.showBoardError = [](const QString &text) { account::BoardNotification::showError(text); };
    ProviderContainer *importState = &container;
    hooks.importSubscription = [importState](QString url) { return reimportThrough(importState, std::move(url)); };
    // Install-config links are offered only for the hosts of the remote configuration's panels and
    // subscriptions; before it is loaded the list is empty and every link is refused.
    hooks.trustedUrls = [] {
        const std::shared_ptr<account::BoardConfig> config = account::BoardConfig::live();
        return config ? config->allPanelUrls() + config->allSubscriptionUrls() : QStringList();
    };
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

    // What the screens show as connected holds only while a core runs: a relaunch or a replacement in between
    // shows as such.
    ProviderContainer *state = &container;
    coreDownWatch =
        QObject::connect(&facade->clashInterface(), &ExternalCoreHandler::coreDownWhileConnectedChanged,
                         [state](bool down) { state->read(coreRecoveringProvider.notifier()).setState(down); });
    container.read(coreRecoveringProvider.notifier()).setState(facade->clashInterface().isCoreDownWhileConnected());

    proxiesControl = std::make_unique<AppProxiesController>(app);
    account::ConnectToggleServices toggle = account::connectToggleServices();
    toggle.updateStatus = [app](bool start) { return updateStatusThrough(app, start); };
    account::setConnectToggleServices(std::move(toggle));
    account::setProfileImportPorts(clientProfileImportPorts(app));
    setProxiesController(proxiesControl.get());
}

} // namespace vesk
