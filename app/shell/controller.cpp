#include "shell/controller.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "core/profile_sanity.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "log/log_cid_scope.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/function.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "shell/subscription_refresh_failed.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/histories.h"
#include "state/node_resolution.h"
#include "state/proxy_state.h"
#include "state/tray_state.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <yaml-cpp/exceptions.h>

#include <algorithm>
#include <array>

namespace vesk {

using models::Group;
using models::GroupType;
using models::Profile;

namespace {

QString errorText(std::exception_ptr error)
{
    return describeError(error);
}

// The kind of error by its class name, for log lines that must not carry the error's text.
QString errorTypeName(std::exception_ptr error)
{
    const QString text = describeError(error);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon > 0 ? text.left(colon) : QStringLiteral("Error");
}

bool isFormatError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FormatException &) {
        return true;
    } catch (const Json::parse_error &) {
        return true;
    } catch (const YAML::ParserException &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isTimeoutError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString hostOf(const QString &url)
{
    const QUrl parsed(url.trimmed());
    QString host = parsed.host().toLower();
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    return host;
}

// A link without its query and fragment, where subscription tokens travel.
QString withoutQuery(const QString &url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

// ---- errors ----

CoreSetupException coreSetupExceptionFromEnvelope(const QString &text)
{
    try {
        const Json decoded = Json::parse(text.toStdString());
        if (decoded.is_object() && decoded.value("type", Json()) == "error") {
            QString errClass;
            const auto cls = decoded.find("errClass");
            if (cls != decoded.end() && cls->is_string()) {
                errClass = QString::fromStdString(cls->get<std::string>());
            }
            const auto message = decoded.find("message");
            if (message != decoded.end() && message->is_string()) {
                return CoreSetupException(errClass, QString::fromStdString(message->get<std::string>()));
            }
            return CoreSetupException(errClass, text);
        }
    } catch (...) {
        // Not JSON: the whole text is the message.
    }
    return CoreSetupException(QString(), text);
}

QString coreSetupFailureHint(const CoreSetupException &error)
{
    for (const QString &line : error.message().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    try {
        return appLocalizations().connectFailedCoreNotReady();
    } catch (const std::logic_error &) {
        return QStringLiteral("Connection failed: core not ready, please check your subscription/nodes");
    }
}

int compareDelays(std::optional<int> a, std::optional<int> b)
{
    if (!a && !b) {
        return 0;
    }
    if (!a || *a == -1) {
        return 1;
    }
    if (!b || *b == -1) {
        return -1;
    }
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// ---- construction ----

AppController::AppController(ProviderContainer &ref, std::shared_ptr<ControllerCore> core, ControllerHooks hooks,
                             GlobalState &state, QObject *parent)
    : QObject(parent), ref(ref), core(std::move(core)), hooks(std::move(hooks)), state(state)
{
}

AppController::~AppController()
{
    *alive = false;
    // The debouncer is process-wide: jobs of this controller must not run after it is gone.
    for (const FunctionTag tag :
         {FunctionTag::applyProfile, FunctionTag::setupClashConfig, FunctionTag::updateClashConfig,
          FunctionTag::updateGroups, FunctionTag::savePreferences, FunctionTag::addCheckIpNum}) {
        debouncer().cancel(tag);
    }
    if (state.appController() == this) {
        state.setAppController(nullptr);
    }
}

void AppController::log(const QString &line) const
{
    commonPrint().log(line);
}

void AppController::report(const QString &issue, const std::optional<QString> &detail) const
{
    if (hooks.reportIssue) {
        hooks.reportIssue(issue, detail);
    } else {
        CrashReporter::reportIssue(issue, detail);
    }
}

QString AppController::text(QString (AppLocalizations::*member)() const) const
{
    try {
        return (appLocalizations().*member)();
    } catch (const std::logic_error &) {
        return {};
    }
}

std::optional<Profile> AppController::currentProfile()
{
    const auto &id = ref.read(currentProfileIdProvider);
    if (!id) {
        return std::nullopt;
    }
    for (const Profile &profile : ref.read(profilesProvider)) {
        if (profile.id == *id) {
            return profile;
        }
    }
    return std::nullopt;
}

void AppController::storeProfile(const Profile &profile)
{
    ref.read(profilesProvider.notifier()).setProfile(profile);
}

bool AppController::isConnected()
{
    return ref.read(runTimeProvider).has_value();
}

void AppController::setRunTime(std::optional<qint64> value)
{
    ref.read(runTimeProvider.notifier()).setValue(value);
}

// ---- connection control ----

Task<void> AppController::updateStatus(bool isStart, bool userInitiated)
{
    co_await serial.run([this, isStart, userInitiated]() -> Task<void> {
        co_await runWithNewLogCid(
            isStart ? QStringLiteral("connect") : QStringLiteral("disconnect"),
            [this, isStart, userInitiated]() { return updateStatusBody(isStart, userInitiated); });
    });
}

Task<void> AppController::updateStatusBody(bool isStart, bool userInitiated)
{
    if (!isStart) {
        if (hooks.stopGuard) {
            hooks.stopGuard();
        }
        co_await state.handleStop();
        core->resetTraffic();
        ref.read(trafficsProvider.notifier()).clear();
        ref.read(totalTrafficProvider.notifier()).setValue(models::Traffic{});
        setRunTime(std::nullopt);
        addCheckIpNumDebounce();
        co_return;
    }

    if (hooks.enforceBeforeConnect && !co_await hooks.enforceBeforeConnect(userInitiated)) {
        co_return;
    }
    const qint64 g = ++generation;
    std::exception_ptr failure;
    try {
        co_await withTimeout(connectSequence(g), kConnectWatchdog, QStringLiteral("connect watchdog"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (generation == g && state.isStart() && hooks.startGuard) {
            hooks.startGuard();
        }
        co_return;
    }

    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException &) {
        log(QStringLiteral("[updateStatus] 连接看门狗 60s 超时 → reap,作废本次连接 + 释放串行锁"));
        message = text(&AppLocalizations::connectTimeoutReset);
    } catch (const ProfileHasNoNodes &) {
        log(QStringLiteral("[updateStatus] 订阅无可用节点 → 复位断开态"));
        message = text(&AppLocalizations::vuzuziNoAvailableNodes);
    } catch (const SubscriptionRefreshFailed &) {
        log(QStringLiteral("[updateStatus] 订阅重拉失败(网络) → 复位断开态"));
        message = text(&AppLocalizations::vuzuziNetworkConnectionFailed);
    } catch (const CoreSetupException &e) {
        log(QStringLiteral("[updateStatus] 内核启动失败(") +
            (e.errClass().isEmpty() ? QStringLiteral("unknown") : e.errClass()) + QStringLiteral(") → 复位断开态"));
        message = coreSetupFailureHint(e);
    }
    // Any other error has left through the rethrow above, untouched.
    ++generation;
    try {
        co_await withTimeout(state.handleStop(), kStopLimit, QStringLiteral("handleStop"));
    } catch (...) {
        // Best effort: the user is told to try again either way.
    }
    setRunTime(std::nullopt);
    state.showNotifier(message);
}

Task<void> AppController::connectSequence(qint64 g)
{
    const bool listening = co_await core->startListener();
    if (!listening) {
        if (generation != g) {
            co_return;
        }
        core->invalidateAppliedConfig();
        co_await setupClashConfig();
    }
    if (generation != g) {
        co_return;
    }
    QList<UpdateTask> ticks;
    ticks.append([this]() -> Task<void> {
        updateRunTime();
        co_return;
    });
    ticks.append([this]() { return updateTraffic(); });
    co_await state.handleStart(std::move(ticks));
    if (generation != g) {
        co_return;
    }
    std::optional<qint64> modified;
    if (state.isStart()) {
        const auto profile = currentProfile();
        if (profile && hooks.profileLastModified) {
            modified = hooks.profileLastModified(*profile);
        }
    }
    if (generation != g) {
        co_return;
    }
    if (modified && appliedProfileTimestamp && *modified > *appliedProfileTimestamp) {
        applyProfileDebounce(false);
        co_return;
    }
    addCheckIpNumDebounce();
}

Task<void> AppController::setupClashConfig()
{
    co_await setupClashConfigOrHeal();
}

Task<void> AppController::setupClashConfigOrHeal()
{
    std::exception_ptr failure;
    try {
        co_await setupClashConfigInner();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (!isFormatError(failure)) {
        std::rethrow_exception(failure);
    }
    log(QStringLiteral("[setup] decrypt failed: ") + errorText(failure) +
        QStringLiteral(" — attempting auto re-import"));
    if (!co_await tryAutoReimportSubscription()) {
        std::rethrow_exception(failure);
    }
}

Task<void> AppController::setupClashConfigInner()
{
    if (const auto profile = currentProfile(); profile && hooks.profileCheckAndUpdate) {
        std::exception_ptr failure;
        try {
            co_await hooks.profileCheckAndUpdate(*profile);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isSubscriptionNetworkFailure(failure)) {
                log(QStringLiteral("[setup] 连接前重拉订阅失败(网络): ") + errorTypeName(failure));
                report(QStringLiteral("subscription_import_failed"), QStringLiteral("networkError|connect_path"));
                throw SubscriptionRefreshFailed(failure);
            }
            std::rethrow_exception(failure);
        }
    }
    const models::ClashConfig patch = ref.read(patchClashConfigProvider);
    const std::optional<bool> admin = co_await requestAdmin(patch.tun.enable);
    if (!admin) {
        co_return;
    }
    models::ClashConfig effective = patch;
    effective.tun.enable = ref.read(realTunEnableProvider);
    const models::SetupParams params = co_await state.getSetupParams(effective);
    if (!rawConfigHasRealNodes(params.config)) {
        log(QStringLiteral("[setup] 配置里没有真节点,放弃起核"));
        throw ProfileHasNoNodes();
    }
    const QString result = co_await core->setupConfig(params);
    const auto profile = currentProfile();
    appliedProfileTimestamp =
        profile && hooks.profileLastModified ? hooks.profileLastModified(*profile) : std::optional<qint64>();
    if (!result.isEmpty()) {
        throw coreSetupExceptionFromEnvelope(result);
    }
}

Task<std::optional<bool>> AppController::requestAdmin(bool tunSetting)
{
    const bool inEffect = ref.read(realTunEnableProvider);
    bool outcome = tunSetting;
    if (tunSetting && !inEffect) {
        if (tunAdminDenied) {
            outcome = false;
        } else if (authorizing) {
            // The restart after a fresh installation applies the profile through here again: asking once more
            // would install again and restart again without end. The outer request checks the service after it.
            outcome = true;
        } else {
            const models::AuthorizeCode code =
                hooks.authorizeCore ? co_await hooks.authorizeCore() : models::AuthorizeCode::none;
            switch (code) {
            case models::AuthorizeCode::none:
                outcome = true;
                break;
            case models::AuthorizeCode::success: {
                authorizing = true;
                std::exception_ptr restartFailure;
                try {
                    co_await restartCore();
                } catch (...) {
                    restartFailure = std::current_exception();
                }
                authorizing = false;
                if (restartFailure) {
                    std::rethrow_exception(restartFailure);
                }
                const bool running = hooks.checkIsAdmin ? co_await hooks.checkIsAdmin() : false;
                if (running) {
                    // The restart has already applied the profile with TUN on.
                    co_return std::nullopt;
                }
                tunAdminDenied = true;
                state.showNotifier(text(&AppLocalizations::tunStartFailedService));
                report(QStringLiteral("tun_helper_start_failed"), std::nullopt);
                outcome = false;
                break;
            }
            case models::AuthorizeCode::error: {
                state.showNotifier(text(&AppLocalizations::tunStartFailedService));
                const std::optional<QString> ping =
                    hooks.lastHelperPingFailure ? hooks.lastHelperPingFailure() : std::nullopt;
                report(QStringLiteral("tun_helper_install_failed"),
                       QStringLiteral("windows|") + (ping && !ping->isEmpty() ? *ping : QStringLiteral("install")));
                outcome = false;
                break;
            }
            }
        }
    }
    ref.read(realTunEnableProvider.notifier()).setValue(outcome);
    co_return outcome;
}

Task<void> AppController::restartCore()
{
    log(QStringLiteral("restart core"));
    core->invalidateAppliedConfig();
    co_await initCore();
    if (isConnected()) {
        firstTick.reset();
        state.setStartTime(std::nullopt);
        co_await state.handleStart(std::nullopt);
    }
}

Task<void> AppController::resetIfConnectedCoreDead(QString origin, QString error, bool insideLock)
{
    log(QStringLiteral("[") + origin + QStringLiteral("] 后台重建配置失败: ") + error);
    std::exception_ptr failure;
    try {
        if (!state.isStart()) {
            co_return;
        }
        if (co_await core->isInit()) {
            co_return;
        }
        log(QStringLiteral("[") + origin + QStringLiteral("] 已连接中内核已停 → 静默回退断开态"));
        if (insideLock) {
            co_await updateStatusBody(false, false);
        } else {
            co_await updateStatus(false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[") + origin + QStringLiteral("] 回退断开态失败(忽略): ") + errorText(failure));
    }
}

void AppController::updateRunTime()
{
    std::optional<QDateTime> start;
    if (hooks.startTime) {
        start = hooks.startTime();
    } else if (state.isStart()) {
        if (!firstTick) {
            firstTick = Clock::instance().now();
        }
        start = firstTick;
    }
    if (!start || !state.isStart()) {
        firstTick.reset();
        setRunTime(std::nullopt);
        return;
    }
    setRunTime(Clock::instance().now().toMSecsSinceEpoch() - start->toMSecsSinceEpoch());
}

Task<void> AppController::updateTraffic()
{
    ref.read(trafficsProvider.notifier()).addTraffic(core->getTraffic());
    const models::Traffic total = co_await core->getTotalTraffic();
    ref.read(totalTrafficProvider.notifier()).setValue(total);
    if (hooks.recordTraffic) {
        hooks.recordTraffic(total.up.value, total.down.value);
    }
}

Task<void> AppController::reverifyCoreAfterWake(bool flushOnAlive)
{
    if (!isConnected() || wakeCheck) {
        co_return;
    }
    wakeCheck = true;
    co_await serial.run([this, flushOnAlive]() { return reverifyCoreAfterWakeImpl(flushOnAlive); });
}

Task<void> AppController::reverifyCoreAfterWakeImpl(bool flushOnAlive)
{
    std::exception_ptr failure;
    std::exception_ptr setupFailure;
    try {
        if (isConnected()) {
            const bool aliveNow = co_await core->coreAlive();
            if (isConnected() && aliveNow && flushOnAlive) {
                log(QStringLiteral("[wake] 唤醒,核仍活;清 DNS 缓存 + 陈旧连接让新链路重拨"));
                const bool dns = co_await core->flushDnsCache();
                const bool conn = co_await core->closeConnections();
                if (!dns || !conn) {
                    log(QStringLiteral("[wake] 清缓存: dns=") +
                        (dns ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" conn=") +
                        (conn ? QStringLiteral("true") : QStringLiteral("false")));
                }
                addCheckIpNumDebounce();
            } else if (isConnected() && !aliveNow) {
                log(QStringLiteral("[wake] 唤醒后核已死(睡眠/后台中被回收),整重启"));
                core->invalidateAppliedConfig();
                try {
                    co_await setupClashConfig();
                } catch (...) {
                    setupFailure = std::current_exception();
                }
                if (setupFailure) {
                    co_await resetIfConnectedCoreDead(QStringLiteral("wake"), errorText(setupFailure), true);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[wake] 重验核失败(忽略,下次用户操作会兜底): ") + errorText(failure));
    }
    wakeCheck = false;
}

bool AppController::resetTunAdminDenied()
{
    tunAdminDenied = false;
    return false;
}

// ---- profiles ----

Task<void> AppController::applyProfile(bool silence)
{
    Q_UNUSED(silence);
    co_await applyProfileInner();
    addCheckIpNumDebounce();
}

Task<void> AppController::applyProfileInner()
{
    std::exception_ptr failure;
    try {
        co_await setupClashConfigInner();
        co_await updateGroups();
        co_await updateProviders();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (isFormatError(failure)) {
        log(QStringLiteral("[apply-profile] decrypt failed: ") + errorText(failure) +
            QStringLiteral(" — attempting auto re-import"));
        if (!co_await tryAutoReimportSubscription()) {
            log(QStringLiteral("[apply-profile] auto-recover failed, silent — background guards still running"));
        }
        co_return;
    }
    if (isTimeoutError(failure)) {
        log(QStringLiteral("[apply-profile] IPC timeout: ") + errorText(failure));
        if (hooks.showBoardError) {
            hooks.showBoardError(text(&AppLocalizations::ipcTimeoutRestart));
        }
        co_return;
    }
    log(QStringLiteral("[apply-profile] unexpected error: ") + errorText(failure) + QStringLiteral("\n"));
    std::rethrow_exception(failure);
}

void AppController::applyProfileDebounce(bool silence)
{
    debouncer().call(FunctionTag::applyProfile, [this, silence]() { return applyProfileInBackgroundTask(silence); });
}

void AppController::applyProfileInBackground(bool silence)
{
    launch(QStringLiteral("applyProfileInBackground"), applyProfileInBackgroundTask(silence));
}

Task<void> AppController::applyProfileInBackgroundTask(bool silence)
{
    if (!currentProfile()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await applyProfile(silence);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await resetIfConnectedCoreDead(QStringLiteral("apply-profile"), errorText(failure));
    }
}

Task<std::optional<QString>> AppController::profileFingerprint(QString id) const
{
    if (!hooks.readProfileText) {
        co_return std::nullopt;
    }
    std::optional<QString> content;
    try {
        Task<std::optional<QString>> reading = hooks.readProfileText(id);
        content = co_await reading;
    } catch (...) {
        // An unreadable file has no fingerprint, so the update restarts the core rather than skip it.
        co_return std::nullopt;
    }
    if (!content || content->isEmpty()) {
        co_return std::nullopt;
    }
    const QByteArray digest = QCryptographicHash::hash(content->toUtf8(), QCryptographicHash::Sha256).toHex();
    co_return QString::number(content->size()) + QLatin1Char(':') + QString::fromLatin1(digest);
}

Task<void> AppController::updateProfile(Profile profile)
{
    Task<std::optional<QString>> fingerprinting = profileFingerprint(profile.id);
    const std::optional<QString> before = co_await fingerprinting;
    if (!hooks.profileUpdate) {
        throw std::runtime_error("no subscription downloader installed");
    }
    const std::optional<Profile> downloaded = co_await hooks.profileUpdate(profile);
    if (!downloaded || !commitUpdatedProfile(*downloaded)) {
        co_return;
    }
    if (ref.read(currentProfileIdProvider) != profile.id) {
        co_return;
    }
    Task<std::optional<QString>> refingerprinting = profileFingerprint(profile.id);
    const std::optional<QString> after = co_await refingerprinting;
    if (before && after && *before == *after) {
        log(QStringLiteral("[updateProfile] 订阅内容未变(fp=") + *after + QStringLiteral("),跳过重启内核"));
        co_return;
    }
    applyProfileDebounce(true);
}

bool AppController::commitUpdatedProfile(const Profile &updated)
{
    std::optional<Profile> stored;
    for (const Profile &p : ref.read(profilesProvider)) {
        if (p.id == updated.id) {
            stored = p;
            break;
        }
    }
    if (!stored) {
        log(QStringLiteral("[updateProfile] 下载期间 profile 已被删除(登出/重新导入),丢弃本次结果"));
        if (hooks.deleteProfileFile) {
            try {
                hooks.deleteProfileFile(updated.id);
            } catch (...) {
                // The profile is gone from the list already; a file left behind is harmless.
            }
        }
        return false;
    }
    Profile next = *stored;
    next.url = updated.url;
    next.label = updated.label;
    next.subscriptionInfo = updated.subscriptionInfo;
    next.lastUpdateDate = updated.lastUpdateDate;
    next.isUpdating = false;
    setProfile(next);
    return true;
}

void AppController::setProfile(const Profile &profile)
{
    storeProfile(profile);
}

Task<void> AppController::autoUpdateProfiles()
{
    co_await autoUpdateFlight.run([this]() { return autoUpdateProfilesInner(); });
}

Task<void> AppController::autoUpdateProfilesInner()
{
    const QList<Profile> profiles = ref.read(profilesProvider);
    for (const Profile &profile : profiles) {
        if (!profile.autoUpdate) {
            continue;
        }
        if (profile.lastUpdateDate) {
            const QDateTime due = profile.lastUpdateDate->addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
            if (!(due < Clock::instance().now())) {
                continue;
            }
        }
        if (profile.url.isEmpty()) {
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await withTimeout(updateProfile(profile), kProfileUpdateLimit, QStringLiteral("updateProfile"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(QStringLiteral("[autoUpdateProfiles] ") + profile.id + QStringLiteral(": ") + errorText(failure));
        }
    }
}

Task<void> AppController::deleteProfile(QString id)
{
    const bool wasCurrent = ref.read(currentProfileIdProvider) == id;
    ref.read(profilesProvider.notifier()).deleteProfileById(id);
    launch(QStringLiteral("clearEffect"), clearEffect(id));
    if (!wasCurrent) {
        co_return;
    }
    const QList<Profile> &left = ref.read(profilesProvider);
    if (!left.isEmpty()) {
        ref.read(currentProfileIdProvider.notifier()).setValue(left.first().id);
        co_return;
    }
    ref.read(currentProfileIdProvider.notifier()).setValue(std::nullopt);
    launch(QStringLiteral("disconnect after deleting the last profile"), updateStatus(false));
}

Task<void> AppController::clearEffect(QString id)
{
    if (hooks.removeFavorites) {
        co_await hooks.removeFavorites(id);
    }
    if (hooks.deleteProfileFiles) {
        auto remove = hooks.deleteProfileFiles;
        co_await QtConcurrent::run([remove, id] { remove(id); });
    }
}

void AppController::handleChangeProfile()
{
    if (isApplyingImport) {
        return;
    }
    ref.read(delayDataSourceProvider.notifier()).setValue(models::DelayMap{});
    applyProfileInBackground(false);
    ref.read(logsProvider.notifier()).setValue(FixedList<models::Log>(500));
    ref.read(requestsProvider.notifier()).setValue(FixedList<models::Connection>(500));
    state.cacheHeightMap.clear();
}

Task<void> AppController::handleAddOrUpdate(std::optional<models::Rule> rule)
{
    const models::ProfileOverrideStateModel current = ref.read(profileOverrideStateProvider);
    QVariantMap properties;
    if (current.snippet) {
        properties.insert(QStringLiteral("snippet"), QString::fromStdString(current.snippet->toJson().dump()));
    }
    if (rule) {
        properties.insert(QStringLiteral("ruleId"), rule->id);
        properties.insert(QStringLiteral("ruleValue"), rule->value);
    }
    const std::optional<QVariant> answer = co_await state.showCommonDialog(
        QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/AddRuleDialog.qml")), properties);
    if (!answer || !answer->isValid()) {
        co_return;
    }
    const QVariantMap map = answer->toMap();
    if (!map.contains(QStringLiteral("value"))) {
        co_return;
    }
    models::Rule chosen;
    chosen.id = map.value(QStringLiteral("id")).toString();
    chosen.value = map.value(QStringLiteral("value")).toString();
    if (chosen.id.isEmpty()) {
        chosen = models::Rule::fromLine(chosen.value);
    }
    ref.read(profileOverrideStateProvider.notifier()).updateState([&](const models::ProfileOverrideStateModel &s) {
        models::ProfileOverrideStateModel next = s;
        models::OverrideData data = next.overrideData.value_or(models::OverrideData{});
        data.rule = data.rule.updateRules([&](const QList<models::Rule> &rules) -> std::optional<QList<models::Rule>> {
            QList<models::Rule> out = rules;
            for (models::Rule &r : out) {
                if (r.id == chosen.id) {
                    r = chosen;
                    return out;
                }
            }
            out.prepend(chosen);
            return out;
        });
        next.overrideData = data;
        return next;
    });
}

Task<void> AppController::addProfile(Profile profile)
{
    const QString id = profile.id;
    storeProfile(profile);
    if (!ref.read(currentProfileIdProvider)) {
        ref.read(currentProfileIdProvider.notifier()).setValue(id);
    }
    co_return;
}

Task<void> AppController::addProfileFormURL(QString url)
{
    if (hooks.goBackToFirstRoute) {
        hooks.goBackToFirstRoute();
    }
    toPage();
    if (!hooks.profileUpdate) {
        throw std::runtime_error("no subscription downloader installed");
    }
    const std::optional<Profile> profile = co_await hooks.profileUpdate(Profile::normal(url));
    if (profile) {
        co_await addProfile(*profile);
    }
}

bool AppController::isTrustedPushUrl(const QString &url) const
{
    const QString host = hostOf(url);
    if (host.isEmpty()) {
        return false;
    }
    QSet<QString> trusted;
    if (hooks.trustedUrls) {
        for (const QString &known : hooks.trustedUrls()) {
            const QString knownHost = hostOf(known);
            if (!knownHost.isEmpty()) {
                trusted.insert(knownHost);
            }
        }
    }
    return !trusted.isEmpty() && trusted.contains(host);
}

void AppController::initLink()
{
    if (!hooks.listenLinks) {
        return;
    }
    const std::weak_ptr<bool> life = alive;
    hooks.listenLinks([this, life](const QString &url) {
        if (life.expired()) {
            return;
        }
        launch(QStringLiteral("install-config link"), handleInstallConfigLink(url));
    });
}

Task<void> AppController::handleInstallConfigLink(QString url)
{
    if (!isTrustedPushUrl(url)) {
        log(QStringLiteral("deeplink install-config 拒绝:非自家面板 host ") + withoutQuery(url));
        co_return;
    }
    const QString title = text(&AppLocalizations::add) + text(&AppLocalizations::profile);
    const QString message = text(&AppLocalizations::doYouWantToPass) + QStringLiteral(" ") + maskUrl(url) +
                            QStringLiteral(" ") + text(&AppLocalizations::create) + text(&AppLocalizations::profile);
    const std::optional<bool> confirmed = co_await state.showMessage(message, title);
    if (confirmed == true) {
        co_await addProfileFormURL(url);
    }
}

void AppController::toPage()
{
    ref.read(currentPageLabelProvider.notifier()).setValue(models::PageLabel::profiles);
}

Task<void> AppController::updateProviders()
{
    const QList<models::ExternalProvider> providers = co_await core->getExternalProviders();
    ref.read(providersProvider.notifier()).setValue(providers);
}

void AppController::setupClashConfigDebounce()
{
    debouncer().cancel(FunctionTag::updateClashConfig);
    debouncer().call(FunctionTag::setupClashConfig, [this]() -> Task<void> {
        std::exception_ptr failure;
        try {
            co_await setupClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await resetIfConnectedCoreDead(QStringLiteral("setup-debounce"), errorText(failure));
        }
    });
}

Task<bool> AppController::tryAutoReimportSubscription()
{
    static constexpr std::array<int, kReimportAttempts> waits{0, 5, 15};
    for (int n = 1; n <= kReimportAttempts; ++n) {
        if (waits[n - 1] > 0) {
            co_await sleepFor(std::chrono::seconds(waits[n - 1]));
        }
        const std::optional<QString> url = hooks.subscribeUrl ? hooks.subscribeUrl() : std::nullopt;
        if (!url || url->isEmpty()) {
            log(QStringLiteral("[apply-profile] subscribeUrl 尚未就绪(尝试 ") + QString::number(n) +
                QStringLiteral("/") + QString::number(kReimportAttempts) + QStringLiteral("),等待 provider 填充"));
            continue;
        }
        log(QStringLiteral("[apply-profile] auto re-import attempt ") + QString::number(n) + QStringLiteral("/") +
            QString::number(kReimportAttempts));
        bool done = false;
        try {
            if (hooks.importSubscription) {
                co_await hooks.importSubscription(*url);
            }
            co_await setupClashConfigInner();
            co_await updateGroups();
            co_await updateProviders();
            done = true;
        } catch (...) {
            log(QStringLiteral("[apply-profile] auto re-import attempt ") + QString::number(n) +
                QStringLiteral(" failed: ") + errorText(std::current_exception()));
        }
        if (done) {
            log(QStringLiteral("[apply-profile] ✅ auto re-import successful (attempt ") + QString::number(n) +
                QStringLiteral(")"));
            co_return true;
        }
    }
    log(QStringLiteral("[apply-profile] ❌ auto re-import 3 attempts all failed"));
    co_return false;
}

// ---- start-up, settings actions, exit ----

Task<void> AppController::init()
{
    launch(QStringLiteral("updateTray"), updateTray());
    co_await initCore();
    co_await initStatus();
    std::exception_ptr failure;
    try {
        const models::AppSettingProps settings = ref.read(appSettingProvider);
        if (hooks.autoLaunchAvailable && hooks.autoLaunchAvailable() && hooks.setAutoLaunch) {
            co_await hooks.setAutoLaunch(settings.autoLaunch);
        }
        launch(QStringLiteral("autoUpdateProfiles"), autoUpdateProfiles());
        if (settings.autoLaunch && settings.silentLaunch) {
            if (hooks.hideWindow) {
                co_await hooks.hideWindow();
            }
        } else if (hooks.showWindow) {
            co_await hooks.showWindow();
        }
        co_await handlePreference();
        co_await handlerDisclaimer();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            log(QStringLiteral("[init] 可选步骤失败(不挡启动): ") + errorText(failure) + QStringLiteral("\n"));
            report(QStringLiteral("app_init_step_failed"), errorText(failure));
        } catch (...) {
            ref.read(initProvider.notifier()).setValue(true);
            throw;
        }
    }
    ref.read(initProvider.notifier()).setValue(true);
}

Task<void> AppController::initCore()
{
    std::exception_ptr failure;
    try {
        if (!co_await core->isInit()) {
            co_await core->init();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[_initCore] mihomoCore init 失败 (继续 applyProfile 兜底): ") + errorText(failure) +
            QStringLiteral("\n"));
        failure = nullptr;
    }
    try {
        co_await applyProfile(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[_initCore] applyProfile 失败: ") + errorText(failure) + QStringLiteral("\n"));
    }
}

Task<void> AppController::initStatus()
{
    const bool wanted = state.isStart() || ref.read(appSettingProvider).autoRun;
    co_await updateStatus(wanted, false);
    if (!wanted) {
        addCheckIpNumDebounce();
    }
}

Task<void> AppController::handlePreference()
{
    if (!hooks.preferencesReady || co_await hooks.preferencesReady()) {
        co_return;
    }
    const std::optional<bool> answer =
        co_await state.showMessage(text(&AppLocalizations::cacheCorrupt), text(&AppLocalizations::tip));
    if (answer == true && hooks.deletePreferencesFile) {
        hooks.deletePreferencesFile();
    }
    co_await handleExit();
}

Task<void> AppController::handlerDisclaimer()
{
    if (ref.read(appSettingProvider).disclaimerAccepted) {
        co_return;
    }
    const std::optional<bool> agreed = hooks.showDisclaimer ? co_await hooks.showDisclaimer() : std::nullopt;
    if (agreed == true) {
        ref.read(appSettingProvider.notifier()).updateState([](models::AppSettingProps s) {
            s.disclaimerAccepted = true;
            return s;
        });
        co_return;
    }
    co_await handleExit();
}

Task<void> AppController::handleExit()
{
    std::exception_ptr failure;
    try {
        co_await withTimeout(savePreferences(), kSaveLimit, QStringLiteral("savePreferences"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[handleExit] savePreferences 超时/失败: ") + errorText(failure));
        failure = nullptr;
    }
    if (hooks.stopSystemProxy) {
        bool stopped = false;
        try {
            stopped = co_await withTimeout(hooks.stopSystemProxy(), kProxyLimit, QStringLiteral("stopProxy"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure || !stopped) {
            log(QStringLiteral("[handleExit] stopProxy 失败: ") +
                (failure ? errorText(failure) : QStringLiteral("false")));
            failure = nullptr;
        } else if (hooks.clearSystemProxyMarker) {
            try {
                co_await hooks.clearSystemProxyMarker();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                log(QStringLiteral("[handleExit] 清理系统代理标记失败: ") + errorText(failure));
                failure = nullptr;
            }
        }
    }
    try {
        co_await withTimeout(core->shutdown(), kShutdownLimit, QStringLiteral("mihomoCore.shutdown"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[handleExit] mihomoCore.shutdown 超时/失败: ") + errorText(failure));
    }
    if (hooks.closeWindow) {
        hooks.closeWindow();
    }
}

Task<void> AppController::handleBackOrExit()
{
    if (ref.read(backBlockProvider)) {
        co_return;
    }
    if (ref.read(appSettingProvider).minimizeOnExit) {
        savePreferencesDebounce();
        if (hooks.hideWindow) {
            co_await hooks.hideWindow();
        }
        co_return;
    }
    co_await handleExit();
}

Task<void> AppController::hideWindow()
{
    if (ref.read(backBlockProvider)) {
        co_return;
    }
    savePreferencesDebounce();
    if (hooks.hideWindow) {
        co_await hooks.hideWindow();
    }
}

void AppController::updateStart()
{
    launch(QStringLiteral("updateStart"), updateStatus(!isConnected()));
}

Task<void> AppController::updateTray()
{
    if (hooks.updateTray) {
        co_await hooks.updateTray(ref.read(trayStateProvider));
    }
}

void AppController::updateAutoLaunch()
{
    ref.read(appSettingProvider.notifier()).updateState([](models::AppSettingProps s) {
        s.autoLaunch = !s.autoLaunch;
        return s;
    });
}

void AppController::updateSystemProxy()
{
    ref.read(networkSettingProvider.notifier()).updateState([](models::NetworkProps s) {
        s.systemProxy = !s.systemProxy;
        return s;
    });
}

void AppController::updateTun()
{
    ref.read(patchClashConfigProvider.notifier()).updateState([](models::ClashConfig c) {
        c.tun.enable = !c.tun.enable;
        return c;
    });
    savePreferencesDebounce();
}

Task<void> AppController::updateVisible()
{
    const std::optional<bool> visible = hooks.isWindowVisible ? hooks.isWindowVisible() : std::nullopt;
    if (visible == false) {
        if (hooks.showWindow) {
            co_await hooks.showWindow();
        }
    } else if (hooks.hideWindow) {
        co_await hooks.hideWindow();
    }
}

Task<void> AppController::savePreferences()
{
    log(QStringLiteral("save preferences"));
    if (hooks.saveConfig) {
        co_await hooks.saveConfig(state.config());
    }
}

void AppController::savePreferencesDebounce()
{
    debouncer().call(FunctionTag::savePreferences, [this]() { return savePreferences(); });
}

void AppController::addLog(const models::Log &entry)
{
    const std::weak_ptr<bool> life = alive;
    QMetaObject::invokeMethod(
        this,
        [this, life, entry] {
            if (!life.expired()) {
                ref.read(logsProvider.notifier()).addLog(entry);
            }
        },
        Qt::QueuedConnection);
}

void AppController::updateBrightness(std::optional<models::Brightness> brightness)
{
    ref.read(appBrightnessProvider.notifier()).setValue(brightness);
}

void AppController::updateViewSize(models::ViewSize size)
{
    QMetaObject::invokeMethod(
        this, [this, size] { ref.read(viewSizeProvider.notifier()).setValue(size); }, Qt::QueuedConnection);
}

void AppController::backBlock()
{
    ref.read(backBlockProvider.notifier()).setValue(true);
}

void AppController::unBackBlock()
{
    ref.read(backBlockProvider.notifier()).setValue(false);
}

void AppController::addCheckIpNumDebounce()
{
    debouncer().call(FunctionTag::addCheckIpNum, [this]() { ref.read(checkIpNumProvider.notifier()).add(); });
}

Task<void> AppController::updateLocalIp()
{
    ref.read(localIpProvider.notifier()).setValue(std::nullopt);
    const std::weak_ptr<bool> life = alive;
    co_await sleepFor(std::chrono::milliseconds(300));
    if (life.expired()) {
        co_return;
    }
    ref.read(localIpProvider.notifier())
        .setValue(hooks.localIpAddress ? hooks.localIpAddress() : utils::getLocalIpAddress());
}

void AppController::clearDelayCacheForNetworkChange()
{
    ref.read(delayDataSourceProvider.notifier()).setValue(models::DelayMap{});
    if (hooks.clearLatencyCache) {
        hooks.clearLatencyCache();
    }
}

// ---- groups, nodes, mode ----

bool AppController::groupsNowChanged(const QList<Group> &before, const QList<Group> &after)
{
    QHash<QString, std::optional<QString>> previous;
    for (const Group &g : before) {
        previous.insert(g.name, g.now);
    }
    for (const Group &g : after) {
        const auto it = previous.constFind(g.name);
        if (it != previous.constEnd() && *it != g.now) {
            return true;
        }
    }
    return false;
}

QStringList AppController::pruneStaleSelected(const models::TextMap &recorded, const QSet<QString> &groupNames,
                                              QSet<QString> &pending,
                                              const std::function<bool(const QString &)> &isInFlight)
{
    if (groupNames.isEmpty()) {
        return {};
    }
    QStringList candidates;
    for (const auto &[group, proxy] : recorded) {
        if (!groupNames.contains(group) && !isInFlight(group)) {
            candidates << group;
        }
    }
    QStringList dropped;
    QSet<QString> next;
    for (const QString &candidate : candidates) {
        if (pending.contains(candidate)) {
            dropped << candidate;
        } else {
            next.insert(candidate);
        }
    }
    pending = next;
    return dropped;
}

Task<void> AppController::updateGroups()
{
    std::exception_ptr failure;
    try {
        const QList<Group> fetched = co_await retry([this]() { return core->getProxiesGroups(); },
                                                    [](const QList<Group> &groups) { return groups.isEmpty(); });
        if (fetched.isEmpty()) {
            const qsizetype held = ref.read(groupsProvider).size();
            if (held > 0) {
                log(QStringLiteral("[updateGroups] IPC returned empty, preserving ") + QString::number(held) +
                    QStringLiteral(" existing groups"));
                co_return;
            }
            kickStartupGroupsBackoff();
        }
        const QList<Group> old = ref.read(groupsProvider);
        ref.read(groupsProvider.notifier()).setValue(fetched);
        reconcileSelectedMap();
        if (!old.isEmpty() && isConnected() && groupsNowChanged(old, fetched)) {
            addCheckIpNumDebounce();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    log(QStringLiteral("[updateGroups] error: ") + errorText(failure));
    if (!ref.read(groupsProvider).isEmpty()) {
        co_return;
    }
    ref.read(groupsProvider.notifier()).setValue({});
    kickStartupGroupsBackoff();
}

void AppController::updateGroupsDebounce()
{
    debouncer().call(FunctionTag::updateGroups, [this]() { return updateGroups(); });
}

void AppController::kickStartupGroupsBackoff()
{
    if (startupPoll) {
        return;
    }
    startupPoll = true;
    launch(QStringLiteral("groups start-up poll"), startupGroupsBackoff());
}

Task<void> AppController::startupGroupsBackoff()
{
    static constexpr std::array<int, 5> waits{800, 1500, 3000, 6000, 12000};
    const std::weak_ptr<bool> life = alive;
    bool found = false;
    for (int k = 1; k <= static_cast<int>(waits.size()) && !found; ++k) {
        co_await sleepFor(std::chrono::milliseconds(waits[k - 1]));
        if (life.expired()) {
            co_return;
        }
        if (!ref.read(groupsProvider).isEmpty()) {
            log(QStringLiteral("[updateGroups-backoff] 已被其他路径填充, 退出轮询"));
            found = true;
            break;
        }
        std::exception_ptr failure;
        QList<Group> groups;
        try {
            groups = co_await core->getProxiesGroups();
        } catch (...) {
            failure = std::current_exception();
        }
        if (life.expired()) {
            co_return;
        }
        if (failure) {
            log(QStringLiteral("[updateGroups-backoff] 第 ") + QString::number(k) + QStringLiteral(" 次轮询异常: ") +
                errorText(failure));
            continue;
        }
        if (!groups.isEmpty()) {
            ref.read(groupsProvider.notifier()).setValue(groups);
            log(QStringLiteral("[updateGroups-backoff] 第 ") + QString::number(k) + QStringLiteral(" 次轮询拿到 ") +
                QString::number(groups.size()) + QStringLiteral(" 个 groups"));
            found = true;
        }
    }
    if (!found) {
        log(QStringLiteral("[updateGroups-backoff] 23s 内 groups 仍空, 放弃 (用户点节点页会再触发)"));
    }
    startupPoll = false;
}

void AppController::reconcileSelectedMap()
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || profile->selectedMap.isEmpty()) {
        return;
    }
    const models::TextMap recorded = profile->selectedMap;
    models::TextMap copy = recorded;
    bool changed = false;
    const QList<Group> groups = ref.read(groupsProvider);
    QSet<QString> names;
    for (const Group &group : groups) {
        names.insert(group.name);
        if (group.type != GroupType::Selector) {
            continue;
        }
        const QString *record = copy.find(group.name);
        if (!record || record->isEmpty() || inFlight.contains(group.name)) {
            continue;
        }
        const QString wanted = *record;
        const bool member =
            std::any_of(group.all.begin(), group.all.end(), [&](const models::Proxy &p) { return p.name == wanted; });
        if (!member || !group.now || group.now->isEmpty() || *group.now == wanted) {
            continue;
        }
        log(QStringLiteral("[selectedMap] ") + group.name + QStringLiteral(": 记录=") + wanted +
            QStringLiteral(" 内核=") + *group.now + QStringLiteral(" → 跟内核"));
        copy.insert(group.name, *group.now);
        changed = true;
    }
    const QStringList dropped =
        pruneStaleSelected(recorded, names, pendingPruneSet, [this](const QString &g) { return inFlight.contains(g); });
    for (const QString &group : dropped) {
        log(QStringLiteral("[selectedMap] ") + group + QStringLiteral(": 组已不存在 → 清掉过期记录"));
        copy.remove(group);
        changed = true;
    }
    if (changed) {
        profile->selectedMap = copy;
        storeProfile(*profile);
    }
}

void AppController::updateCurrentSelectedMap(const QString &group, const QString &proxy)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile) {
        return;
    }
    const QString *record = profile->selectedMap.find(group);
    if (record && *record == proxy) {
        return;
    }
    profile->selectedMap.insert(group, proxy);
    storeProfile(*profile);
}

void AppController::removeCurrentSelectedMapKey(const QString &group)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || !profile->selectedMap.contains(group)) {
        return;
    }
    profile->selectedMap.remove(group);
    storeProfile(*profile);
}

void AppController::changeProxyDebounce(const QString &group, const QString &proxy)
{
    // One pending change per group: a choice in another group does not replace this one, so every group's last
    // choice reaches the core and no group stays marked as switching.
    inFlight.insert(group);
    Timer &timer = proxyTimers[group];
    const std::weak_ptr<bool> life = alive;
    timer.start(Debouncer::defaultDuration, [this, life, group, proxy] {
        if (life.expired()) {
            return;
        }
        launch(QStringLiteral("debounced changeProxy"), [this, life, group, proxy]() -> Task<void> {
            std::exception_ptr failure;
            try {
                co_await changeProxy(group, proxy);
            } catch (...) {
                failure = std::current_exception();
            }
            if (life.expired()) {
                co_return;
            }
            if (!proxyTimers.contains(group) || !proxyTimers[group].isActive()) {
                inFlight.remove(group);
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        });
    });
}

Task<bool> AppController::changeProxy(QString group, QString proxy)
{
    inFlight.insert(group);
    std::exception_ptr failure;
    bool result = false;
    try {
        result = co_await changeProxyInner(group, proxy);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!proxyTimers.contains(group) || !proxyTimers[group].isActive()) {
        inFlight.remove(group);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

Task<bool> AppController::changeProxyInner(QString group, QString proxy)
{
    const QString answer = co_await core->changeProxy(group, proxy);
    if (!answer.isEmpty()) {
        removeCurrentSelectedMapKey(group);
        log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" → ") + proxy +
            QStringLiteral(" 失败,已清掉本地记录"));
        state.showNotifier(text(&AppLocalizations::nodeSwitchFailed));
        co_await updateGroups();
        co_return false;
    }
    if (ref.read(appSettingProvider).closeConnections) {
        launch(QStringLiteral("close connections"), core->closeConnections());
    }
    addCheckIpNumDebounce();
    co_await updateGroups();
    const Group *now = models::getGroup(ref.read(groupsProvider), group);
    if (now && (now->type == GroupType::URLTest || now->type == GroupType::Fallback) && now->now &&
        !now->now->isEmpty() && *now->now != proxy) {
        const QString inUse = *now->now;
        removeCurrentSelectedMapKey(group);
        log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" 钉 ") + proxy +
            QStringLiteral(" 没生效(内核仍用 ") + inUse + QStringLiteral("),多半是该节点健康检查不通过"));
        QString message;
        try {
            message = appLocalizations().nodeUnavailableFallback(inUse);
        } catch (const std::logic_error &) {
            message = inUse;
        }
        state.showNotifier(message);
        co_return false;
    }
    co_return true;
}

void AppController::changeMode(models::Mode mode)
{
    ref.read(patchClashConfigProvider.notifier()).updateState([mode](models::ClashConfig c) {
        c.mode = mode;
        return c;
    });
    savePreferencesDebounce();
    if (mode == models::Mode::global) {
        updateCurrentGroupName(globalGroupName.toString());
    }
    const std::weak_ptr<bool> life = alive;
    launch(QStringLiteral("changeMode"), [this, life]() -> Task<void> {
        debouncer().cancel(FunctionTag::updateClashConfig);
        std::exception_ptr failure;
        try {
            co_await updateClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        if (life.expired()) {
            co_return;
        }
        if (failure) {
            log(QStringLiteral("[changeMode] 下发模式失败: ") + errorText(failure));
        }
        if (ref.read(appSettingProvider).closeConnections) {
            co_await core->closeConnections();
            if (life.expired()) {
                co_return;
            }
        }
        updateGroupsDebounce();
        addCheckIpNumDebounce();
    });
}

void AppController::updateMode()
{
    ref.read(patchClashConfigProvider.notifier()).updateState([](models::ClashConfig c) {
        switch (c.mode) {
        case models::Mode::rule:
            c.mode = models::Mode::global;
            break;
        case models::Mode::global:
            c.mode = models::Mode::direct;
            break;
        case models::Mode::direct:
            c.mode = models::Mode::rule;
            break;
        }
        return c;
    });
}

Task<void> AppController::updateClashConfig()
{
    co_await updateClashConfigInner();
}

Task<void> AppController::updateClashConfigInner()
{
    models::UpdateParams params = ref.read(updateParamsProvider);
    const std::optional<bool> admin = co_await requestAdmin(params.tun.enable);
    if (!admin) {
        co_return;
    }
    const bool real = ref.read(realTunEnableProvider);
    if (real != core->tunActive() && !core->canHotToggleTun()) {
        co_await setupClashConfigOrHeal();
        co_return;
    }
    params.tun.enable = real;
    const QString answer = co_await core->updateConfig(params);
    if (!answer.isEmpty()) {
        throw coreSetupExceptionFromEnvelope(answer);
    }
}

void AppController::updateClashConfigDebounce()
{
    debouncer().call(FunctionTag::updateClashConfig, [this]() -> Task<void> {
        std::exception_ptr failure;
        try {
            co_await updateClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await resetIfConnectedCoreDead(QStringLiteral("update-debounce"), errorText(failure));
        }
    });
}

void AppController::updateCurrentGroupName(const QString &name)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || profile->currentGroupName == name) {
        return;
    }
    profile->currentGroupName = name;
    storeProfile(*profile);
}

void AppController::updateCurrentUnfoldSet(const models::TextSet &set)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile) {
        return;
    }
    profile->unfoldSet = set;
    storeProfile(*profile);
}

QList<models::Proxy> AppController::getSortProxies(const QList<models::Proxy> &proxies,
                                                   const std::optional<QString> &testUrl)
{
    const models::ProxiesSortType sortType = ref.read(proxiesStyleSettingProvider).sortType;
    if (sortType == models::ProxiesSortType::none) {
        return proxies;
    }
    QList<models::Proxy> sorted = proxies;
    if (sortType == models::ProxiesSortType::delay) {
        QHash<QString, std::optional<int>> delays;
        for (const models::Proxy &p : proxies) {
            delays.insert(p.name, ref.read(getDelayProvider(DelayKey{p.name, testUrl})));
        }
        std::sort(sorted.begin(), sorted.end(), [&](const models::Proxy &a, const models::Proxy &b) {
            return compareDelays(delays.value(a.name), delays.value(b.name)) < 0;
        });
        return sorted;
    }
    QHash<QString, QString> keys;
    for (const models::Proxy &p : proxies) {
        keys.insert(p.name, p.name.isEmpty() ? QString() : utils::getPinyin(p.name));
    }
    std::sort(sorted.begin(), sorted.end(), [&](const models::Proxy &a, const models::Proxy &b) {
        return utils::sortByChar(keys.value(a.name), keys.value(b.name)) < 0;
    });
    return sorted;
}

std::optional<QString> AppController::getCurrentGroupName()
{
    const auto profile = currentProfile();
    return profile ? profile->currentGroupName : std::nullopt;
}

std::optional<QString> AppController::getSelectedProxyName(const QString &group)
{
    return ref.read(getSelectedProxyNameProvider(group));
}

QString AppController::getRealTestUrl(const std::optional<QString> &url)
{
    return ref.read(getRealTestUrlProvider(url));
}

int AppController::getProxiesColumns()
{
    return ref.read(getProxiesColumnsProvider);
}

QList<Group> AppController::getCurrentGroups()
{
    return ref.read(currentGroupsStateProvider).value;
}

int AppController::addSortNum()
{
    return ref.read(sortNumProvider.notifier()).add();
}

void AppController::setDelay(const models::Delay &delay)
{
    ref.read(delayDataSourceProvider.notifier()).setDelay(delay);
}

} // namespace vesk
