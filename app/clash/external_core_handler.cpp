/*
 * Runs the core as a separate process behind one CoreService. setupConfig leads through setupBody,
 * which skips the reload when the fingerprint is unchanged, to setupInner, which stops the old
 * core, picks a launcher, starts the new core and replays mode and selections. From then on
 * onServiceState restores state when the core comes back and starts a delayed check when it
 * crashes. These paths share connected, tunRequested, tunBlock and configPath, because a core that
 * comes up with TUN after a disconnect must have it switched off. An empty result means no error;
 * a failed start returns an error envelope.
 */
#include "clash/external_core_handler.h"

#include "account/core/common_print.h"
#include "account/core/crash_reporter.h"
#include "clash/config_fingerprint.h"
#include "clash/core_error.h"
#include "common/app_path.h"
#include "core/mihomo/core_executable.h"
#include "core/mihomo/core_output_sink.h"
#include "core/mihomo/desktop_core_launcher.h"
#include "platform/stray_process_killer.h"
#include "runtime/launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <stdexcept>
#include <utility>

namespace vesk {

namespace {

void log(const QString &text)
{
    commonPrint().log(text);
}

// Whether `key` holds a non-empty value of the wanted kind; another kind is an error, as in the pipeline's typed
// reads, and fails the setup.
bool holdsNonEmpty(const Json &config, const char *key, bool list)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) {
        return false;
    }
    if (list ? !it->is_array() : !it->is_object()) {
        throw std::runtime_error(std::string("TypeError: \"") + key + (list ? "\" is not a list" : "\" is not a map"));
    }
    return !it->empty();
}

// Lenient, unlike holdsNonEmpty: a "tun" of another kind or an "enable" that is not a boolean,
// such as the text "true", counts as off and does not fail the setup.
bool tunEnabledIn(const Json &config)
{
    const auto tun = config.find("tun");
    if (tun == config.end() || !tun->is_object()) {
        return false;
    }
    const auto enable = tun->find("enable");
    return enable != tun->end() && enable->is_boolean() && enable->get<bool>();
}

QString text(const std::optional<QString> &value, const QString &fallback)
{
    return value.value_or(fallback);
}

} // namespace

// With the default clientConnected a crash is never reported as one while connected, and checkDead
// returns at once, so a caller that wants either must supply its own hook.
CoreHandlerHooks CoreHandlerHooks::defaults()
{
    CoreHandlerHooks hooks;
    hooks.homeDir = [] { return AppPath::instance().homeDirPath(); };
    hooks.corePath = [] { return AppPath::instance().corePath(); };
    hooks.clientConnected = [] { return false; };
    hooks.disconnectClient = []() -> Task<void> { co_return; };
    hooks.reportIssue = [](const QString &issue, const std::optional<QString> &detail,
                           const QMap<QString, QString> &tags) { CrashReporter::reportIssue(issue, detail, tags); };
    hooks.osVersion = [] { return QSysInfo::prettyProductName(); };
    hooks.helper = &CoreHelperClient::instance();
    hooks.controllerFactory = plainMihomoControllerFactory();
    hooks.steps = std::make_shared<CoreSessionSteps>();
    hooks.gate = &NetworkTransitionGate::instance();
    return hooks;
}

// The hooks are completed before events is wired, because the self-heal callback calls steps
// without a null check. launcherFactory and coreMessages are not filled in: an empty
// launcherFactory makes makeService choose a launcher itself.
ExternalCoreHandler::ExternalCoreHandler(CoreHandlerHooks given) : hooks(std::move(given))
{
    CoreHandlerHooks fallback = CoreHandlerHooks::defaults();
    // Whatever the caller left empty takes the client's own.
    const auto fill = [](auto &member, auto &fallbackMember) {
        if (!member) {
            member = std::move(fallbackMember);
        }
    };
    fill(hooks.homeDir, fallback.homeDir);
    fill(hooks.corePath, fallback.corePath);
    fill(hooks.clientConnected, fallback.clientConnected);
    fill(hooks.disconnectClient, fallback.disconnectClient);
    fill(hooks.reportIssue, fallback.reportIssue);
    fill(hooks.osVersion, fallback.osVersion);
    fill(hooks.helper, fallback.helper);
    fill(hooks.controllerFactory, fallback.controllerFactory);
    fill(hooks.steps, fallback.steps);
    fill(hooks.gate, fallback.gate);
    events.setSelfHealCheck([steps = hooks.steps](const QString &payload) { steps->checkLogForTunSelfHeal(payload); });
    events.setMessageBus(hooks.coreMessages);
}

