/*
 * Switches the core's listener on and off and, while connected, keeps the start time and a loop of
 * periodic tasks. handleStart and handleStop run their bodies through the gate's track. startedMs
 * is what counts as connected, and it is set only after startListener has yielded true. The loop
 * alternates between runPass and updateTimer: a pass arms the timer when it ends, and the timer
 * starts the next pass. Calls to the core, the notices and the issue reports go through hooks.
 */
#include "desktop/vpn_lifecycle_service.h"

#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "core/mihomo_core.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "runtime/launch.h"
#include "state/notices.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace vesk {

VpnLifecycleService::Hooks VpnLifecycleService::Hooks::defaults()
{
    Hooks hooks;
    hooks.startListener = [] { return MihomoCore::instance().startListener(); };
    hooks.stopListener = [] { return MihomoCore::instance().stopListener(); };
    hooks.notify = [](const QString &text) { notices::showNotifier(text); };
    hooks.coreNotReadyText = []() -> QString {
        try {
            return AppLocalizations::current()->connectFailedCoreNotReady();
        } catch (const std::logic_error &) {
            // No catalog loaded yet: the key at least says what happened.
            return QStringLiteral("connectFailedCoreNotReady");
        }
    };
    hooks.startFailedText = []() -> QString {
        try {
            return AppLocalizations::current()->vpnStartFailed();
        } catch (const std::logic_error &) {
            return QStringLiteral("vpnStartFailed");
        }
    };
    hooks.reportIssue = [](const QString &issue, const std::optional<QString> &detail) {
        CrashReporter::reportIssue(issue, detail);
    };
    hooks.gate = &NetworkTransitionGate::instance();
    return hooks;
}

VpnLifecycleService &VpnLifecycleService::instance()
{
    static VpnLifecycleService service;
    return service;
}

VpnLifecycleService::VpnLifecycleService(Hooks given) : hooks(std::move(given))
{
    // A caller may replace a single hook and keep the defaults for the others. The methods below
    // call the hooks without testing them, so none may stay empty.
    Hooks fallback = Hooks::defaults();
    if (!hooks.startListener) {
        hooks.startListener = std::move(fallback.startListener);
    }
    if (!hooks.stopListener) {
        hooks.stopListener = std::move(fallback.stopListener);
    }
    if (!hooks.notify) {
        hooks.notify = std::move(fallback.notify);
    }
    if (!hooks.coreNotReadyText) {
        hooks.coreNotReadyText = std::move(fallback.coreNotReadyText);
    }
    if (!hooks.startFailedText) {
        hooks.startFailedText = std::move(fallback.startFailedText);
    }
    if (!hooks.reportIssue) {
        hooks.reportIssue = std::move(fallback.reportIssue);
    }
    if (!hooks.gate) {
        hooks.gate = fallback.gate;
    }
}

void VpnLifecycleService::setStartTime(std::optional<QDateTime> time)
{
    static_cast<void>(time);
    startedMs.reset();
}

bool VpnLifecycleService::isStart() const
{
    return startedMs.has_value();
}

std::optional<qint64> VpnLifecycleService::connectedForMs() const
{
    if (!startedMs) {
        return std::nullopt;
    }
    return std::max<qint64>(0, Clock::instance().monotonicMs() - *startedMs);
}

std::optional<QDateTime> VpnLifecycleService::startTime() const
{
    const std::optional<qint64> connected = connectedForMs();
    if (!connected) {
        return std::nullopt;
    }
    // Counts back from the present wall clock: after 90,000 ms of connection, a clock reading
    // 12:00:00 gives 11:58:30.
    return Clock::instance().now().addMSecs(-*connected);
}

Task<void> VpnLifecycleService::handleStart(std::optional<QList<UpdateTask>> updateTasks)
{
    // The tasks are moved into the lambda and copied on to startBody, which takes them by value so
    // that its own frame holds them while it is suspended.
    Task<void> tracked = hooks.gate->track<void>(
        [this, updateTasks = std::move(updateTasks)]() -> Task<void> { return startBody(updateTasks); });
    co_await tracked;
}

