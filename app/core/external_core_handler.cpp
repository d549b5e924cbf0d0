/*
 * Starts an external core from a configuration, watches whether it still serves, and turns live
 * changes into requests to its HTTP controller. A setup passes the serializer, a fingerprint
 * comparison and the transition gate before the old core is stopped and a new service started. The
 * wanted state (mode, ipv6, selections, TUN block, connected flag) is kept in the handler, so it
 * can be applied again after a setup, a full reload or a recovery. State signals of the service
 * drive that replay; a crash arms a timer that ends in a forced disconnect if the core stays dead.
 */
#include "core/external_core_handler.h"

#include "common/app_path.h"
#include "common/core_executable.h"
#include "common/ipv6_probe.h"
#include "core/config_fingerprint.h"
#include "core/core_error.h"
#include "core/core_output_sink.h"
#include "core/core_session.h"
#include "core/desktop_core_launcher.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "platform/atomic_file.h"
#include "platform/stray_process_killer.h"
#include "runtime/launch.h"
#include "runtime/worker.h"
#include "state/global_state.h"
#include "state/notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vesk {

namespace {

void logCoreHandler(const QString &text)
{
    commonPrint().log(text);
}

// Whether `key` holds a non-empty value of the wanted kind; another kind is an error, as in the pipeline's typed
// reads, and fails the setup.
bool holdsNonEmpty(const Json &config, const char *key, bool list)
{
    const auto it = config.find(key);
    // Null counts as absent, a wrong kind does not: with `list` set, "proxies": null gives false
    // while "proxies": {} throws.
    if (it == config.end() || it->is_null()) {
        return false;
    }
    if (list ? !it->is_array() : !it->is_object()) {
        throw std::runtime_error(std::string("TypeError: \"") + key + (list ? "\" is not a list" : "\" is not a map"));
    }
    return !it->empty();
}

// Lenient where holdsNonEmpty is strict: only a JSON true counts as on. A tun entry that is no
// map, or an enable of "true" or 1, reads as off and does not fail the setup.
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

// The hint of a failed start as this platform would give it: the hints for refused, blocked or ill-formed programs
// speak of Windows and its security software, which mean nothing elsewhere, where the system's own reason in the
// headline says it.
QString platformHint(const QString &errClass)
{
#ifdef Q_OS_WIN
    return coreErrSystemHint(errClass);
#else
    if (errClass == coreErr::permissionDenied || errClass == coreErr::coreExecBadFormat ||
        errClass == coreErr::blockedByPolicy || errClass == coreErr::elevationRequired) {
        // An empty hint lets the message in failurePath begin directly with the headline text.
        return {};
    }
    return coreErrSystemHint(errClass);
#endif
}

// The headline shown to the user. The OS-error marker carries the (Windows) error code only for classifying: the
// reason itself follows it in the system's own words, and the log keeps the marker.
QString shownHeadline(const QString &reason)
{
    return withoutOsErrorMarkers(coreErrHeadline(reason));
}

} // namespace

// The client's own wiring, used member by member for what the constructor's caller left empty. The
// launcher factory, the steps and the message bus are not set here: makeService chooses a launcher
// when no factory is given, and the constructor builds the steps itself.
CoreHandlerHooks CoreHandlerHooks::defaults()
{
    CoreHandlerHooks hooks;
    hooks.homeDir = [] { return AppPath::instance().homeDirPath(); };
    hooks.corePath = [] { return AppPath::instance().corePath(); };
    hooks.clientConnected = [] { return globalState().isStart(); };
    hooks.disconnectClient = []() -> Task<void> {
        // Without an app controller there is no session to end, and the task finishes having done
        // nothing.
        if (AppControllerInterface *controller = globalState().appController()) {
            Task<void> disconnecting = controller->updateStatus(false);
            co_await disconnecting;
        }
    };
    hooks.reportIssue = [](const QString &issue, const std::optional<QString> &detail,
                           const QMap<QString, QString> &tags) { CrashReporter::reportIssue(issue, detail, tags); };
    hooks.osVersion = [] { return QSysInfo::prettyProductName(); };
    hooks.helper = &CoreHelperClient::instance();
    hooks.controllerFactory = plainMihomoControllerFactory();
    hooks.gate = &NetworkTransitionGate::instance();
    hooks.hasUsableIpv6 = [] { return Ipv6Probe::instance().hasUsableIpv6(); };
    hooks.refreshGroups = [] {
        if (AppControllerInterface *controller = globalState().appController()) {
            controller->updateGroupsDebounce();
        }
    };
    hooks.notifyUser = [](const QString &text) { notices::showNotifier(text); };
    return hooks;
}

