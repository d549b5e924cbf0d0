/*
 * Holds the application-wide state and forwards work to the parts installed in it. initApp first
 * puts synchronous defaults in place, then init replaces them through the optional bootstrap steps
 * in order: package information, version record, configuration, texts. Connection calls go to the
 * lifecycle, setup calls to the pipeline, dialogs to notices, and theme and measure to
 * AppThemeState. The configuration, application state and package information can be read only
 * once they are set.
 */
#include "state/global_state.h"

#include "common/app_theme_state.h"
#include "log/package_info_source.h"
#include "state/notices.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace vesk {

namespace {

// Turns a read that comes too early into a logic_error naming the value, instead of undefined
// behaviour from dereferencing an empty optional. The returned reference points into the holder,
// so a later setter changes what it refers to.
template <typename T> const T &requireSet(const std::optional<T> &value, const char *what)
{
    if (!value) {
        throw std::logic_error(std::string("GlobalState: ") + what + " read before initApp");
    }
    return *value;
}

} // namespace

models::AppState StateBootstrap::defaultInitialAppState(int osVersion)
{
    models::AppState state;
    state.version = osVersion;
    return state;
}

AppPackageInfo StateBootstrap::defaultPackageInfo()
{
    return AppPackageInfo{.appName = QStringLiteral("Vesk"),
                          .packageName = QString(),
                          .version = QStringLiteral("0.0.0"),
                          .buildNumber = QStringLiteral("0"),
                          .buildSignature = QString()};
}

const models::Config &GlobalState::config() const
{
    return requireSet(configValue, "config");
}

void GlobalState::setConfig(models::Config value)
{
    configValue = std::move(value);
}

const models::AppState &GlobalState::appState() const
{
    return requireSet(appStateValue, "appState");
}

void GlobalState::setAppState(models::AppState value)
{
    appStateValue = std::move(value);
}

const AppPackageInfo &GlobalState::packageInfo() const
{
    return requireSet(packageInfoValue, "packageInfo");
}

void GlobalState::setPackageInfo(AppPackageInfo value)
{
    packageInfoValue = std::move(value);
    // Only the shared instance may install the source, because the lambda reads from globalState()
    // and not from this object.
    if (this == &globalState()) {
        // Logging sits below the state holder, so it learns of the package through a hook rather than a call.
        setDefaultPackageInfoSource([] { return globalState().packageInfoValue; });
    }
}

void GlobalState::setAppController(AppControllerInterface *value)
{
    // A null controller also sets controllerReady: the flag tells that the setter ran.
    controller = value;
    controllerReady = true;
}

void GlobalState::setUaOverride(std::optional<QString> value)
{
    // An empty override counts as none, so that ua falls back to the next source.
    if (value && value->isEmpty()) {
        value.reset();
    }
    uaOverrideValue = std::move(value);
}

// Keeps tab and printable ASCII, 0x20 to 0x7E, and drops the rest, so a line break cannot split a
// header: a, CR, LF, b becomes ab. A character outside the basic plane is two surrogate units, and
// both are dropped.
QString keepHeaderSafeCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\t' || (unit >= 0x20 && unit <= 0x7E)) {
            kept.append(c);
        }
    }
    return kept;
}

QString GlobalState::ua() const
{
    // Also usable before initApp (an early HTTP client): what is not loaded yet is skipped.
    QString raw;
    // The first source that is set wins, even if filtering leaves nothing of it: a globalUa of
    // only accented letters ends as Vesk, not as the package's own text.
    if (uaOverrideValue) {
        raw = *uaOverrideValue;
    } else if (configValue && configValue->patchClashConfig.globalUa) {
        raw = *configValue->patchClashConfig.globalUa;
    } else if (packageInfoValue) {
        raw = packageInfoValue->ua();
    }
    const QString kept = keepHeaderSafeCharacters(raw);
    return kept.isEmpty() ? QStringLiteral("Vesk") : kept;
}

Task<void> GlobalState::initApp(int osVersion)
{
    isPre = false;
    // The defaults come before the first suspension, so code that runs during the waits below can
    // already read all three values.
    setAppState(bootstrap.createInitialAppState(osVersion));
    setPackageInfo(bootstrap.fallbackPackageInfo());
    setConfig(bootstrap.fallbackConfig());
    try {
        co_await AppThemeState::instance().initDynamicColor();
    } catch (...) {
        // The palette is a nicety; the client starts without it.
    }
    co_await init();
}