// Has three outcomes: an exception goes to startFailed, a core that stays unready gives a notice
// and an issue report, and success sets the start time and starts the loop. The first two end
// normally, so a caller has to ask isStart() whether the connection is up.
Task<void> VpnLifecycleService::startBody(std::optional<QList<UpdateTask>> updateTasks)
{
    bool ready = false;
    std::exception_ptr failure;
    try {
        // The first attempt runs at once and the other eight each wait 400 ms before it, so the
        // pauses add up to 3.2 s, plus the time the calls themselves take. Only a false result is
        // retried; an exception leaves the loop.
        for (int attempt = 0; attempt < kListenerAttempts && !ready; ++attempt) {
            if (attempt > 0) {
                co_await sleepFor(kListenerRetryDelay);
            }
            Task<bool> starting = hooks.startListener();
            ready = co_await starting;
        }
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt
        // with after the block.
        failure = std::current_exception();
    }
    if (failure) {
        // Handled here rather than thrown on: the listener is stopped again and the user is told why, so the connect
        // sequence goes on as after a core that never came up instead of leaving a half-switched state behind.
        co_await startFailed(failure);
        co_return;
    }
    if (!ready) {
        // Also clears the time of an earlier successful start, so a repeated start that finds the
        // core unready no longer counts as connected.
        startedMs.reset();
        commonPrint().log(QStringLiteral("[handleStart] 内核 ~3s 内仍未就绪,不进入已连接态"));
        hooks.notify(hooks.coreNotReadyText());
        hooks.reportIssue(QStringLiteral("core_not_ready"), QStringLiteral("listener_timeout_3s"));
        co_return;
    }
    // A start while started keeps the old time, so the run time goes on.
    if (!startedMs) {
        startedMs = Clock::instance().monotonicMs();
    }
    startUpdateTasks(std::move(updateTasks));
}

Task<void> VpnLifecycleService::startFailed(std::exception_ptr failure)
{
    // The stop comes first and its own failure is caught, so the state is cleared and the notice
    // still shows the error that made the start fail.
    try {
        Task<bool> stopping = hooks.stopListener();
        co_await stopping;
    } catch (...) {
        // The notice below says what matters; a listener that will not stop either is only logged.
        commonPrint().log(QStringLiteral("VPN stop after a failed start failed: ") +
                          describeError(std::current_exception()));
    }
    startedMs.reset();
    const QString error = describeError(failure);
    commonPrint().log(QStringLiteral("VPN start failed: ") + error);
    // An error with no translation is shown as its plain description.
    hooks.notify(hooks.startFailedText() + QStringLiteral(": ") + translateInfraError(error).value_or(error));
}

Task<void> VpnLifecycleService::handleStop()
{
    Task<void> tracked = hooks.gate->track<void>([this]() -> Task<void> { return stopBody(); });
    co_await tracked;
}

Task<void> VpnLifecycleService::stopBody()
{
    // The start time and the loop are touched only after the listener call has ended. If it
    // throws, neither line below runs and the service still counts as started.
    Task<bool> stopping = hooks.stopListener();
    co_await stopping;
    startedMs.reset();
    stopUpdateTasks();
}

// Distinguishes three states: with the timer armed there is nothing to do, with a pass running the
// loop is only marked active again, and otherwise a new pass begins. This keeps two passes from
// running side by side.
void VpnLifecycleService::startUpdateTasks(std::optional<QList<UpdateTask>> updateTasks)
{
    if (updateTimer.isActive()) {
        return;
    }
    if (passRunning) {
        // Stopped and started again while a pass ran: that pass goes on into the next period.
        if (!loopActive) {
            // The running pass reads this flag at its end and arms the timer. It works on a copy
            // of the list, so tasks replaced here take effect from the next pass.
            loopActive = true;
            if (updateTasks) {
                tasks = std::move(*updateTasks);
            }
        }
        return;
    }
    if (updateTasks) {
        tasks = std::move(*updateTasks);
    }
    // Set before the launch, because a pass that finishes without suspending checks it before
    // launch returns.
    loopActive = true;
    launch(QStringLiteral("connection update tasks"), runPass());
}

void VpnLifecycleService::stopUpdateTasks()
{
    updateTimer.stop();
    // passRunning is left alone: a suspended pass still has tasks to finish and clears it itself.
    loopActive = false;
}

Task<void> VpnLifecycleService::runPass()
{
    passRunning = true;
    // Copied because startUpdateTasks can replace the list while a task below is suspended.
    const QList<UpdateTask> pass = tasks;
    for (const UpdateTask &task : pass) {
        try {
            Task<void> running = task();
            co_await running;
        } catch (...) {
            // One failing task must not end the loop or keep the others from running.
            commonPrint().log(QStringLiteral("[updateTasks] 定时任务失败(忽略): ") +
                              describeError(std::current_exception()));
        }
    }
    passRunning = false;
    // The period counts from the end of a pass, so slow tasks do not pile up: a pass of 300 ms
    // starts again after about 1,300 ms.
    if (loopActive) {
        updateTimer.start(kUpdatePeriod, [this] { startUpdateTasks(); });
    }
}

} // namespace vesk
