/*
 * Backs the tools page: it lists the rows of its sections, reads and writes the settings behind
 * them, and runs the maintenance actions. Getters read the provider container afresh on each call;
 * setters copy a provider's value, change one field and put the copy back. The constructor's
 * subscriptions turn provider changes into one changed signal. Dialog choices arrive as variants,
 * and a missing or unknown one leaves the state as it is. Longer actions are coroutines handed to
 * launch, and they reach the core, the log export and the loopback tool through hooks.
 */
#include "ui/views/settings/tools_model.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "core/mihomo_core.h"
#include "desktop/app_log_export.h"
#include "platform/file_opener.h"
#include "runtime/enum_table.h"
#include "runtime/launch.h"
#include "state/config_providers.h"
#include "state/dev_mode.h"
#include "state/global_state.h"
#include "state/notices.h"
#include "state/tray_state.h"
#include "ui/views/page_registry.h"
#include "ui/widgets/scaffold.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QVariantMap>

#include <stdexcept>

namespace vesk {

namespace {

// Dialog results arrive from QML as a variant: undefined or null when nothing was chosen.
std::optional<QString> toolTextOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    // A number becomes its digits here, so changeLocale uses this only to tell a choice from a
    // dismissal and converts the variant itself.
    return value.toString();
}

// The position in this list is the value the locale dialog trades in, so options, texts,
// localeIndex and changeLocale all depend on one order. The blank entry must stay first: index 0
// means no stored locale.
const QStringList kLocales{QString(), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                           QStringLiteral("zh_CN")};

QString localeText(const QString &key)
{
    AppLocalizations texts;
    return key.isEmpty() ? texts.defaultText() : texts.lookupFromScript(key);
}

// The change works on a copy of the current settings, so the fields it leaves alone keep their
// values.
void updateAppSetting(ProviderContainer &c, const std::function<void(models::AppSettingProps &)> &change)
{
    c.read(appSettingProvider.notifier()).updateState([&](const models::AppSettingProps &props) {
        models::AppSettingProps next = props;
        change(next);
        return next;
    });
}

} // namespace

ToolsModel::Hooks ToolsModel::defaultHooks()
{
    Hooks hooks;
    hooks.flushDnsCache = [] { return MihomoCore::instance().flushDnsCache(); };
    hooks.flushFakeIp = [] { return MihomoCore::instance().flushFakeIp(); };
    hooks.updateGeoDatabases = [] { return MihomoCore::instance().updateGeoDatabases(); };
    hooks.exportLogs = []() -> Task<bool> {
        // The hooks are made without a model, so the log sources come from the root container even
        // when the model was given another one.
        auto exporting = vesk::exportLogs(appLogExportSources(ProviderContainer::root()));
        co_return co_await exporting;
    };
    hooks.loopbackToolPath = []() -> std::optional<QString> {
#ifdef Q_OS_WIN
        // The tool is looked for beside the executable, with symbolic links resolved:
        // C:/Apps/client/app.exe gives C:/Apps/client/EnableLoopback.exe. Whether it exists is
        // checked later, in startLoopbackTool.
        return QDir(QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath())
            .filePath(QStringLiteral("EnableLoopback.exe"));
#else
        // The loopback exemption exists only for Windows store apps; elsewhere there is no tool to start.
        return std::nullopt;
#endif
    };
    hooks.fileExists = [](const QString &path) { return QFileInfo(path).isFile(); };
    // The shell's "open" verb on the tool, through the platform layer like every other program the client starts.
    hooks.launchTool = [](const QString &path) { return !platform::FileOpener::instance().openDetached(path); };
    return hooks;
}

ToolsModel::ToolsModel(QObject *parent) : ToolsModel(nullptr, defaultHooks(), parent) {}