Task<void> GlobalState::init()
{
    // The exception is kept rather than handled in place, since co_await is not allowed inside a
    // catch block and the texts still have to be loaded.
    std::exception_ptr failure;
    try {
        if (bootstrap.readPackageInfo) {
            setPackageInfo(co_await bootstrap.readPackageInfo());
        }
        // Needs the version read just above, or the one set earlier when no reader is installed. A
        // throw here skips the configuration load, and the configuration set before stays.
        if (!isService && bootstrap.recordVersionAndDetectUpgrade) {
            co_await bootstrap.recordVersionAndDetectUpgrade(packageInfo().version);
        }
        if (bootstrap.loadConfig) {
            setConfig(co_await bootstrap.loadConfig(isService));
        }
    } catch (...) {
        // What was set first stays. The screens read their texts from the catalogs whatever failed here: without
        // them the first binding that asks throws inside the UI engine, which leaves a blank window and an engine
        // that crashes as it is torn down.
        failure = std::current_exception();
    }
    if (bootstrap.loadLocalizations) {
        co_await bootstrap.loadLocalizations(config());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void GlobalState::setStartTime(std::optional<QDateTime> time)
{
    // Without a lifecycle the time is dropped quietly, whereas handleStart and handleStop throw.
    if (lifecycle) {
        lifecycle->setStartTime(std::move(time));
    }
}

bool GlobalState::isStart() const
{
    return lifecycle && lifecycle->isStart();
}

Task<void> GlobalState::handleStart(std::optional<QList<UpdateTask>> updateTasks)
{
    if (!lifecycle) {
        throw std::logic_error("GlobalState: no connection lifecycle installed");
    }
    co_await lifecycle->handleStart(std::move(updateTasks));
}

Task<void> GlobalState::handleStop()
{
    if (!lifecycle) {
        throw std::logic_error("GlobalState: no connection lifecycle installed");
    }
    co_await lifecycle->handleStop();
}

Task<models::SetupParams> GlobalState::getSetupParams(models::ClashConfig clashConfig)
{
    if (!pipeline) {
        throw std::logic_error("GlobalState: no setup pipeline installed");
    }
    // The configuration is copied: it may be replaced while the pipeline works.
    const models::Config current = config();
    co_return co_await pipeline->getSetupParams(current, clashConfig);
}

models::CoreState GlobalState::getCoreState() const
{
    if (!pipeline) {
        throw std::logic_error("GlobalState: no setup pipeline installed");
    }
    // No copy is needed here: the call returns its value without suspending.
    return pipeline->getCoreState(config());
}

void GlobalState::setDialogs(std::shared_ptr<DialogInterface> value)
{
    notices::install(std::move(value));
}

Task<std::optional<bool>> GlobalState::showMessage(QString message, std::optional<QString> title,
                                                   std::optional<QString> confirmText, bool cancelable)
{
    return notices::showMessage(std::move(message), std::move(title), std::move(confirmText), cancelable);
}

void GlobalState::showNotifier(const QString &text)
{
    notices::showNotifier(text);
}

Task<std::optional<QVariant>> GlobalState::showCommonDialog(QUrl dialog, QVariantMap properties, bool dismissible)
{
    return notices::showCommonDialog(std::move(dialog), std::move(properties), dismissible);
}

const CommonTheme &GlobalState::theme() const
{
    return AppThemeState::instance().theme();
}

void GlobalState::setTheme(std::shared_ptr<const CommonTheme> value)
{
    AppThemeState::instance().setTheme(std::move(value));
}

Measure &GlobalState::measure() const
{
    return AppThemeState::instance().measure();
}

void GlobalState::setMeasure(std::shared_ptr<Measure> value)
{
    AppThemeState::instance().setMeasure(std::move(value));
}

GlobalState &globalState()
{
    // Built on the first call, and the language makes that initialisation happen once even with
    // several threads.
    static GlobalState state;
    return state;
}

} // namespace vesk