ExternalCoreHandler::ExternalCoreHandler(CoreHandlerHooks given) : hooks(std::move(given))
{
    // The complete defaults are built even when the caller supplied everything, so constructing a
    // handler touches the helper client and gate singletons in each case.
    CoreHandlerHooks fallback = CoreHandlerHooks::defaults();
    // Whatever the caller left empty takes the client's own.
    const auto fill = [](auto &member, auto &fallbackMember) {
        // The same test covers an empty function and a null pointer, so one lambda serves both
        // kinds of hook. Moving out of the fallback is fine because it is local and each member is
        // taken once.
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
    fill(hooks.gate, fallback.gate);
    fill(hooks.hasUsableIpv6, fallback.hasUsableIpv6);
    fill(hooks.refreshGroups, fallback.refreshGroups);
    fill(hooks.notifyUser, fallback.notifyUser);
    // Comes after the fills because the session is handed this handler: whatever hooks it reaches
    // through it are set by then.
    if (!hooks.steps) {
        hooks.steps = std::make_shared<CoreSession>(*this);
    }
    // The callback holds its own share of the steps instead of `this`, so a steps object given by
    // the caller stays alive as long as the callback does.
    events.setSelfHealCheck([steps = hooks.steps](const QString &payload) { steps->checkLogForTunSelfHeal(payload); });
    events.setMessageBus(hooks.coreMessages);
}

// The connections are cut before the members are destroyed, so a service that changes state while
// it is being dropped cannot call back into a handler that is half gone.
ExternalCoreHandler::~ExternalCoreHandler()
{
    QObject::disconnect(stateListener);
    QObject::disconnect(gaveUpListener);
}

// Asks the service each time rather than caching an answer. A service that is held but whose core
// has crashed counts as not running.
bool ExternalCoreHandler::isRunning() const
{
    return currentService && currentService->state() == MihomoState::running;
}

// Signals only when the value flips, so it may be called freely, and has to be called after a
// change to `connected`, to currentService or to the service's state. Example: connected with a
// running core that crashes gives one signal with true; the recovery, or a disconnect while the
// core is down, gives one with false.
void ExternalCoreHandler::publishCoreDown()
{
    const bool down = connected && !isRunning();
    if (down == coreDown) {
        return;
    }
    coreDown = down;
    emit coreDownWhileConnectedChanged(down);
}

// Given as long as a service is held, even while its core is down. A caller that needs an
// answering core must check isRunning as well.
std::optional<CoreStreamEndpoint> ExternalCoreHandler::streamEndpoint() const
{
    if (!currentService) {
        return std::nullopt;
    }
    return CoreStreamEndpoint{QStringLiteral("127.0.0.1"), currentService->controllerPort(), currentService->secret()};
}

// Null stands for "no running core", and the callers differ in what they make of it: patchOrThrow
// throws, reloadFullConfig returns false, changeProxy returns an empty text.
std::shared_ptr<MihomoController> ExternalCoreHandler::runningController() const
{
    return isRunning() ? currentService->controller() : nullptr;
}

void ExternalCoreHandler::startLog()
{
    events.startLog();
}

// The entry for a full configuration. An empty answer means there is nothing to complain about,
// other text is an error envelope, and some failures arrive as exceptions. The parameters move
// into a shared constant object so that this call, the serializer and the core can hold the same
// configuration without copying it.
Task<QString> ExternalCoreHandler::setupConfig(models::SetupParams params)
{
    auto shared = std::make_shared<const models::SetupParams>(std::move(params));
    const bool large = CoreService::largeProfile(shared->config);
    QString result;
    // A failure is kept and rethrown at the end, so that a large configuration is handed to the
    // worker on the failing path too.
    std::exception_ptr error;
    {
        // The enclosing scope ends this task, and with it any share of the parameters it holds,
        // before the release below.
        Task<QString> running = serializer.run(shared, [this](const SharedParams &p) { return setupBody(p); });
        try {
            result = co_await running;
        } catch (...) {
            error = std::current_exception();
        }
    }
    // A large configuration that no core keeps is freed on a worker.
    if (large) {
        releaseOnWorker(std::move(shared));
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return result;
}

// What the serializer runs for one setup: it chooses between leaving the core alone and the full
// restart in setupInner.
Task<QString> ExternalCoreHandler::setupBody(const SharedParams &shared)
{
    const models::SetupParams &params = *shared;
    // The fingerprint walks and writes out the whole configuration: on a worker. The parameters stay unchanged
    // while it reads them: the serializer holds them for this call.
    Task<QString> fingerprinting =
        onWorkerFor(CoreService::profileBytes(params.config), [&params] { return configFingerprint(params); });
    const QString fingerprint = co_await fingerprinting;
    // An equal fingerprint is not enough: if the core has died since, the same configuration must
    // still start a new one.
    if (isRunning() && appliedFingerprint == fingerprint) {
        co_return co_await unchangedPath(params);
    }
    // Only the full restart is tracked by the gate; the unchanged path has already returned. The
    // lambda may capture `shared` by reference because its task is awaited in this frame.
    Task<QString> tracked =
        hooks.gate->track<QString>([this, &shared]() -> Task<QString> { return setupInner(shared); });
    const QString result = co_await tracked;
    // setupInner also answers with an empty text when the configuration holds nothing to run, so
    // the fingerprint is kept only if a core really runs. In the other cases it is cleared, and
    // the same configuration goes through a full setup next time.
    if (result.isEmpty() && isRunning()) {
        appliedFingerprint = fingerprint;
    } else {
        appliedFingerprint.reset();
    }
    co_return result;
}

// Takes over mode, ipv6 intent and selections from the new parameters while the process and its
// connections stay. Selections are replayed only when the map differs, for example when one group
// now names another proxy; equal maps cause no requests.
Task<QString> ExternalCoreHandler::unchangedPath(const models::SetupParams &params)
{
    logCoreHandler(QStringLiteral("[core] 配置未变化,跳过内核重载(不打断现有连接)"));
    const auto modeEntry = params.config.find("mode");
    mode = modeEntry != params.config.end() && modeEntry->is_string() ? std::optional(json::toQString(*modeEntry))
                                                                      : std::nullopt;
    ipv6 = params.ipv6Intent;
    if (!(params.selectedMap == selections)) {
        selections = params.selectedMap;
        Task<void> replay = hooks.steps->replaySelections();
        co_await replay;
    }
    co_return QString();
}

// Decides how the core will be launched but starts nothing. `port` must be set beforehand, as it
// is passed on here. A launcher factory from the hooks wins over both built-in launchers and is
// told whether the helper is wanted.
std::shared_ptr<CoreService> ExternalCoreHandler::makeService(bool viaHelper, const QString &homeDir,
                                                              const QString &corePath)
{
    CoreService::LauncherFactory factory;
    if (hooks.launcherFactory) {
        factory = [make = hooks.launcherFactory, viaHelper](std::shared_ptr<MihomoController> controller) {
            return make(viaHelper, std::move(controller));
        };
    } else if (viaHelper) {
        // The home directory is copied but the helper only by pointer, so the helper must still
        // exist whenever the service calls this factory.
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

// The full restart: stop the old core, work out what to run and how, start the new one, read back
// its TUN block, attach the listeners, then replay the wanted state. currentService is set only
// after a successful start, so a failed one leaves no service behind. A section of the wrong kind
// or the lack of a free port throws; a core that does not start is reported through the returned
// envelope.
Task<QString> ExternalCoreHandler::setupInner(const SharedParams &shared)
{
    const models::SetupParams &params = *shared;
    // The core shares the configuration with the parameters rather than copying it.
    const std::shared_ptr<const Json> sharedConfig(shared, &params.config);
    // The old core goes first, before it is known whether the new configuration has anything to
    // run: an empty configuration therefore means "no core", not "keep the old one".
    Task<void> stopping = stopCore();
    co_await stopping;
    hooks.steps->resetGlobalSeed();

    const Json &config = params.config;
    if (!config.is_object() || config.empty()) {
        co_return QString();
    }
    const bool hasProxies = holdsNonEmpty(config, "proxies", true);
    const bool hasProviders = holdsNonEmpty(config, "proxy-providers", false);
    // One of the two is enough. With "proxies": [] and no providers nothing is started and the
    // answer is empty, but a profile with providers alone goes on.
    if (!hasProxies && !hasProviders) {
        co_return QString();
    }
    // A mode picked while no core ran beats the profile's own, for instance a pending global over
    // the profile's rule. It is cleared further down, once the core is up, so a failed start keeps
    // it for the next attempt.
    if (pendingMode) {
        mode = pendingMode;
    } else {
        const auto modeEntry = config.find("mode");
        mode = modeEntry != config.end() && modeEntry->is_string() ? std::optional(json::toQString(*modeEntry))
                                                                   : std::nullopt;
    }
    ipv6 = params.ipv6Intent;

    const QString corePath = hooks.corePath();
    // Has to stay between stopCore and the new start: it goes by the executable's path, which the
    // core started below shares.
    try {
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
    // Kept in the member because makeService reads it there; a second attempt without the helper
    // uses the same port as the first.
    port = *freePort;
    tunRequested = tunEnabledIn(config);
    bool pinged = false;
    // A configuration that asks for TUN uses the helper without a ping. Otherwise the helper is
    // used only if it answers, and a ping that throws counts as no answer: TUN off and a failed
    // ping give helperMode false.
    if (!tunRequested) {
        try {
            Task<bool> ping = hooks.helper->pingHelper();
            pinged = co_await ping;
        } catch (...) {
            pinged = false;
        }
    }
    helperMode = tunRequested || pinged;
    // A starting value taken from the profile. Once the core is up it is replaced by the block in
    // the file the core was started with, if that can be read.
    const auto tun = config.find("tun");
    tunBlock = tun != config.end() && tun->is_object() ? *tun : Json::object();

    // Checked ahead of the launch so that a missing file gets its own message and error class
    // instead of a general start failure.
    if (!QFileInfo::exists(corePath)) {
        logCoreHandler(QStringLiteral("[core] 核文件不存在: ") + corePath +
                       QStringLiteral(" (多为杀毒/Defender 误删隔离)"));
        co_return coreErrorEnvelope(QStringLiteral("内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任"),
                                    coreErr::coreFileMissing);
    }
    // A sink that was set earlier stays in place; the log writer is only the default.
    if (!coreOutputSink()) {
        coreOutputSink() = writeCoreOutputToLog;
    }

    auto service = makeService(helperMode, homeDir, corePath);
    // TUN comes up together with the core only if a session is already connected; otherwise
    // startListener turns it on later. The value is remembered because `connected` can change
    // while the start is awaited.
    bool tunAtLaunch = tunRequested && connected;
    Task<bool> starting = service->start(sharedConfig, *configPath, tunAtLaunch, helperMode);
    bool started = co_await starting;
    // Falling back to a plain child process makes sense only without TUN, which such a core has no
    // rights to bring up. With TUN requested the helper's failure goes straight to failurePath.
    if (!started && helperMode && !tunRequested) {
        logCoreHandler(QStringLiteral("[core] helper 起 root 核失败(") + text(service->lastError(), QString()) +
                       QStringLiteral("),退回普通用户起核"));
        // The failed service is stopped before the second one starts, since both are given the
        // same port. An error while stopping must not prevent the second attempt.
        try {
            Task<void> stoppingFailed = service->stop();
            co_await stoppingFailed;
        } catch (...) {
            static_cast<void>(std::current_exception());
        }
        helperMode = false;
        service = makeService(false, homeDir, corePath);
        tunAtLaunch = tunRequested && connected;
        Task<bool> retrying = service->start(sharedConfig, *configPath, tunAtLaunch, false);
        started = co_await retrying;
    }
    if (!started) {
        co_return co_await failurePath(service);
    }
    // From here on isRunning can be true. Until now live updates that came in during the start
    // found no service and took their "no running core" branch.
    currentService = service;
    publishCoreDown();

    // The builder fills in TUN defaults; later TUN switches patch the block as the core has it. The file is the
    // whole profile: read on a worker, which keeps only the block.
    struct ReadBack {
        std::optional<Json> tun;
        QString failure;
    };
    Task<ReadBack> reading = onWorkerFor(CoreService::profileBytes(params.config), [path = *configPath] {
        ReadBack out;
        QFile written(path);
        if (!written.open(QIODevice::ReadOnly)) {
            out.failure = written.errorString();
            return out;
        }
        auto document = json::parse(QByteArrayView(written.readAll()));
        if (!document) {
            out.failure = document.error();
        } else if (document->is_object() && document->contains("tun") && (*document)["tun"].is_object()) {
            out.tun = std::move((*document)["tun"]);
        }
        return out;
    });
    const ReadBack readBack = co_await reading;
    // A null text means that reading and parsing went through. If the file then holds no tun map,
    // neither branch applies and the profile's block stays.
    if (!readBack.failure.isNull()) {
        logCoreHandler(QStringLiteral("[core] 读回 tun 块失败(沿用订阅 tun 块): ") + readBack.failure);
    } else if (readBack.tun) {
        tunBlock = *readBack.tun;
    }

    // Catches a disconnect during the awaits above. Example: `connected` was true at launch, so
    // the core got TUN; stopListener then cleared the flag but found no running service to patch,
    // which leaves switching TUN off to this place.
    if (tunAtLaunch && !connected) {
        logCoreHandler(QStringLiteral("[core] 起核期间已断开,关掉新核的 TUN"));
        // The error is carried out of the handler as text because stopCore has to be awaited, and
        // C++ does not allow co_await inside a catch block.
        std::optional<QString> failure;
        try {
            Task<void> switching = switchTunOff();
            co_await switching;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        if (failure) {
            logCoreHandler(QStringLiteral("[core] 关 TUN 失败,停核: ") + *failure);
            Task<void> stoppingCore = stopCore();
            co_await stoppingCore;
            // No core runs now: reporting success would leave the caller believing one does.
            co_return coreErrorEnvelope(
                QStringLiteral("内核启动失败:断开后关闭 TUN 失败,内核已停止(") + *failure + u')', coreErr::other);
        }
    }

    events.subscribeStreams();
    // Set before the listener is connected, so that a first crash is recognised as coming from
    // running. Connecting this late also keeps the start's own state changes out of
    // onServiceState, which would take them for a recovery.
    previousState = currentService->state();
    stateListener =
        connect(currentService.get(), &CoreService::stateChanged, this, &ExternalCoreHandler::onServiceState);
    gaveUpListener =
        connect(currentService.get(), &CoreService::recoveryGaveUp, this, &ExternalCoreHandler::onRecoveryGaveUp);
    selections = params.selectedMap;
    // `mode` already holds the pending value from above; here the new core is told. The pending
    // entry is cleared before the await, so a mode picked during it while the core is down is not
    // wiped.
    if (pendingMode) {
        pendingMode.reset();
        Task<void> reapplying = hooks.steps->reapplyMode();
        co_await reapplying;
    }
    Task<void> replaying = hooks.steps->replaySelections();
    co_await replaying;
    Task<void> seeding = hooks.steps->seedGlobal();
    co_await seeding;
    hooks.steps->startTunReconcile();
    // Launched, not awaited: the setup answers without waiting for the providers to be checked.
    // The coroutine uses `this`, so the handler must outlive it.
    launch(QStringLiteral("provider health checks"), [this]() -> Task<void> {
        Task<int> checking = coreRequests.refreshProviderHealthChecks();
        const int checked = co_await checking;
        if (checked > 0) {
            logCoreHandler(QStringLiteral("[health-check] 连接后主动测了 ") + QString::number(checked) +
                           QStringLiteral(" 个 provider"));
        }
    });
    co_return QString();
}

// Turns a failed start into a log entry, an issue report and the envelope for the user. It gets
// the service as an argument because currentService is not set for a core that never came up.
// Errors from stopping it are swallowed so that the start's own reason is the one told.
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
    // A reason of nothing but white space counts as none: it is classed as noReason and yields the
    // bare message without a dangling colon.
    const bool hasReason = reason && !reason->isEmpty();
    if (hasReason) {
        logCoreHandler(QStringLiteral("[core] 内核启动失败,真实原因:\n") + *reason);
    } else {
        logCoreHandler(QStringLiteral("[core] 内核启动失败(launcher 未提供具体原因)"));
    }
    const QString errClass = hasReason ? coreErrClass(reason) : coreErr::noReason;
    QMap<QString, QString> tags = failed->diagnosticTags();
    tags.insert(QStringLiteral("core_err_class"), errClass);
    // After the fallback helperMode is already false, so the tag names the launcher of the last
    // attempt, not the first.
    tags.insert(QStringLiteral("core_launcher"), helperMode ? QStringLiteral("helper") : QStringLiteral("user"));
    tags.insert(QStringLiteral("core_transport"), QStringLiteral("tcp"));
    tags.insert(QStringLiteral("core_tun"), tunRequested ? QStringLiteral("true") : QStringLiteral("false"));
    const auto osError = launchOsErrorOf(reason);
    tags.insert(QStringLiteral("core_launch_os_error"), osError ? QString::number(*osError) : QStringLiteral("none"));
    tags.insert(QStringLiteral("win_sac_state"), smartAppControlStateName(smartAppControlStateReader()()));
    // The detail is the error class alone, except for a badly formed executable, where it becomes
    // class|system version.
    QString detail = errClass;
    if (errClass == coreErr::coreExecBadFormat) {
        detail += u'|' + hooks.osVersion();
    }
    hooks.reportIssue(QStringLiteral("core_start_failed"), detail, tags);
    const QString message = hasReason
                                ? platformHint(errClass) + QStringLiteral("内核启动失败:") + shownHeadline(*reason)
                                : QStringLiteral("内核启动失败");
    co_return coreErrorEnvelope(message, errClass);
}

// The order matters: reconcile, listeners, timer and streams are shut off before the service
// stops, so the state changes of a wanted stop cause no replay, crash report or dead check. Works
// without a service as well. Afterwards no service is held and no fingerprint is kept, so the next
// setup is a full one.
Task<void> ExternalCoreHandler::stopCore()
{
    appliedFingerprint.reset();
    hooks.steps->stopTunReconcile();
    QObject::disconnect(stateListener);
    QObject::disconnect(gaveUpListener);
    deadTimer.stop();
    events.stop();
    // The local share keeps the service alive across the await even if currentService is reset
    // meanwhile.
    if (const auto service = currentService) {
        try {
            Task<void> stopping = service->stop();
            co_await stopping;
        } catch (...) {
            // The core is being dropped either way; a failed stop leaves nothing to act on.
            static_cast<void>(std::current_exception());
        }
    }
    // Dropped only after the stop has ended; the publishing that follows tells a session that is
    // still connected that its core is gone.
    currentService.reset();
    publishCoreDown();
}

Task<void> ExternalCoreHandler::shutdown()
{
    Task<void> stopping = stopCore();
    co_await stopping;
}

// Switches TUN off in the core, then records it. It throws when the core is missing or refuses,
// and leaves the choice of fallback to the caller. It needs a held service with a controller, not
// one in the running state.
Task<void> ExternalCoreHandler::switchTunOff()
{
    const auto service = currentService;
    if (!service || !service->controller()) {
        throw std::runtime_error("StateError: ExternalCoreHandler: 内核未启动(先 setupConfig)");
    }
    // The whole block is sent with just the switch changed. The change is made on a copy, so
    // tunBlock keeps its settings for a later switch.
    Json block = tunBlock.is_object() ? tunBlock : Json::object();
    block["enable"] = false;
    Task<bool> patching = service->controller()->patchConfigs(Json{{"tun", block}});
    if (!co_await patching) {
        throw std::runtime_error("HttpException: PATCH /configs failed");
    }
    // Recorded only once the core has accepted, so that a refused patch does not leave the file
    // saying off while TUN is still on.
    persistTunEnabled(false);
}

// Records the switch in the service's flag and in the running configuration file. The file matters
// because reloadFullConfig sends it as it stands. Writing it is best effort: a missing file or one
// that is no map is left alone, and errors are logged without reaching the caller.
void ExternalCoreHandler::persistTunEnabled(bool enable)
{
    if (currentService) {
        currentService->setTunFlag(enable);
    }
    if (!configPath || !QFileInfo::exists(*configPath)) {
        return;
    }
    try {
        QFile file(*configPath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(("FileSystemException: " + file.errorString()).toStdString());
        }
        auto document = json::parse(QByteArrayView(file.readAll()));
        // Closed before the path is replaced below, as Windows can refuse to replace a file that
        // is still open.
        file.close();
        if (!document) {
            throw std::runtime_error(document.error().toStdString());
        }
        if (!document->is_object()) {
            return;
        }
        // The index operator adds a null entry when the key is missing, so the check below covers
        // an absent section and one of the wrong kind alike; both are filled from tunBlock.
        Json &tun = (*document)["tun"];
        if (!tun.is_object()) {
            tun = tunBlock.is_object() ? tunBlock : Json::object();
        }
        tun["enable"] = enable;
        // Owner-only, as when the core service first wrote it.
        if (auto written = platform::writeFileAtomically(*configPath, json::dump(*document, 2)); !written) {
            throw std::runtime_error(("FileSystemException: " + written.error().message).toStdString());
        }
    } catch (...) {
        logCoreHandler(QStringLiteral("[TUN] 持久化 tun.enable=") +
                       (enable ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(" 到盘失败(忽略): ") + describeError(std::current_exception()));
    }
}

void ExternalCoreHandler::onServiceState(MihomoState state)
{
    // Taken before anything else, because it is what tells the crash of a running core from a
    // relaunch that failed.
    const MihomoState previous = std::exchange(previousState, state);
    publishCoreDown();
    // The listener is attached after the first start, so reaching running here means the core has
    // come back: the pending dead check is called off, the streams are subscribed again and the
    // wanted state is replayed.
    if (state == MihomoState::running) {
        deadTimer.stop();
        events.subscribeStreams();
        // The reset comes before the replay is launched, whose last step asks for the seeding
        // again.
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
    // Only a fall from running is logged and, if the client is connected, reported. A crash that
    // follows another state, such as a failed relaunch, just goes on to arm the timer.
    if (previous == MihomoState::running && currentService) {
        const QMap<QString, QString> tags = currentService->diagnosticTags();
        logCoreHandler(QStringLiteral("[core] 运行中内核崩溃/失联: ") +
                       text(currentService->launcherError(), QStringLiteral("无原因")) + QStringLiteral(" | exit=") +
                       tags.value(QStringLiteral("core_exit_code"), QStringLiteral("?")) + QStringLiteral(" probe=") +
                       tags.value(QStringLiteral("core_last_probe_error"), QStringLiteral("?")));
        if (hooks.clientConnected()) {
            hooks.reportIssue(QStringLiteral("core_crashed_while_connected"), coreCrashDetail(tags), tags);
        }
    }
    // A return to running stops this timer, so the check it launches is reached only if no
    // recovery comes within the delay.
    deadTimer.start(kDeadCheckDelay, [this] { launch(QStringLiteral("dead core check"), checkDead()); });
}

// Brings a relaunched core back to the wanted state. Each step is awaited before the next begins,
// so their requests do not overlap; the local share keeps the steps alive throughout.
Task<void> ExternalCoreHandler::restoreAfterRecovery()
{
    const auto steps = hooks.steps;
    Task<void> reapplyingMode = steps->reapplyMode();
    co_await reapplyingMode;
    Task<void> reapplyingIpv6 = steps->reapplyIpv6();
    co_await reapplyingIpv6;
    Task<void> replaying = steps->replaySelections();
    co_await replaying;
    Task<void> seeding = steps->ensureGlobalSeeded();
    co_await seeding;
}

// Tests the flags itself, since a session may have connected between the launch and the run. A
// failure is logged and the core keeps running.
Task<void> ExternalCoreHandler::enforceTunOffIfDisconnected()
{
    if (connected || !tunRequested) {
        co_return;
    }
    try {
        Task<void> switching = switchTunOff();
        co_await switching;
        logCoreHandler(QStringLiteral("[core] 自愈后核带着 TUN 起来但界面已断开 → 已关 TUN"));
    } catch (...) {
        logCoreHandler(QStringLiteral("[core] 自愈后关 TUN 失败: ") + describeError(std::current_exception()));
    }
}

// The last resort when recovery has not helped: asks the core once more, then takes the client to
// disconnected and tells the user why. Both the timer and onRecoveryGaveUp lead here.
Task<void> ExternalCoreHandler::checkDead()
{
    if (!hooks.clientConnected()) {
        co_return;
    }
    Task<bool> asking = coreRequests.coreAlive();
    const bool alive = co_await asking;
    // The client is checked a second time because the user may have disconnected while the
    // question was awaited; a notice about an automatic disconnect would then be out of place.
    if (alive || !hooks.clientConnected()) {
        co_return;
    }
    logCoreHandler(QStringLiteral("[core] 自愈耗尽核仍死,回退 UI 到断开态并告知用户"));
    // The crashed launcher's own reason, else why the last relaunch failed.
    std::optional<QString> reason;
    // Collected before the disconnect, which may drop the service along with its errors.
    if (currentService) {
        reason = currentService->launcherError();
        if (!reason) {
            reason = currentService->lastError();
        }
    }
    hooks.reportIssue(QStringLiteral("core_dead_after_selfheal"), std::nullopt,
                      currentService ? currentService->diagnosticTags() : QMap<QString, QString>{});
    // A failing disconnect is only logged, so the notice below still goes out.
    try {
        Task<void> disconnecting = hooks.disconnectClient();
        co_await disconnecting;
    } catch (...) {
        logCoreHandler(QStringLiteral("[core] 回退断开态失败(忽略): ") + describeError(std::current_exception()));
    }
    // The user did not choose this disconnect: say so, and why, instead of only flipping the status.
    hooks.notifyUser(autoDisconnectNotice(reason ? coreErrHeadline(*reason) : QString()));
}

void ExternalCoreHandler::onRecoveryGaveUp()
{
    // No relaunch is coming: waiting out the dead timer would only show "connected" over a core that is gone.
    deadTimer.stop();
    launch(QStringLiteral("dead core check"), checkDead());
}

// ---- connected state, TUN and mode ----

bool ExternalCoreHandler::isGlobalMode() const
{
    // No known mode counts as not global, and case is ignored, so "Global" matches too.
    return mode.value_or(QString()).toLower() == u"global";
}

Task<bool> ExternalCoreHandler::effectiveIpv6()
{
    // The intent may be unset, which ends here just like false, without a probe. Example: wanted
    // but no usable IPv6 on the network gives false, while the stored intent stays true.
    if (ipv6 != true) {
        co_return false;
    }
    Task<bool> probing = hooks.hasUsableIpv6();
    co_return co_await probing;
}

Task<void> ExternalCoreHandler::waitForSeedAtMost(std::chrono::milliseconds limit)
{
    // Whichever comes first, the seeding or the time limit, ends the wait; the seeding goes on regardless.
    struct Race {
        bool decided = false;
        std::shared_ptr<detail::SharedOutcome<bool>> outcome = std::make_shared<detail::SharedOutcome<bool>>();
        void decide()
        {
            if (!decided) {
                decided = true;
                outcome->setValue(true);
            }
        }
    };
    // Shared because the seeding may finish after this frame is gone. Example with a limit of 500
    // ms and a seeding of 800 ms: the timer decides at 500 and the wait ends; at 800 the second
    // decide finds the flag set and does nothing, so the outcome is set once.
    const auto race = std::make_shared<Race>();
    Timer limitTimer;
    limitTimer.start(limit, [race] { race->decide(); });
    launch(QStringLiteral("GLOBAL seeding on connect"), [steps = hooks.steps, race]() -> Task<void> {
        try {
            Task<void> seeding = steps->ensureGlobalSeeded();
            co_await seeding;
        } catch (...) {
            logCoreHandler(QStringLiteral("[global-seed] 兜底失败: ") + describeError(std::current_exception()));
        }
        // Reached after a failed seeding as well, which therefore ends the wait at once instead of
        // running out the limit.
        race->decide();
    });
    co_await detail::SharedOutcome<bool>::wait(race->outcome);
}

// Marks the session as connected, which with TUN first requires a full reload with the switch on.
// False means no core is running or that reload failed, and leaves a complete restart to the
// caller.
Task<bool> ExternalCoreHandler::startListener()
{
    if (!isRunning()) {
        co_return false;
    }
    if (tunRequested) {
        // Set before the reload, since a live update during its awaits computes the switch as
        // requested and connected and would otherwise send TUN off. The file is rewritten next
        // because the reload sends its content.
        connected = true;
        persistTunEnabled(true);
        bool reloaded = false;
        try {
            Task<bool> reloading = reloadFullConfig();
            reloaded = co_await reloading;
            if (!reloaded) {
                logCoreHandler(QStringLiteral("[startListener] 全量重应用失败,交上层整重启"));
            }
        } catch (...) {
            logCoreHandler(QStringLiteral("[startListener] TUN 全量重应用异常,交上层整重启: ") +
                           describeError(std::current_exception()));
        }
        // Takes back both steps from above, flag and file, so that the failed attempt leaves
        // nothing that says connected.
        if (!reloaded) {
            connected = false;
            persistTunEnabled(false);
            publishCoreDown();
            co_return false;
        }
    }
    connected = true;
    publishCoreDown();
    // Only global mode waits for the seeding, and no longer than the limit; the result is true
    // whichever ends the wait.
    if (isGlobalMode()) {
        Task<void> waiting = waitForSeedAtMost(kConnectSeedWait);
        co_await waiting;
    }
    co_return true;
}

// Answers true on each path: if the core will not switch TUN off, the core itself is stopped
// instead. Without TUN, clearing the flag is all there is to do and the core keeps running.
Task<bool> ExternalCoreHandler::stopListener()
{
    connected = false;
    publishCoreDown();
    if (!tunRequested) {
        co_return true;
    }
    // There is no core to patch; correcting the flag and the file is enough to keep them from
    // saying on.
    if (!isRunning()) {
        persistTunEnabled(false);
        co_return true;
    }
    std::optional<QString> failure;
    try {
        Json block = tunBlock.is_object() ? tunBlock : Json::object();
        block["enable"] = false;
        Task<void> patching = patchOrThrow(Json{{"tun", block}});
        co_await patching;
        persistTunEnabled(false);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Handled outside the catch block because stopCore must be awaited.
    if (failure) {
        logCoreHandler(QStringLiteral("[stopListener] TUN PATCH off 失败,回退停核: ") + *failure);
        Task<void> stopping = stopCore();
        co_await stopping;
    }
    co_return true;
}

Task<void> ExternalCoreHandler::patchOrThrow(Json patch)
{
    // Holding a share of the controller keeps it alive during the request even if the service is
    // dropped meanwhile.
    const auto controller = runningController();
    if (!controller) {
        throw std::runtime_error("StateError: ExternalCoreHandler: 内核未启动(先 setupConfig)");
    }
    // Any 2xx counts: a core answers a patch with 204, but another success is no failure either.
    Task<MihomoController::Reply> sending = controller->request("PATCH", QStringLiteral("/configs"), {}, patch);
    co_await sending;
}

// Sends the running configuration file to the core as a forced full reload, then applies the live
// state again. Changes meant to take part must be in the file beforehand, as startListener does
// with the TUN switch. Returns false when there is no core, no file path, or the read or request
// fails.
Task<bool> ExternalCoreHandler::reloadFullConfig()
{
    const auto controller = runningController();
    if (!configPath || !controller) {
        co_return false;
    }
    try {
        QFile file(*configPath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(
                ("FileSystemException: " + file.errorString() + ", path = '" + *configPath + "'").toStdString());
        }
        const QString text = QString::fromUtf8(file.readAll());
        Task<MihomoController::Reply> sending =
            controller->request("PUT", QStringLiteral("/configs"), {{QStringLiteral("force"), QStringLiteral("true")}},
                                Json{{"payload", text}});
        co_await sending;
    } catch (...) {
        logCoreHandler(QStringLiteral("[reloadFullConfig] 全量重应用失败: ") + describeError(std::current_exception()));
        co_return false;
    }
    // Mode, ipv6 and selections changed by live updates are not written to the file, so they have
    // to be applied over what the reload brought.
    const auto steps = hooks.steps;
    // This local hides the member of the same name for the rest of the function.
    Task<void> mode = steps->reapplyMode();
    co_await mode;
    Task<void> ipv6Step = steps->reapplyIpv6();
    co_await ipv6Step;
    Task<void> replaying = steps->replaySelections();
    co_await replaying;
    steps->resetGlobalSeed();
    Task<void> seeding = steps->seedGlobal();
    co_await seeding;
    co_return true;
}

// Leaves out keys that are not to be changed live; dropping the controller address keeps an update
// from moving the endpoint this handler talks to. Input that is no map becomes an empty patch.
Json ExternalCoreHandler::sanitizePatch(const Json &settings)
{
    Json patch = settings.is_object() ? settings : Json::object();
    patch.erase("external-controller");
    patch.erase("unified-delay");
    return patch;
}

Json ExternalCoreHandler::tunPatchToMap(const Json &value)
{
    return value.is_object() ? value : Json::object();
}

// Works out the switch again right before a send, because `connected` can change during an await.
// Example: the patch was built while connected with enable true, the first send fails, the user
// disconnects during the pause, and the retry goes out with enable false.
void ExternalCoreHandler::refreshTunSwitch(Json &patch) const
{
    if (helperMode && patch.contains("tun") && patch["tun"].is_object()) {
        patch["tun"]["enable"] = tunRequested && connected;
    }
}

Task<QString> ExternalCoreHandler::updateConfig(models::UpdateParams params)
{
    Task<QString> updating = updateConfigMap(params.toJson());
    co_return co_await updating;
}

// Remembers mode and ipv6 first, even with no core, and then sends the rest to a running one. An
// empty answer means done or nothing to send; after two failed attempts it is an error envelope.
Task<QString> ExternalCoreHandler::updateConfigMap(Json settings)
{
    if (!settings.is_object()) {
        settings = Json::object();
    }
    const auto modeEntry = settings.find("mode");
    if (modeEntry != settings.end() && modeEntry->is_string() && !modeEntry->get_ref<const std::string &>().empty()) {
        mode = json::toQString(*modeEntry);
        if (!isRunning()) {
            // setupInner prefers this over the profile's mode when the next core starts.
            pendingMode = mode;
        }
        if (connected && isGlobalMode()) {
            launch(QStringLiteral("GLOBAL check after a switch to global"), hooks.steps->verifyGlobalOrReseed());
        }
    }
    const auto ipv6Entry = settings.find("ipv6");
    if (ipv6Entry != settings.end() && ipv6Entry->is_boolean()) {
        ipv6 = ipv6Entry->get<bool>();
    }
    if (!isRunning()) {
        co_return QString();
    }
    Json patch = sanitizePatch(settings);
    if (patch.contains("tun")) {
        if (helperMode) {
            const Json tun = tunPatchToMap(patch["tun"]);
            const auto enable = tun.find("enable");
            tunRequested = enable != tun.end() && enable->is_boolean() && enable->get<bool>();
            if (!tunBlock.is_object()) {
                tunBlock = Json::object();
            }
            // Merged key by key, so settings the patch does not name are kept: a block with stack
            // gvisor and mtu 9000 patched with mtu 1500 is sent with stack gvisor and mtu 1500.
            for (const auto &[key, value] : tun.items()) {
                tunBlock[key] = value;
            }
            Json sent = tunBlock;
            // TUN requested while disconnected is only remembered; startListener brings it up on
            // connecting.
            const bool on = tunRequested && connected;
            sent["enable"] = on;
            patch["tun"] = sent;
            persistTunEnabled(on);
        } else {
            // A core the client started itself has no rights to bring TUN up; that takes a full setup.
            patch.erase("tun");
        }
    }
    if (patch.contains("ipv6")) {
        Task<bool> probing = effectiveIpv6();
        // The core gets what the network can carry, not the bare wish: a wanted true is sent as
        // false when no usable IPv6 is found.
        patch["ipv6"] = co_await probing;
    }
    const auto level = patch.find("log-level");
    if (level != patch.end() && level->is_string() && (*level == "debug" || *level == "app")) {
        *level = "info";
    }
    // Can be empty even if the caller sent something, for example a TUN change alone for a core
    // that runs without the helper.
    if (patch.empty()) {
        co_return QString();
    }
    refreshTunSwitch(patch);
    std::optional<QString> failure;
    try {
        Task<void> sending = patchOrThrow(patch);
        co_await sending;
        co_return QString();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The retry stands outside the catch block since it awaits both the pause and the second
    // request. It sends the same patch, with just the TUN switch brought up to date.
    logCoreHandler(QStringLiteral("[updateConfig] PATCH /configs 失败,重试: ") + *failure);
    co_await sleepFor(kLiveUpdateRetryDelay);
    refreshTunSwitch(patch);
    try {
        Task<void> retrying = patchOrThrow(patch);
        co_await retrying;
        co_return QString();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    logCoreHandler(QStringLiteral("[updateConfig] PATCH /configs 重试仍失败: ") + *failure);
    // The core may hold only part of the settings now: the next apply must not count it as up to date.
    appliedFingerprint.reset();
    // Told to the caller rather than answered as done: a setting the core never took must not read as applied.
    co_return coreErrorEnvelope(QStringLiteral("内核配置更新失败:") + *failure, coreErr::other);
}

// Selects a proxy in a group. A failed request returns the plain error text, not an envelope;
// without a running core the answer is empty and the choice is not remembered.
Task<QString> ExternalCoreHandler::changeProxy(models::ChangeProxyParams params)
{
    const auto controller = runningController();
    if (!controller) {
        co_return QString();
    }
    try {
        Task<MihomoController::Reply> sending = controller->request(
            "PUT", controllerPath({QStringLiteral("proxies"), params.groupName}), {}, Json{{"name", params.proxyName}});
        co_await sending;
    } catch (...) {
        const QString error = describeError(std::current_exception());
        logCoreHandler(QStringLiteral("[changeProxy] PUT /proxies/") + params.groupName + QStringLiteral(" → ") +
                       params.proxyName + QStringLiteral(" 失败: ") + error);
        co_return error;
    }
    // Remembered only after the core has accepted, so a later replay does not bring back a refused
    // choice. unchangedPath compares this map with the next setup's, which then finds nothing to
    // replay if they agree.
    models::TextMap updated = selections;
    updated.insert(params.groupName, params.proxyName);
    selections = std::move(updated);
    co_return QString();
}

} // namespace vesk