// Members are destroyed after this body, so the connection is cut first; a state change during
// their teardown would otherwise reach a half-destroyed handler. A destructor cannot await a stop,
// which is what shutdown() is for.
ExternalCoreHandler::~ExternalCoreHandler()
{
    QObject::disconnect(stateListener);
}

bool ExternalCoreHandler::isRunning() const
{
    return currentService && currentService->state() == MihomoState::running;
}

// Answers for any current service, even one that has crashed, whereas runningController gives null
// unless the state is running.
std::optional<CoreStreamEndpoint> ExternalCoreHandler::streamEndpoint() const
{
    if (!currentService) {
        return std::nullopt;
    }
    return CoreStreamEndpoint{QStringLiteral("127.0.0.1"), currentService->controllerPort(), currentService->secret()};
}

std::shared_ptr<MihomoController> ExternalCoreHandler::runningController() const
{
    return isRunning() ? currentService->controller() : nullptr;
}

void ExternalCoreHandler::startLog()
{
    events.startLog();
}

Task<QString> ExternalCoreHandler::setupConfig(models::SetupParams params)
{
    // setupBody and everything below it take params by reference across their awaits, so the
    // object handed to the lambda must live until the body has finished.
    co_return co_await serializer.run(std::move(params), [this](const models::SetupParams &p) { return setupBody(p); });
}

Task<QString> ExternalCoreHandler::setupBody(const models::SetupParams &params)
{
    const QString fingerprint = configFingerprint(params);
    // A matching fingerprint is not enough: a crashed core has to be started again even when
    // nothing in the configuration changed.
    if (isRunning() && appliedFingerprint == fingerprint) {
        co_return co_await unchangedPath(params);
    }
    // Only a real reload is tracked by the gate; the unchanged path leaves the core alone and
    // returns before this point.
    Task<QString> tracked =
        hooks.gate->track<QString>([this, &params]() -> Task<QString> { return setupInner(params); });
    const QString result = co_await tracked;
    // The result is also empty when the configuration has nothing to run, so isRunning decides
    // whether the fingerprint may be kept. If setupInner throws, the fingerprint is already
    // cleared, since stopCore runs first there.
    if (result.isEmpty() && isRunning()) {
        appliedFingerprint = fingerprint;
    } else {
        appliedFingerprint.reset();
    }
    co_return result;
}

// Takes over what can differ without a reload: the remembered mode, the IPv6 intent and the node
// selections. The process and its open connections are not touched.
Task<QString> ExternalCoreHandler::unchangedPath(const models::SetupParams &params)
{
    log(QStringLiteral("[core] 配置未变化,跳过内核重载(不打断现有连接)"));
    const auto modeEntry = params.config.find("mode");
    mode = modeEntry != params.config.end() && modeEntry->is_string() ? std::optional(json::toQString(*modeEntry))
                                                                      : std::nullopt;
    ipv6 = params.ipv6Intent;
    // An equal map needs no replay; storing the new one first lets the next call compare against
    // it.
    if (!(params.selectedMap == selections)) {
        selections = params.selectedMap;
        Task<void> replay = hooks.steps->replaySelections();
        co_await replay;
    }
    co_return QString();
}

// The launcher is chosen in this order: the caller's factory, the helper, a plain child process.
// The factories capture the paths by value because the service may call them after this method has
// returned. The port member is read here, so it must be set beforehand.
std::shared_ptr<CoreService> ExternalCoreHandler::makeService(bool viaHelper, const QString &homeDir,
                                                              const QString &corePath)
{
    CoreService::LauncherFactory factory;
    if (hooks.launcherFactory) {
        factory = [make = hooks.launcherFactory, viaHelper](std::shared_ptr<MihomoController> controller) {
            return make(viaHelper, std::move(controller));
        };
    } else if (viaHelper) {
        factory = [homeDir, helper = hooks.helper](std::shared_ptr<MihomoController> controller) {
            return std::make_shared<DesktopHelperLauncher>(homeDir, std::move(controller), *helper);
        };
    } else {
        factory = [homeDir, corePath](std::shared_ptr<MihomoController> controller) {
            return std::make_shared<DesktopCoreLauncher>(corePath, homeDir, std::move(controller));
        };
    }
    return std::make_shared<CoreService>(std::move(factory), port, hooks.controllerFactory);
}

