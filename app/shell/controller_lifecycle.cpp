// AppController: start-up, the settings' actions (window, tray, auto-launch, system proxy, TUN, preferences) and
// exit.

#include "shell/controller.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/clock.h"
#include "runtime/function.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "shell/controller_internal.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/histories.h"
#include "state/tray_state.h"

#include <QMetaObject>

namespace vesk {

using controller_internal::errorText;

// Runs the start-up steps one after another. initCore keeps its own failures to itself; from
// setAutoLaunch to the disclaimer a failure is caught, logged and reported, and initProvider still
// turns true at the end.
Task<void> AppController::init()
{
    // Launched, not awaited, so the core does not wait for the tray.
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
        // Both settings are needed to start hidden: with silentLaunch on and autoLaunch off, the
        // window is shown.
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
            // Logging or reporting may throw as well; initProvider is set before the error goes
            // on, so that it does not stay unset because of a log line.
            ref.read(initProvider.notifier()).setValue(true);
            throw;
        }
    }
    ref.read(initProvider.notifier()).setValue(true);
}

// Neither step lets its exception out. A failed core init does not stop applyProfile from being
// tried, and a failure there is only logged, so init goes on to initStatus.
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
        // Cleared so that the check after applyProfile sees that step's failure and not this one
        // again.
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
    // A core that already counts as started stays on even if autoRun is off.
    const bool wanted = state.isStart() || ref.read(appSettingProvider).autoRun;
    co_await updateStatus(wanted, false);
    if (!wanted) {
        addCheckIpNumDebounce();
    }
}

// A missing hook counts as readable preferences. Otherwise each answer to the message ends in
// handleExit; true deletes the preferences file first.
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
    // Without the hook there is no answer, and no answer is handled like a refusal: the program
    // exits.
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

// Saves, takes the system proxy down and shuts the core down, in this order. Each of the three has
// its own time limit, and a failure or timeout is logged before the next one runs, so a hanging
// step does not keep closeWindow from being reached.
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
        // The marker is cleared only after a stop that returned true. A timeout, an exception or a
        // false result leaves it in place and is logged, the last one as "false".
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

// Does nothing while backBlockProvider is true. Otherwise it hides or exits, depending on
// minimizeOnExit and the tray.
Task<void> AppController::handleBackOrExit()
{
    if (ref.read(backBlockProvider)) {
        co_return;
    }
    // A missing hook counts as a shown tray. If the hook says there is none, the program exits
    // even with minimizeOnExit set, since a hidden window would have no tray icon to bring it
    // back.
    const bool trayShown = !hooks.trayShown || hooks.trayShown();
    if (ref.read(appSettingProvider).minimizeOnExit && trayShown) {
        savePreferencesDebounce();
        if (hooks.hideWindow) {
            co_await hooks.hideWindow();
        }
        co_return;
    }
    co_await handleExit();
}

// Unlike handleBackOrExit this looks at neither minimizeOnExit nor the tray, and it does not exit.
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

// Hands the present value of trayStateProvider to the hook. DesktopShell's hook ignores it as long
// as no tray has been made.
Task<void> AppController::updateTray()
{
    if (hooks.updateTray) {
        co_await hooks.updateTray(ref.read(trayStateProvider));
    }
}

// Flips the setting and nothing else; DesktopShell listens to it and changes the autostart entry
// after a delay.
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
    // Compared with false on purpose: an unknown visibility (no hook, or an empty result) is
    // treated as visible and leads to hiding.
    if (visible == false) {
        if (hooks.showWindow) {
            co_await hooks.showWindow();
        }
    } else if (hooks.hideWindow) {
        co_await hooks.hideWindow();
    }
}

// Writes the configuration as it is when the call runs, not as it was when a debounced save was
// asked for. The hook's result is dropped here; removeFilesOnceUnreferenced needs it and so calls
// the hook itself.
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
    // The queued lambda runs later, on the controller's thread. It therefore holds its own copy of
    // the entry and checks that the controller still lives before it uses ref.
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
    // Queued, so the provider changes in a later turn of the event loop and not inside the
    // window's resize callback.
    QMetaObject::invokeMethod(
        this, [this, size] { ref.read(viewSizeProvider.notifier()).setValue(size); }, Qt::QueuedConnection);
}

// While this is set, handleBackOrExit and hideWindow return at once. It is a flag and not a
// counter: after two calls of backBlock, one unBackBlock lifts the block.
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
    // Emptied first, so that the old address is not shown during the wait.
    ref.read(localIpProvider.notifier()).setValue(std::nullopt);
    const std::weak_ptr<bool> life = alive;
    co_await sleepFor(std::chrono::milliseconds(300));
    // The controller may have been destroyed during the sleep; ref must not be touched then.
    if (life.expired()) {
        co_return;
    }
    ref.read(localIpProvider.notifier())
        .setValue(hooks.localIpAddress ? hooks.localIpAddress() : utils::getLocalIpAddress());
}

void AppController::clearDelayCacheForNetworkChange()
{
    // Delays are held in two places, the provider and the cache behind the hook; both have to go,
    // or old values could come back from the one left.
    ref.read(delayDataSourceProvider.notifier()).setValue(models::DelayMap{});
    if (hooks.clearLatencyCache) {
        hooks.clearLatencyCache();
    }
}

} // namespace vesk
