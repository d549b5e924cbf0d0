#pragma once

#include "common/fixed.h"
#include "log/app_package_info.h"
#include "models/app_state.h"
#include "models/config.h"
#include "models/core.h"
#include "runtime/task.h"
#include "state/shell_interfaces.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesk {

// The theme values the whole client shares, rebuilt by the theme manager whenever the text scale changes.
class CommonTheme {
public:
    explicit CommonTheme(double textScaleFactor) : textScaleFactor(textScaleFactor) {}
    double textScaleFactor;
};
class Measure;

// The start-up steps of the shell that load the state. Every hook may be left empty: an empty loader skips its
// step and keeps the fallback value; the three fallbacks default to the client's built-in values.
struct StateBootstrap {
    std::function<models::AppState(int osVersion)> createInitialAppState = defaultInitialAppState;
    std::function<AppPackageInfo()> fallbackPackageInfo = defaultPackageInfo;
    std::function<models::Config()> fallbackConfig = [] { return models::Config{}; };
    std::function<Task<AppPackageInfo>()> readPackageInfo;
    std::function<Task<void>(QString version)> recordVersionAndDetectUpgrade;
    std::function<Task<models::Config>(bool isService)> loadConfig;
    std::function<Task<void>(models::Config config)> loadLocalizations;

    static models::AppState defaultInitialAppState(int osVersion);
    // "Vesk", no package name, version "0.0.0", build "0".
    static AppPackageInfo defaultPackageInfo();
};

// The process-wide holder of the current configuration and application state, reachable from code outside the
// user-interface tree. Single-threaded: the UI event loop only.
class GlobalState {
public:
    // The process's instance is globalState(); separate instances serve tests.
    GlobalState() = default;
    GlobalState(const GlobalState &) = delete;
    GlobalState &operator=(const GlobalState &) = delete;

    // Per long list: the last scroll offset, or -1 when the list was scrolled to its end.
    std::map<models::CacheTag, double> cacheScrollPosition;
    // Per long list: measured item heights by item key, capped at the list's length.
    std::map<models::CacheTag, FixedMap<QString, double>> cacheHeightMap;
    // The headless service mode; never set on the desktop.
    bool isService = false;
    // Show the "PRE" corner banner until start-up begins.
    bool isPre = true;
    // The home screen's scaffold while it is mounted (null otherwise): jobs run under its loading indicator.
    QPointer<QObject> homeScaffold;

    // Reading config, appState or packageInfo before initApp is a programming error (std::logic_error).
    const models::Config &config() const;
    void setConfig(models::Config value);
    const models::AppState &appState() const;
    void setAppState(models::AppState value);
    const AppPackageInfo &packageInfo() const;
    // On the process's instance this also makes the package information what the log header and crash reports
    // name, unless another source was installed for them.
    void setPackageInfo(AppPackageInfo value);
    bool hasConfig() const { return configValue.has_value(); }

    AppControllerInterface *appController() const { return controller; }
    // Also marks the controller ready: application log lines enter the in-app log only from then on.
    void setAppController(AppControllerInterface *value);
    bool isControllerReady() const { return controllerReady; }

    std::optional<QString> uaOverride() const { return uaOverrideValue; }
    // None and the empty text both clear the override.
    void setUaOverride(std::optional<QString> value);
    // The client's one user agent: the override, else the configured global user agent, else the package's own;
    // only tab and printable ASCII are kept, and an empty result is "Vesk".
    QString ua() const;

    // First-start initialisation: fallbacks first, so everything is readable, then the dynamic colour (failure
    // ignored), then init(). A failure inside init() ends it with that error and keeps the fallbacks.
    Task<void> initApp(int osVersion);
    // Package information, version record (not in service mode), configuration, localisation catalog.
    Task<void> init();

    // Seams to the subsystems GlobalState forwards to, installed at start-up.
    void setBootstrap(StateBootstrap value) { bootstrap = std::move(value); }
    void setVpnLifecycle(std::shared_ptr<VpnLifecycleInterface> value) { lifecycle = std::move(value); }
    void setSetupPipeline(std::shared_ptr<SetupPipelineInterface> value) { pipeline = std::move(value); }
    void setDialogs(std::shared_ptr<DialogInterface> value);

    // Connection lifecycle. Without a lifecycle service the start time is dropped and isStart is false; starting
    // or stopping without one is a programming error.
    void setStartTime(std::optional<QDateTime> time);
    bool isStart() const;
    Task<void> handleStart(std::optional<QList<UpdateTask>> updateTasks = std::nullopt);
    Task<void> handleStop();

    // Core setup pipeline with the current configuration; a programming error before one is installed.
    Task<models::SetupParams> getSetupParams(models::ClashConfig clashConfig);
    models::CoreState getCoreState() const;

    // Dialogs: the same as the notices port (state/notices.h), which code below the shell uses directly.
    Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt,
                                          std::optional<QString> confirmText = std::nullopt, bool cancelable = true);
    void showNotifier(const QString &text);
    Task<std::optional<QVariant>> showCommonDialog(QUrl dialog, QVariantMap properties = {}, bool dismissible = true);

    // The theme holder's fields (AppThemeState); reading one before the shell set it is a programming error.
    const CommonTheme &theme() const;
    void setTheme(std::shared_ptr<const CommonTheme> value);
    Measure &measure() const;
    void setMeasure(std::shared_ptr<Measure> value);

private:
    std::optional<models::Config> configValue;
    std::optional<models::AppState> appStateValue;
    std::optional<AppPackageInfo> packageInfoValue;
    AppControllerInterface *controller = nullptr;
    bool controllerReady = false;
    std::optional<QString> uaOverrideValue;
    StateBootstrap bootstrap;
    std::shared_ptr<VpnLifecycleInterface> lifecycle;
    std::shared_ptr<SetupPipelineInterface> pipeline;
};

// The process's one GlobalState.
GlobalState &globalState();

// Keeps tab and the printable ASCII range (0x20 to 0x7E), one UTF-16 code unit at a time.
QString keepHeaderSafeCharacters(const QString &text);

} // namespace vesk