// Throws for a wrongly typed proxy section or when no port is free, and returns an envelope when
// the core is missing or does not start. The old core is stopped before any of these checks, so
// each of these exits leaves no core running.
Task<QString> ExternalCoreHandler::setupInner(const models::SetupParams &params)
{
    Task<void> stopping = stopCore();
    co_await stopping;
    hooks.steps->resetGlobalSeed();

    const Json &config = params.config;
    // Nothing to run is not an error: an empty configuration, or one with neither proxies nor
    // providers, just ends with the old core stopped.
    if (!config.is_object() || config.empty()) {
        co_return QString();
    }
    const bool hasProxies = holdsNonEmpty(config, "proxies", true);
    const bool hasProviders = holdsNonEmpty(config, "proxy-providers", false);
    if (!hasProxies && !hasProviders) {
        co_return QString();
    }
    // A waiting mode wins over the one in the configuration. It is cleared only after a successful
    // start, so a failed setup keeps it for the next attempt.
    if (pendingMode) {
        mode = pendingMode;
    } else {
        const auto modeEntry = config.find("mode");
        mode = modeEntry != config.end() && modeEntry->is_string() ? std::optional(json::toQString(*modeEntry))
                                                                   : std::nullopt;
    }
    ipv6 = params.ipv6Intent;

    const QString corePath = hooks.corePath();
    try {
        // This has to come before the launch: the new core runs from the same executable and would
        // be killed along with the strays.
        platform::StrayProcessKiller::instance().killByExecutable(corePath);
    } catch (...) {
        // A stray core that survives shows up as a port or listen failure of the new one.
        static_cast<void>(std::current_exception());
    }
    const QString homeDir = hooks.homeDir();
    configPath = QDir(homeDir).filePath(QString::fromLatin1(runningConfigFileName));
    const auto freePort = freeLoopbackPort();
    if (!freePort) {
        throw std::runtime_error("SocketException: no free loopback port");
    }
    port = *freePort;
    tunRequested = tunEnabledIn(config);
    bool pinged = false;
    // TUN always goes through the helper, so no ping is needed. Without TUN the helper is used
    // only if it answers: a false reply or an exception gives helperMode false and a core started
    // as the normal user.
    if (!tunRequested) {
        try {
            Task<bool> ping = hooks.helper->pingHelper();
            pinged = co_await ping;
        } catch (...) {
            pinged = false;
        }
    }
    helperMode = tunRequested || pinged;
    // This copy from the configuration stands in until the written file is read back after the
    // start, and stays if that read fails.
    const auto tun = config.find("tun");
    tunBlock = tun != config.end() && tun->is_object() ? *tun : Json::object();

    if (!QFileInfo::exists(corePath)) {
        log(QStringLiteral("[core] 核文件不存在: ") + corePath + QStringLiteral(" (多为杀毒/Defender 误删隔离)"));
        co_return coreErrorEnvelope(QStringLiteral("内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任"),
                                    coreErr::coreFileMissing);
    }
    // Set only when empty, so a sink installed elsewhere is kept.
    if (!coreOutputSink()) {
        coreOutputSink() = writeCoreOutputToLog;
    }

    auto service = makeService(helperMode, homeDir, corePath);
    // The value is remembered because connected can change while the start is awaited. TUN
    // requested while disconnected launches with TUN off.
    bool tunAtLaunch = tunRequested && connected;
    Task<bool> starting = service->start(config, *configPath, tunAtLaunch, helperMode);
    bool started = co_await starting;
    // Only a helper start without TUN falls back to the normal user; with TUN requested the
    // failure is final, as TUN is never launched without the helper here.
    if (!started && helperMode && !tunRequested) {
        log(QStringLiteral("[core] helper 起 root 核失败(") + text(service->lastError(), QString()) +
            QStringLiteral("),退回普通用户起核"));
        try {
            Task<void> stoppingFailed = service->stop();
            co_await stoppingFailed;
        } catch (...) {
            static_cast<void>(std::current_exception());
        }
        // Cleared before the retry because failurePath reads it for the "core_launcher" tag; a
        // second failure is then reported as "user".
        helperMode = false;
        service = makeService(false, homeDir, corePath);
        tunAtLaunch = tunRequested && connected;
        Task<bool> retrying = service->start(config, *configPath, tunAtLaunch, false);
        started = co_await retrying;
    }
    if (!started) {
        co_return co_await failurePath(service);
    }
    // Assigned only after a successful start, so isRunning and streamEndpoint report no core while
    // one is still coming up or has failed.
    currentService = service;

    // The builder fills in TUN defaults; later TUN switches patch the block as the core has it.
    QFile written(*configPath);
    // Problems in reading the file back are only logged: the core already runs, and tunBlock still
    // holds the block of the configuration.
    if (written.open(QIODevice::ReadOnly)) {
        const auto document = json::parse(QByteArrayView(written.readAll()));
        if (!document) {
            log(QStringLiteral("[core] 读回 tun 块失败(沿用订阅 tun 块): ") + document.error());
        } else if (document->is_object() && document->contains("tun") && (*document)["tun"].is_object()) {
            tunBlock = (*document)["tun"];
        }
    } else {
        log(QStringLiteral("[core] 读回 tun 块失败(沿用订阅 tun 块): ") + written.errorString());
    }

    // Example: connected was true at launch, so the core started with TUN; the user disconnected
    // during the await, connected is now false, and the TUN must go.
    if (tunAtLaunch && !connected) {
        log(QStringLiteral("[core] 起核期间已断开,关掉新核的 TUN"));
        // The error is carried out of the handler because C++ forbids co_await inside a catch
        // block, and stopCore has to be awaited.
        std::optional<QString> failure;
        try {
            Task<void> switching = switchTunOff();
            co_await switching;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        if (failure) {
            log(QStringLiteral("[core] 关 TUN 失败,停核: ") + *failure);
            Task<void> stoppingCore = stopCore();
            co_await stoppingCore;
            // No core runs now: reporting success would leave the caller believing one does.
            co_return coreErrorEnvelope(
                QStringLiteral("内核启动失败:断开后关闭 TUN 失败,内核已停止(") + *failure + u')', coreErr::other);
        }
    }

    events.subscribeStreams();
    // The listener is attached after the start, so the start's own state changes do not look like
    // a recovery. previousState is seeded first, so a crash right afterwards is seen as coming
    // from running.
    previousState = currentService->state();
    stateListener =
        connect(currentService.get(), &CoreService::stateChanged, this, &ExternalCoreHandler::onServiceState);
    selections = params.selectedMap;
    if (pendingMode) {
        // Cleared before the await, so a mode that is set while reapplyMode runs is not wiped out.
        pendingMode.reset();
        Task<void> reapplying = hooks.steps->reapplyMode();
        co_await reapplying;
    }
    Task<void> replaying = hooks.steps->replaySelections();
    co_await replaying;
    Task<void> seeding = hooks.steps->seedGlobal();
    co_await seeding;
    hooks.steps->startTunReconcile();
    // Launched and not awaited, so the setup result does not wait for the provider checks.
    launch(QStringLiteral("provider health checks"), [this]() -> Task<void> {
        Task<int> checking = coreRequests.refreshProviderHealthChecks();
        const int checked = co_await checking;
        if (checked > 0) {
            log(QStringLiteral("[health-check] 连接后主动测了 ") + QString::number(checked) +
                QStringLiteral(" 个 provider"));
        }
    });
    co_return QString();
}

// Turns a failed start into an issue report and an envelope for the caller. An error from the stop
// is swallowed so that it cannot hide the reason of the failed start.
Task<QString> ExternalCoreHandler::failurePath(std::shared_ptr<CoreService> failed)
{
    try {
        Task<void> stopping = failed->stop();
        co_await stopping;
    } catch (...) {
        static_cast<void>(std::current_exception());
    }
    std::optional<QString> reason = failed->lastError();
    if (reason) {
        *reason = reason->trimmed();
    }
    // The reason has been trimmed, so one made of blanks alone counts as none and gets the class
    // noReason.
    const bool hasReason = reason && !reason->isEmpty();
    if (hasReason) {
        log(QStringLiteral("[core] 内核启动失败,真实原因:\n") + *reason);
    } else {
        log(QStringLiteral("[core] 内核启动失败(launcher 未提供具体原因)"));
    }
    const QString errClass = hasReason ? coreErrClass(reason) : coreErr::noReason;
    // The service's own tags come first; QMap::insert replaces an equal key, so the values set
    // below win.
    QMap<QString, QString> tags = failed->diagnosticTags();
    tags.insert(QStringLiteral("core_err_class"), errClass);
    tags.insert(QStringLiteral("core_launcher"), helperMode ? QStringLiteral("helper") : QStringLiteral("user"));
    tags.insert(QStringLiteral("core_transport"), QStringLiteral("tcp"));
    tags.insert(QStringLiteral("core_tun"), tunRequested ? QStringLiteral("true") : QStringLiteral("false"));
    const auto osError = launchOsErrorOf(reason);
    tags.insert(QStringLiteral("core_launch_os_error"), osError ? QString::number(*osError) : QStringLiteral("none"));
    tags.insert(QStringLiteral("win_sac_state"), smartAppControlStateName(smartAppControlStateReader()()));
    // The detail is the class alone, except for a badly formatted executable, where the system
    // name follows after a bar to show which system refused it.
    QString detail = errClass;
    if (errClass == coreErr::coreExecBadFormat) {
        detail += u'|' + hooks.osVersion();
    }
    hooks.reportIssue(QStringLiteral("core_start_failed"), detail, tags);
    const QString message =
        hasReason ? coreErrSystemHint(errClass) + QStringLiteral("内核启动失败:") + coreErrHeadline(*reason)
                  : QStringLiteral("内核启动失败");
    co_return coreErrorEnvelope(message, errClass);
}

// The listener and the dead-core timer go before the service is stopped, otherwise the state
// changes of a wanted stop could be handled as a crash. The fingerprint is dropped as well, so the
// next setup is a full one. Calling this without a core is harmless.
Task<void> ExternalCoreHandler::stopCore()
{
    appliedFingerprint.reset();
    hooks.steps->stopTunReconcile();
    QObject::disconnect(stateListener);
    deadTimer.stop();
    events.stop();
    // The local pointer keeps the service alive across the await even if currentService is
    // replaced meanwhile.
    if (const auto service = currentService) {
        try {
            Task<void> stopping = service->stop();
            co_await stopping;
        } catch (...) {
            // The core is being dropped either way; a failed stop leaves nothing to act on.
            static_cast<void>(std::current_exception());
        }
    }
    currentService.reset();
}

Task<void> ExternalCoreHandler::shutdown()
{
    Task<void> stopping = stopCore();
    co_await stopping;
}

// Throws when there is no core or the core refuses the patch. The switch is persisted only after
// the core has accepted it, so the file does not claim a state the core rejected.
Task<void> ExternalCoreHandler::switchTunOff()
{
    const auto service = currentService;
    if (!service || !service->controller()) {
        throw std::runtime_error("StateError: ExternalCoreHandler: 内核未启动(先 setupConfig)");
    }
    // The whole block is sent with "enable" changed, not the flag alone, so the other TUN settings
    // go along with it.
    Json block = tunBlock.is_object() ? tunBlock : Json::object();
    block["enable"] = false;
    Task<bool> patching = service->controller()->patchConfigs(Json{{"tun", block}});
    if (!co_await patching) {
        throw std::runtime_error("HttpException: PATCH /configs failed");
    }
    persistTunEnabled(false);
}

// Records the switch in tunBlock, in the service and in the running configuration file, in that
// order. A file error throws after the first two have changed. Without a configPath no setup has
// chosen a file yet, and nothing is written.
void ExternalCoreHandler::persistTunEnabled(bool enable)
{
    tunBlock["enable"] = enable;
    if (currentService) {
        currentService->setTunFlag(enable);
    }
    if (!configPath) {
        return;
    }
    QFile file(*configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("FileSystemException: " + file.errorString()).toStdString());
    }
    auto document = json::parse(QByteArrayView(file.readAll()));
    file.close();
    if (!document || !document->is_object()) {
        throw std::runtime_error("FormatException: the running configuration is not a JSON object");
    }
    // Indexing adds a null "tun" when the key is absent; the check below turns that, or any other
    // kind, into an object.
    Json &tun = (*document)["tun"];
    if (!tun.is_object()) {
        tun = Json::object();
    }
    tun["enable"] = enable;
    // QSaveFile replaces the target only on commit, so a failed or short write leaves the previous
    // configuration intact.
    QSaveFile out(*configPath);
    const QByteArray bytes = json::dump(*document, 2);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        throw std::runtime_error(("FileSystemException: " + out.errorString()).toStdString());
    }
}