ToolsModel::ToolsModel(ProviderContainer *state, Hooks given, QObject *parent)
    : QObject(parent), container(state), hooks(std::move(given))
{
    // Needs a container already: without a given one this asks for the root, which throws
    // logic_error while there is no state.
    ProviderContainer &c = providers();
    subscriptions.push_back(c.listen(appSettingProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(devModeProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(currentProfileIdProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(themeSettingProvider, [this] { emit changed(); }));
    subscriptions.push_back(c.listen(moreToolsSelectorStateProvider, [this] { emit changed(); }));
    // Listens to the log level alone, as it is the one field of this configuration that the model
    // shows.
    subscriptions.push_back(
        c.listen(patchClashConfigProvider.select([](const models::ClashConfig &config) { return config.logLevel; }),
                 [this] { emit changed(); }));
}

ProviderContainer &ToolsModel::providers() const
{
    // The root is looked up on every call and not kept, so a model made without a container holds
    // no reference to it.
    return container ? *container : ProviderContainer::root();
}

bool ToolsModel::devMode() const
{
    return providers().read(devModeProvider);
}

QStringList ToolsModel::generalEntries() const
{
    QStringList out{QStringLiteral("themeMode"), QStringLiteral("locale"), QStringLiteral("autoLaunch")};
    // The silent launch row depends on auto launch: four rows while it is off, five while it is
    // on, with the extra one just before autoRun.
    if (autoLaunch()) {
        out << QStringLiteral("silentLaunch");
    }
    out << QStringLiteral("autoRun");
    return out;
}

QStringList ToolsModel::networkEntries() const
{
    return {QStringLiteral("config"), QStringLiteral("proxyChain"), QStringLiteral("appRouting"),
            QStringLiteral("customRules"), QStringLiteral("loopback")};
}

QStringList ToolsModel::diagnosticsEntries() const
{
    QStringList out{QStringLiteral("dashboard"),   QStringLiteral("connections"), QStringLiteral("dnsQuery"),
                    QStringLiteral("unlockCheck"), QStringLiteral("flushFakeIp"), QStringLiteral("geoUpdate")};
    // Developer mode adds four rows at the end, so the list has six entries without it and ten
    // with it.
    if (devMode()) {
        out << QStringLiteral("logCapture") << QStringLiteral("logLevel") << QStringLiteral("exportLogs")
            << QStringLiteral("devModeOff");
    }
    return out;
}

QStringList ToolsModel::aboutEntries() const
{
    QStringList out;
    // Both conditions are needed: a capture flag still set after developer mode ends does not
    // bring the logs row back.
    if (devMode() && logCapture()) {
        out << QStringLiteral("logs");
    }
    out << QStringLiteral("about");
    return out;
}

QVariantList ToolsModel::moreItems() const
{
    QVariantList out;
    AppLocalizations texts;
    for (const models::NavigationItem &item : providers().read(moreToolsSelectorStateProvider).navigationItems) {
        // The label's JSON name doubles as the translation key for the title.
        out << QVariantMap{{QStringLiteral("icon"), item.icon},
                           {QStringLiteral("title"), texts.lookupFromScript(models::toJsonName(item.label))},
                           {QStringLiteral("view"), item.view}};
    }
    return out;
}

// Gives a null string for entries that open no routed page, such as flushFakeIp or config; pageFor
// turns that into an empty URL.
QString ToolsModel::routeFor(const QString &entry)
{
    static const QHash<QString, QString> routes{
        {QStringLiteral("proxyChain"), QStringLiteral("/proxy-chain")},
        {QStringLiteral("appRouting"), QStringLiteral("/app-routing")},
        {QStringLiteral("dashboard"), QStringLiteral("/dashboard")},
        {QStringLiteral("connections"), QStringLiteral("/connections")},
        {QStringLiteral("dnsQuery"), QStringLiteral("/dns-query")},
        {QStringLiteral("unlockCheck"), QStringLiteral("/unlock-check")},
        {QStringLiteral("logs"), QStringLiteral("/logs")},
        {QStringLiteral("about"), QStringLiteral("/about")},
    };
    return routes.value(entry);
}

QUrl ToolsModel::pageFor(const QString &entry) const
{
    // The "/logs" route is the shell's section with a frame of its own; the tools frame the bare view themselves.
    if (entry == u"logs") {
        return PageRegistry::instance().componentFor(models::PageLabel::logs);
    }
    // For example, dnsQuery maps to /dns-query and the registry is asked for that route, while
    // geoUpdate has no route and yields an empty URL.
    const QString route = routeFor(entry);
    return route.isEmpty() ? QUrl() : PageRegistry::instance().componentForRoute(route);
}

QString ToolsModel::currentProfileId() const
{
    // No current profile is reported as an empty string, since the caller gets a plain QString.
    return providers().read(currentProfileIdProvider).value_or(QString());
}

QString ToolsModel::aboutSubtitle() const
{
    QString version;
    try {
        version = globalState().packageInfo().version;
    } catch (const std::logic_error &) {
        // A logic_error from the global state or its package info is not passed on; the row then
        // shows the default package's version.
        version = StateBootstrap::defaultPackageInfo().version;
    }
    return QStringLiteral("Talmir v") + version;
}

QString ToolsModel::themeMode() const
{
    const models::ThemeMode stored = providers().read(themeSettingProvider).themeMode;
    // Any stored mode other than light is reported as dark, so the result is one of the two values
    // in themeModeOptions.
    return models::toJsonName(stored == models::ThemeMode::light ? models::ThemeMode::light : models::ThemeMode::dark);
}

QString ToolsModel::themeModeText() const
{
    AppLocalizations texts;
    return themeMode() == QStringLiteral("light") ? texts.light() : texts.dark();
}

QStringList ToolsModel::themeModeOptions()
{
    return {QStringLiteral("light"), QStringLiteral("dark")};
}

// Must keep the order of themeModeOptions, because a text belongs to the option at the same
// position.
QStringList ToolsModel::themeModeTexts()
{
    AppLocalizations texts;
    return {texts.light(), texts.dark()};
}

void ToolsModel::changeThemeMode(const QVariant &value)
{
    const std::optional<QString> text = toolTextOf(value);
    const auto mode = text ? models::fromJsonName<models::ThemeMode>(*text) : std::nullopt;
    // Covers both a dismissed dialog and a name the enum table does not know.
    if (!mode) {
        return;
    }
    providers().read(themeSettingProvider.notifier()).updateState([&](const models::ThemeProps &props) {
        models::ThemeProps next = props;
        next.themeMode = *mode;
        return next;
    });
}

QVariantList ToolsModel::localeOptions()
{
    // Offers positions in kLocales, 0 to 4, instead of locale names, so the default has a value of
    // its own and is not mistaken for a dismissal.
    QVariantList out;
    for (int i = 0; i < kLocales.size(); ++i) {
        out << i;
    }
    return out;
}

QStringList ToolsModel::localeTexts()
{
    QStringList out;
    for (const QString &key : kLocales) {
        out << localeText(key);
    }
    return out;
}

int ToolsModel::localeIndex() const
{
    // Stored and listed locales are compared after parsing, not as text, so two spellings that
    // parse to the same locale match.
    const std::optional<Locale> stored = utils::getLocaleForString(providers().read(appSettingProvider).locale);
    if (!stored) {
        return 0;
    }
    // Starts at 1 because entry 0 is the default, which is also the answer for a stored locale
    // that the list does not contain.
    for (int i = 1; i < kLocales.size(); ++i) {
        if (utils::getLocaleForString(kLocales[i]) == stored) {
            return i;
        }
    }
    return 0;
}

QString ToolsModel::localeSubtitle() const
{
    // Uses the stored text itself as the translation key, without going through the list position.
    const std::optional<QString> stored = providers().read(appSettingProvider).locale;
    if (!stored) {
        return AppLocalizations().defaultText();
    }
    return AppLocalizations().lookupFromScript(*stored);
}

void ToolsModel::changeLocale(const QVariant &value)
{
    if (!toolTextOf(value)) {
        return;
    }
    bool ok = false;
    const int index = value.toInt(&ok);
    // Text that is no number, a position outside the list and the entry already in effect all end
    // here without a write.
    if (!ok || index < 0 || index >= kLocales.size() || index == localeIndex()) {
        return;
    }
    const QString chosen = kLocales[index];
    updateAppSetting(providers(), [&](models::AppSettingProps &p) {
        // The default is stored as no value, not as an empty string: index 0 clears the locale,
        // index 4 stores zh_CN.
        p.locale = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    });
}

bool ToolsModel::autoLaunch() const
{
    return providers().read(appSettingProvider).autoLaunch;
}

void ToolsModel::setAutoLaunch(bool value)
{
    // Silent launch is left as stored when this is switched off; only its row disappears from
    // generalEntries.
    updateAppSetting(providers(), [&](models::AppSettingProps &p) { p.autoLaunch = value; });
}

bool ToolsModel::silentLaunch() const
{
    return providers().read(appSettingProvider).silentLaunch;
}

void ToolsModel::setSilentLaunch(bool value)
{
    updateAppSetting(providers(), [&](models::AppSettingProps &p) { p.silentLaunch = value; });
}

bool ToolsModel::autoRun() const
{
    return providers().read(appSettingProvider).autoRun;
}

void ToolsModel::setAutoRun(bool value)
{
    updateAppSetting(providers(), [&](models::AppSettingProps &p) { p.autoRun = value; });
}

bool ToolsModel::logCapture() const
{
    return providers().read(appSettingProvider).logCapture;
}

void ToolsModel::setLogCapture(bool value)
{
    updateAppSetting(providers(), [&](models::AppSettingProps &p) { p.logCapture = value; });
}

QString ToolsModel::logLevel() const
{
    return models::toJsonName(providers().read(patchClashConfigProvider).logLevel);
}

QStringList ToolsModel::logLevelOptions()
{
    QStringList out;
    // Options follow the enum table and use the same JSON names that changeLogLevel parses back,
    // so a level added to the table is offered without a change here.
    for (models::LogLevel level : models::enumValues<models::LogLevel>()) {
        out << models::toJsonName(level);
    }
    return out;
}

void ToolsModel::changeLogLevel(const QVariant &value)
{
    const std::optional<QString> text = toolTextOf(value);
    const auto level = text ? models::fromJsonName<models::LogLevel>(*text) : std::nullopt;
    if (!level) {
        return;
    }
    // Only the level differs in the copy; the rest of the configuration goes back as it was.
    providers().read(patchClashConfigProvider.notifier()).updateState([&](const models::ClashConfig &config) {
        models::ClashConfig next = config;
        next.logLevel = *level;
        return next;
    });
}

void ToolsModel::customRulesUnavailable()
{
    notices::showNotifier(AppLocalizations().importSubscriptionFirst());
}

void ToolsModel::startLoopbackTool()
{
    AppLocalizations texts;
    // An unset hook is treated like a missing tool, so the user gets the not-found message instead
    // of an exception. Platforms without the tool take the same path, as their hook returns no
    // path.
    const std::optional<QString> path = hooks.loopbackToolPath ? hooks.loopbackToolPath() : std::nullopt;
    if (!path || !hooks.fileExists || !hooks.fileExists(*path)) {
        launch(QStringLiteral("tools.loopback"),
               notices::showMessage(texts.enableLoopbackNotFound(), texts.loopback()));
        return;
    }
    // Reached only when the file exists, hence the different message: here the start itself
    // failed. The default hook negates what openDetached returns, so true means started.
    if (!hooks.launchTool || !hooks.launchTool(*path)) {
        launch(QStringLiteral("tools.loopback"),
               notices::showMessage(texts.launchFailedCheckPermissions(), texts.loopback()));
    }
}

void ToolsModel::flush()
{
    // The coroutine is handed over under a label and not awaited, so the method has no result to
    // give; the outcome reaches the user as a notice from runFlush.
    launch(QStringLiteral("tools.flush"), runFlush());
}

void ToolsModel::updateGeo()
{
    launch(QStringLiteral("tools.geo"), runUpdateGeo());
}

void ToolsModel::exportLogs(QQuickItem *host)
{
    launch(QStringLiteral("tools.exportLogs"), runExportLogs(host));
}

void ToolsModel::disableDevMode()
{
    launch(QStringLiteral("tools.devModeOff"), runDisableDevMode());
}

Task<void> ToolsModel::runFlush()
{
    // Unlike the loopback hooks, this one is called without a check, so it must be set; an empty
    // std::function throws.
    auto dns = hooks.flushDnsCache();
    const bool dnsFlushed = co_await dns;
    // The fake-IP flush runs whatever the first answered.
    auto fakeIp = hooks.flushFakeIp();
    const bool fakeIpFlushed = co_await fakeIp;
    AppLocalizations texts;
    // Success is reported only when both flushes worked: a flushed DNS cache with a failed fake-IP
    // flush still shows the failure text.
    notices::showNotifier(dnsFlushed && fakeIpFlushed ? texts.fakeIpFlushed() : texts.flushFailedCoreNotRunning());
}

Task<void> ToolsModel::runUpdateGeo()
{
    AppLocalizations texts;
    notices::showNotifier(texts.updatingGeoDatabase());
    auto updating = hooks.updateGeoDatabases();
    // The hook answers with an error text, so no value means success. The core-not-running text is
    // singled out for a message of its own, and any other is shown inside the general failure
    // message.
    const std::optional<QString> error = co_await updating;
    if (!error) {
        notices::showNotifier(texts.geoDatabaseUpdated());
    } else if (*error == QLatin1String(coreNotRunning)) {
        notices::showNotifier(texts.updateFailedCoreNotRunning());
    } else {
        notices::showNotifier(texts.geoUpdateFailed(*error));
    }
}

Task<void> ToolsModel::runExportLogs(QPointer<QQuickItem> host)
{
    AppLocalizations texts;
    // The QPointer turns null if the item is destroyed before this runs. With no host, or no
    // scaffold around it, the export goes on below with plain notices.
    if (CommonScaffoldState *scaffold = host ? CommonScaffoldState::of(host) : nullptr) {
        // The scaffold's loading bar runs while it exports, and its error dialog reports a failure.
        auto running = scaffold->loadingRun<bool>(hooks.exportLogs, texts.exportLogs());
        const std::optional<bool> result = co_await running;
        // An empty result and a false one both skip the success message.
        if (result && *result) {
            launch(QStringLiteral("tools.exportLogs"), notices::showMessage(texts.exportSuccess(), texts.tip()));
        }
        co_return;
    }
    notices::showNotifier(texts.exportingLogs());
    bool saved = false;
    std::exception_ptr failure;
    try {
        auto exporting = hooks.exportLogs();
        saved = co_await exporting;
    } catch (...) {
        // Kept so that the failure is reported once the handler is left, with the exception's
        // description added to the notice.
        failure = std::current_exception();
    }
    if (failure) {
        notices::showNotifier(texts.exportFailed() + QStringLiteral(": ") + describeError(failure));
        co_return;
    }
    // When nothing was saved and nothing was thrown, the export ends without a further message.
    if (saved) {
        launch(QStringLiteral("tools.exportLogs"), notices::showMessage(texts.exportSuccess(), texts.tip()));
    }
}

Task<void> ToolsModel::runDisableDevMode()
{
    auto disabling = providers().read(devModeProvider.notifier()).disable();
    // Capture is cleared and the notice shown only after the mode is off; if disabling throws,
    // neither happens.
    co_await disabling;
    // Clearing the flag also means that the logs row stays hidden when developer mode is turned on
    // again, until capture is switched on.
    updateAppSetting(providers(), [](models::AppSettingProps &p) { p.logCapture = false; });
    notices::showNotifier(AppLocalizations().devModeDisabled());
}

} // namespace vesk
