#pragma once

#include "enum/enum.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWindow;

namespace vesk {

class AppControllerInterface;

// Application lifecycle states as the platform reports them.
enum class AppLifecycle { resumed, inactive, hidden, paused, detached };
QString appLifecycleName(AppLifecycle state);

// Turns application state into upkeep: preferences saved when the client leaves the foreground, provider health
// checks after a pause of 30 s or more, an exit-IP check for every change of the check counter, a debounced save
// for every change of the configuration, and emptied item-height caches when the layout changes.
class AppStateManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHealthCheckPause{30};

    struct Hooks {
        std::function<AppControllerInterface *()> controller;
        std::function<void()> startExitCheck;
        std::function<Task<int>()> refreshProviderHealthChecks;
        std::function<void()> clearItemHeightCaches;
        std::function<void()> resumeRendering;
        // A pointer moving over the window: drawing that was paused meanwhile resumes (nothing when it was not).
        std::function<void()> resumeOnPointer;
        // The desktop's light or dark appearance now; none when the platform does not say.
        std::function<std::optional<models::Brightness>()> platformBrightness;
    };

    AppStateManager(ProviderContainer &ref, Hooks hooks, QObject *parent = nullptr);

    void didChangeAppLifecycleState(AppLifecycle state);
    // Follows QGuiApplication's application state.
    void onApplicationState(Qt::ApplicationState state);
    // Hands the platform's current brightness to the controller, so that the "system" theme mode follows the
    // desktop. Runs once at creation and again on every palette or theme change of the application.
    void didChangePlatformBrightness();
    // Follows the window's theme and palette changes and the pointer over it; the start-up hands it the main window.
    void watchWindow(QWindow *window);
    // Monotonic milliseconds since the client first left the foreground; none while in it.
    std::optional<qint64> backgroundSinceMs() const { return background; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Task<void> healthCheck();

    ProviderContainer &ref;
    Hooks hooks;
    std::optional<qint64> background;
    std::vector<ProviderSubscription> subscriptions;
};

// The effective text scale: the setting's scale while enabled, else the platform's, clamped to 0.8 … 1.4.
double effectiveTextScale(bool settingEnabled, double settingScale, double platformScale);

} // namespace vesk