// Runs as a plain slot and cannot await, hence the launched tasks. Running here means the core has
// come back, since the first start happens before the listener is attached.
void ExternalCoreHandler::onServiceState(MihomoState state)
{
    const MihomoState previous = std::exchange(previousState, state);
    if (state == MihomoState::running) {
        // The core returned in time, so the pending dead check is dropped.
        deadTimer.stop();
        events.subscribeStreams();
        hooks.steps->resetGlobalSeed();
        if (!connected && tunRequested) {
            launch(QStringLiteral("TUN off after recovery"), enforceTunOffIfDisconnected());
        }
        launch(QStringLiteral("state replay after recovery"), restoreAfterRecovery());
        return;
    }
    if (state != MihomoState::crashed) {
        return;
    }
    // Only the step from running to crashed is logged and reported; a crash that follows another
    // failed recovery state just starts the timer.
    if (previous == MihomoState::running && currentService) {
        const QMap<QString, QString> tags = currentService->diagnosticTags();
        log(QStringLiteral("[core] 运行中内核崩溃/失联: ") +
            text(currentService->launcherError(), QStringLiteral("无原因")) + QStringLiteral(" | exit=") +
            tags.value(QStringLiteral("core_exit_code"), QStringLiteral("?")) + QStringLiteral(" probe=") +
            tags.value(QStringLiteral("core_last_probe_error"), QStringLiteral("?")));
        if (hooks.clientConnected()) {
            hooks.reportIssue(QStringLiteral("core_crashed_while_connected"), coreCrashDetail(tags), tags);
        }
    }
    // The delay leaves the service time to recover by itself; a return to running before it ends
    // cancels the check.
    deadTimer.start(kDeadCheckDelay, [this] { launch(QStringLiteral("dead core check"), checkDead()); });
}

