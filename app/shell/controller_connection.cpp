// AppController: connecting and disconnecting, the core's configuration, run time and traffic, the check after
// a wake.

#include "shell/controller.h"

#include "common/app_localizations.h"
#include "core/core_error.h"
#include "core/profile_sanity.h"
#include "log/log_cid_scope.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "shell/controller_internal.h"
#include "shell/subscription_refresh_failed.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/histories.h"

#include <algorithm>

namespace vesk {

using controller_internal::errorText;
using controller_internal::isFormatError;

namespace {

// The kind of error by its class name, for log lines that must not carry the error's text.
QString errorTypeName(std::exception_ptr error)
{
    const QString text = describeError(error);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // "SomeError: details" gives "SomeError". Without a colon the text is withheld altogether,
    // since it might be the very content the log must not carry.
    return colon > 0 ? text.left(colon) : QStringLiteral("Error");
}

} // namespace

Task<void> AppController::updateStatus(bool isStart)
{
    // Callers of the short form count as the user. The flag matters only for connecting, where it
    // is passed to enforceBeforeConnect.
    co_await updateStatus(isStart, true);
}

Task<void> AppController::updateStatus(bool isStart, bool userInitiated)
{
    // Connects, disconnects and wake checks share this chain, so they do not interleave. Code
    // already running inside it has to call updateStatusBody() directly, because queueing here
    // would make it wait for itself.
    co_await serial.run([this, isStart, userInitiated]() -> Task<void> {
        // Named, not a conditional inside the co_await: g++ 12 destroys such a temporary twice.
        const QString prefix = isStart ? QStringLiteral("connect") : QStringLiteral("disconnect");
        co_await runWithNewLogCid(
            prefix, [this, isStart, userInitiated]() { return updateStatusBody(isStart, userInitiated); });
    });
}

Task<void> AppController::updateStatusBody(bool isStart, bool userInitiated)
{
    if (!isStart) {
        if (hooks.stopGuard) {
            hooks.stopGuard();
        }
        // Awaited before the counters and the run time are cleared; if it throws, they stay as
        // they were.
        co_await state.handleStop();
        core->resetTraffic();
        ref.read(trafficsProvider.notifier()).clear();
        ref.read(totalTrafficProvider.notifier()).setValue(models::Traffic{});
        setRunTime(std::nullopt);
        addCheckIpNumDebounce();
        co_return;
    }

    // A refusal returns before the generation is raised or anything is started, so there is
    // nothing to undo.
    if (hooks.enforceBeforeConnect && !co_await hooks.enforceBeforeConnect(userInitiated)) {
        co_return;
    }
    // Numbers this attempt. connectSequence() compares the number after its awaits and gives up
    // once it is no longer the current one.
    const qint64 g = ++generation;
    std::exception_ptr failure;
    try {
        co_await withTimeout(connectSequence(g), kConnectWatchdog, QStringLiteral("connect watchdog"));
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and the clean-up
        // below has to await.
        failure = std::current_exception();
    }
    if (!failure) {
        // The sequence can also return early without throwing, so success alone does not prove
        // that a connection is up.
        if (generation == g && state.isStart() && hooks.startGuard) {
            hooks.startGuard();
        }
        co_return;
    }

    QString message;
    try {
        // Picks the user's message by type. setupFailureText() maps the setup errors to the same
        // texts, so a change here belongs there too.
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
    // The generation was raised first: if attempt 7 timed out, it is now 8, and a sequence of 7
    // that is still running stops at its next check. The stop has its own limit because this still
    // holds the serial chain, where a hang would block each later connect or disconnect.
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
    // When this answers true, the core keeps its configuration and the setup is skipped. Otherwise
    // the setup runs, and its exceptions travel up to updateStatusBody(), which chooses the
    // message.
    const bool listening = co_await core->startListener();
    if (!listening) {
        // Checked again after each await that other work follows, since the watchdog may have
        // ended this attempt in the meantime.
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
    // updateRunTime() is a plain function, so a small coroutine gives it the task form that the
    // tick list needs.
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
    // Times are in microseconds. If the setup recorded 1000 and the file now says 2000, the
    // profile changed afterwards and is applied again. Equal times, or either one missing, lead to
    // the address check only.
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
    // Only unreadable content can be cured by importing again; other errors go on to the caller
    // unchanged.
    if (!isFormatError(failure)) {
        std::rethrow_exception(failure);
    }
    log(QStringLiteral("[setup] decrypt failed: ") + errorText(failure) +
        QStringLiteral(" — attempting auto re-import"));
    // A successful re-import counts as a successful setup. If it fails, the caller gets the
    // original error, not one about the re-import.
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
            // A network failure gets its own type so that the user is told about the connection.
            // Other errors keep theirs, which lets a format error still reach the re-import in
            // setupClashConfigOrHeal().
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
    // No value means that a core restart inside requestAdmin() has already applied the profile, so
    // a second setup would be redundant.
    if (!admin) {
        co_return;
    }
    models::ClashConfig effective = patch;
    // Read after requestAdmin(), which writes it. With TUN wanted but refused, the patch says on,
    // this says off, and the core is given off.
    effective.tun.enable = ref.read(realTunEnableProvider);
    const models::SetupParams params = co_await state.getSetupParams(effective);
    // Tested before setupConfig(), so a configuration without real nodes does not reach the core.
    if (!rawConfigHasRealNodes(params.config)) {
        log(QStringLiteral("[setup] 配置里没有真节点,放弃起核"));
        throw ProfileHasNoNodes();
    }
    const QString result = co_await core->setupConfig(params);
    // Looked up again, since the current profile may have changed during the awaits. The recorded
    // time is what connectSequence() later compares with the file.
    const auto profile = currentProfile();
    appliedProfileTimestamp =
        profile && hooks.profileLastModified ? hooks.profileLastModified(*profile) : std::optional<qint64>();
    // An empty answer means that the core accepted the configuration; any other text is read as an
    // error envelope.
    if (!result.isEmpty()) {
        throw coreSetupExceptionFromEnvelope(result);
    }
}

Task<std::optional<bool>> AppController::requestAdmin(bool tunSetting)
{
    // Asks for the helper only when TUN is wanted and not yet in effect. With the setting off the
    // outcome is false, and with TUN already on it is true, both without asking.
    const bool inEffect = ref.read(realTunEnableProvider);
    bool outcome = tunSetting;
    if (tunSetting && !inEffect) {
        // The flag starts out true, so the helper is not requested until resetTunAdminDenied() has
        // cleared it.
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
                // Marks the nested pass: restartCore() leads back into this method, which then
                // takes the branch above. The failure is stored so that the flag is lowered on
                // both paths; left raised, it would make later requests skip the authorization.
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
                // Without the hook the service counts as not running.
                const bool running = hooks.checkIsAdmin ? co_await hooks.checkIsAdmin() : false;
                if (running) {
                    // The restart has already applied the profile with TUN on.
                    co_return std::nullopt;
                }
                // Keeps later setups from asking again until the flag is cleared. The error case
                // below leaves the flag alone, so the next setup that wants TUN asks anew.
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
    // Reached on the paths that return a value. setupClashConfigInner() reads the effective TUN
    // state from here, not from the return value.
    ref.read(realTunEnableProvider.notifier()).setValue(outcome);
    co_return outcome;
}

Task<void> AppController::restartCore()
{
    log(QStringLiteral("restart core"));
    core->invalidateAppliedConfig();
    co_await initCore();
    if (isConnected()) {
        // Forgetting the first tick makes the run time count from the restart when no start-time
        // hook is given.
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
        // Only a started connection whose core is gone needs resetting; in the other cases the
        // state is left as it is.
        if (!state.isStart()) {
            co_return;
        }
        if (co_await core->isInit()) {
            co_return;
        }
        log(QStringLiteral("[") + origin + QStringLiteral("] 已连接中内核已停 → 静默回退断开态"));
        // insideLock says that the caller already runs in the serial chain, where updateStatus()
        // would wait for the caller itself.
        if (insideLock) {
            co_await updateStatusBody(false, false);
        } else {
            co_await updateStatus(false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed reset is logged and not thrown, so tellSetupFailureImpl() still gets to inform the
    // user.
    if (failure) {
        log(QStringLiteral("[") + origin + QStringLiteral("] 回退断开态失败(忽略): ") + errorText(failure));
    }
}

QString AppController::setupFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CoreSetupException &e) {
        return coreSetupFailureHint(e);
    } catch (const ProfileHasNoNodes &) {
        return text(&AppLocalizations::vuzuziNoAvailableNodes);
    } catch (const SubscriptionRefreshFailed &) {
        return text(&AppLocalizations::vuzuziNetworkConnectionFailed);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        // Only the first line is shown: "Bad port\ndetails" gives "Bad port". If that line is
        // blank, the general text stands in.
        const QString line = error.section(QLatin1Char('\n'), 0, 0).trimmed();
        return line.isEmpty() ? text(&AppLocalizations::connectFailedCoreNotReady) : line;
    }
}

Task<void> AppController::tellSetupFailure(QString origin, std::exception_ptr failure)
{
    co_await tellSetupFailureImpl(std::move(origin), std::move(failure), false);
}

Task<void> AppController::tellSetupFailureImpl(QString origin, std::exception_ptr failure, bool insideLock)
{
    const QString reason = setupFailureText(failure);
    // Has to be read before the reset, which may disconnect. Started before and stopped after
    // selects the disconnect notice; in other cases the bare reason is shown.
    const bool wasConnected = state.isStart();
    co_await resetIfConnectedCoreDead(origin, errorText(failure), insideLock);
    bool coreRuns = false;
    try {
        coreRuns = co_await core->isInit();
    } catch (...) {
        // Unknown counts as not running: the failure is then told rather than kept back.
        coreRuns = false;
    }
    if (coreRuns) {
        // The running core was kept (the change never reached it, or it took the change): nothing was lost.
        co_return;
    }
    // The rebuild left no core: what the settings asked for is not in effect, and whoever was connected no longer
    // is. Both are the user's to know, with the reason.
    state.showNotifier(wasConnected && !state.isStart() ? autoDisconnectNotice(reason) : reason);
}

void AppController::updateRunTime()
{
    if (!state.isStart()) {
        // Dropped on disconnect, so the next connection does not count on from the old one's first
        // tick.
        firstTick.reset();
        setRunTime(std::nullopt);
        return;
    }
    // The hook takes precedence over the tick. If it knows no start, the run time is cleared, and
    // isConnected() is then false although the state is started.
    if (hooks.startTime) {
        const std::optional<QDateTime> start = hooks.startTime();
        if (!start) {
            setRunTime(std::nullopt);
            // A start 5 s ahead of the clock gives -5000, which is raised to 0.
            return;
        }
        // A start that the wall clock now places ahead (the clock was set back) is still a live connection.
        setRunTime(std::max<qint64>(0, start->msecsTo(Clock::instance().now())));
        return;
    }
    // The run time is a span: on the monotonic clock, which a wall clock set back or forward leaves alone.
    if (!firstTick) {
        firstTick = Clock::instance().monotonicMs();
    }
    // A first tick at 90000 ms shows 0, and a tick at 91000 ms shows 1000.
    setRunTime(Clock::instance().monotonicMs() - *firstTick);
}

Task<void> AppController::updateTraffic()
{
    // The current figures are added to a history, while the total below replaces the previous one.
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
    // Raised before queueing, so further wake events are dropped while one check is waiting or
    // running. The queued body lowers it.
    wakeCheck = true;
    co_await serial.run([this, flushOnAlive]() { return reverifyCoreAfterWakeImpl(flushOnAlive); });
}

Task<void> AppController::reverifyCoreAfterWakeImpl(bool flushOnAlive)
{
    std::exception_ptr failure;
    std::exception_ptr setupFailure;
    try {
        // Asked again because a disconnect ahead in the chain may have run since the check was
        // queued, and once more below after the await on the core.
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
                    // Passes true because this body runs inside the serial chain. The error was
                    // stored first, as it cannot be awaited on within the handler.
                    co_await tellSetupFailureImpl(QStringLiteral("wake"), setupFailure, true);
                }
            }
        }
    } catch (...) {
        // Errors end here so that wakeCheck is lowered below in each case; left raised, it would
        // drop later wake checks.
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[wake] 重验核失败(忽略,下次用户操作会兜底): ") + errorText(failure));
    }
    wakeCheck = false;
}

bool AppController::resetTunAdminDenied()
{
    // Only lifts the refusal. The helper itself is asked for when a later setup reaches
    // requestAdmin().
    tunAdminDenied = false;
    return false;
}

} // namespace vesk
