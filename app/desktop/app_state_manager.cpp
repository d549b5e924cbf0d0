/*
 * Reacts to changes of the application's state, its windows and its providers by calling the hooks
 * it was given. Provider subscriptions and window events lead straight to a hook or to the
 * controller, while application states are first mapped to lifecycle states and handled in
 * didChangeAppLifecycleState. The time of leaving the foreground links two such calls: one records
 * it, a later resume consumes it. Each hook is optional and tested before use.
 */
#include "desktop/app_state_manager.h"
#include "state/shell_interfaces.h"

#include "log/common_print.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/derived_state.h"

#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace vesk {

QString appLifecycleName(AppLifecycle state)
{
    switch (state) {
    case AppLifecycle::resumed:
        return QStringLiteral("resumed");
    case AppLifecycle::inactive:
        return QStringLiteral("inactive");
    case AppLifecycle::hidden:
        return QStringLiteral("hidden");
    case AppLifecycle::paused:
        return QStringLiteral("paused");
    case AppLifecycle::detached:
        return QStringLiteral("detached");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("unknown");
}

double effectiveTextScale(bool settingEnabled, double settingScale, double platformScale)
{
    // The limits apply to either source: an enabled setting of 1.6 gives 1.4, and a platform scale
    // of 0.5 gives 0.8 while the setting is off.
    return std::clamp(settingEnabled ? settingScale : platformScale, 0.8, 1.4);
}

AppStateManager::AppStateManager(ProviderContainer &ref, Hooks hooks, QObject *parent)
    : QObject(parent), ref(ref), hooks(std::move(hooks))
{
    // The hooks parameter has been moved from and hides the member in this body, so the callbacks
    // name the member through this.
    subscriptions.push_back(ref.listen(layoutChangeProvider, [this] {
        if (this->hooks.clearItemHeightCaches) {
            this->hooks.clearItemHeightCaches();
        }
    }));
    // Fires at once as well, so the first exit check does not wait for a change of the counter.
    subscriptions.push_back(ref.listen(
        checkIpProvider,
        [this] {
            if (this->hooks.startExitCheck) {
                this->hooks.startExitCheck();
            }
        },
        ListenOptions{.fireImmediately = true}));
    subscriptions.push_back(ref.listen(configStateProvider, [this] {
        // The controller is asked for at each change, as the hook may answer null.
        if (AppControllerInterface *controller = this->hooks.controller ? this->hooks.controller() : nullptr) {
            controller->savePreferencesDebounce();
        }
    }));
    didChangePlatformBrightness();
}

void AppStateManager::didChangePlatformBrightness()
{
    if (!hooks.platformBrightness) {
        return;
    }
    if (AppControllerInterface *controller = hooks.controller ? hooks.controller() : nullptr) {
        controller->updateBrightness(hooks.platformBrightness());
    }
}

void AppStateManager::watchWindow(QWindow *window)
{
    if (window) {
        window->installEventFilter(this);
    }
}

bool AppStateManager::eventFilter(QObject *watched, QEvent *event)
{
    // A switch of the desktop between light and dark reaches every top-level window as a theme change, and a new
    // application palette is passed on to them as well; watching the windows alone keeps this off every other
    // object's events.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        didChangePlatformBrightness();
    } else if ((event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) && hooks.resumeOnPointer) {
        hooks.resumeOnPointer();
    }
    // The base class lets the event through, so the window still handles what was observed here.
    return QObject::eventFilter(watched, event);
}

void AppStateManager::didChangeAppLifecycleState(AppLifecycle state)
{
    commonPrint().log(QStringLiteral("AppLifecycleState.") + appLifecycleName(state));
    if (state == AppLifecycle::paused || state == AppLifecycle::inactive) {
        if (AppControllerInterface *controller = hooks.controller ? hooks.controller() : nullptr) {
            launch(QStringLiteral("save preferences"), controller->savePreferences());
        }
        // Keeps the first departure: inactive at 10 s followed by paused at 20 s still counts from
        // 10 s.
        if (!background) {
            background = Clock::instance().monotonicMs();
        }
        return;
    }
    if (hooks.resumeRendering) {
        hooks.resumeRendering();
    }
    if (state != AppLifecycle::resumed) {
        return;
    }
    // Taking the time also clears it, so a second resume in a row starts no check. Left at 10 s
    // and resumed at 45 s makes 35 s, which passes the 30 s limit; resumed at 39 s does not.
    const std::optional<qint64> since = std::exchange(background, std::nullopt);
    if (since && Clock::instance().monotonicMs() - *since >=
                     std::chrono::duration_cast<std::chrono::milliseconds>(kHealthCheckPause).count()) {
        launch(QStringLiteral("provider health checks"), healthCheck());
    }
}

void AppStateManager::onApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        didChangeAppLifecycleState(AppLifecycle::resumed);
        break;
    case Qt::ApplicationInactive:
        didChangeAppLifecycleState(AppLifecycle::inactive);
        break;
    // Both states are treated as paused, so they save the preferences and start the background
    // time.
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        didChangeAppLifecycleState(AppLifecycle::paused);
        break;
    }
}

Task<void> AppStateManager::healthCheck()
{
    if (!hooks.refreshProviderHealthChecks) {
        co_return;
    }
    const int count = co_await hooks.refreshProviderHealthChecks();
    if (count > 0) {
        commonPrint().log(QStringLiteral("[health-check] 睡醒重探 ") + QString::number(count) +
                          QStringLiteral(" 个 provider"));
    }
}

} // namespace vesk