// Follows the order of a fresh setup, selections before GLOBAL, and adds IPv6. Holding steps in a
// local keeps the object alive across the awaits.
Task<void> ExternalCoreHandler::restoreAfterRecovery()
{
    const auto steps = hooks.steps;
    Task<void> reapplyingMode = steps->reapplyMode();
    co_await reapplyingMode;
    Task<void> reapplyingIpv6 = steps->reapplyIpv6();
    co_await reapplyingIpv6;
    Task<void> replaying = steps->replaySelections();
    co_await replaying;
    Task<void> seeding = steps->seedGlobal();
    co_await seeding;
}

Task<void> ExternalCoreHandler::enforceTunOffIfDisconnected()
{
    // Checked again because the client may have connected between the launch of this task and its
    // run.
    if (connected || !tunRequested) {
        co_return;
    }
    try {
        Task<void> switching = switchTunOff();
        co_await switching;
        log(QStringLiteral("[core] 自愈后核带着 TUN 起来但界面已断开 → 已关 TUN"));
    } catch (...) {
        log(QStringLiteral("[core] 自愈后关 TUN 失败: ") + describeError(std::current_exception()));
    }
}

// The last resort after a crash: if the client still shows a connection but the core does not
// answer, it is taken to the disconnected state.
Task<void> ExternalCoreHandler::checkDead()
{
    if (!hooks.clientConnected()) {
        co_return;
    }
    Task<bool> asking = coreRequests.coreAlive();
    const bool alive = co_await asking;
    // The connection is asked for a second time because the user may have disconnected during the
    // query; then there is nothing to report or undo.
    if (alive || !hooks.clientConnected()) {
        co_return;
    }
    log(QStringLiteral("[core] 自愈耗尽核仍死,静默回退 UI 到断开态"));
    hooks.reportIssue(QStringLiteral("core_dead_after_selfheal"), std::nullopt,
                      currentService ? currentService->diagnosticTags() : QMap<QString, QString>{});
    try {
        Task<void> disconnecting = hooks.disconnectClient();
        co_await disconnecting;
    } catch (...) {
        log(QStringLiteral("[core] 回退断开态失败(忽略): ") + describeError(std::current_exception()));
    }
}

} // namespace vesk
