/*
 * Supplies the callbacks and first values that global state starts from. stateHooks() bundles
 * them; two of the hooks call back into this object, so it has to outlive whoever holds them.
 * Loading the configuration is a chain in which each step takes the previous step's result: stored
 * or default, then legacy core settings, then two one-shot migrations. Flags and the last version
 * live in the same preferences store as the configuration, which is how a step knows on a later
 * start that it is done.
 */
#include "shell/app_bootstrap.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "log/common_print.h"
#include "runtime/launch.h"
#include "state/preferences.h"

#include <QCoreApplication>

namespace vesk {

AppBootstrap::AppBootstrap(Preferences *preferences) : preferences(preferences) {}

Preferences &AppBootstrap::prefs() const
{
    return preferences ? *preferences : Preferences::instance();
}

models::AppState AppBootstrap::createInitialAppState(int osVersion)
{
    return StateBootstrap::defaultInitialAppState(osVersion);
}

AppPackageInfo AppBootstrap::fallbackPackageInfo()
{
    return StateBootstrap::defaultPackageInfo();
}

models::Config AppBootstrap::fallbackConfig()
{
    return models::Config{};
}

// A difference in either direction counts: "1.0.0" stored with "0.9.0" running gives true as well.
// A first run has no stored version and gives false, and a current version that is empty or
// "0.0.0" is not compared.
bool AppBootstrap::isUpgrade(const std::optional<QString> &lastVersion, const QString &currentVersion)
{
    if (currentVersion.isEmpty() || currentVersion == QStringLiteral("0.0.0")) {
        return false;
    }
    return lastVersion && !lastVersion->isEmpty() && *lastVersion != currentVersion;
}

Task<void> AppBootstrap::recordVersionAndDetectUpgrade(QString version)
{
    // Leaves the stored version alone, so the next start with a usable version still compares
    // against the last real one.
    if (version.isEmpty() || version == QStringLiteral("0.0.0")) {
        co_return;
    }
    try {
        Preferences &store = prefs();
        const std::optional<QString> last = co_await store.getStringValue(QString::fromLatin1(lastRunVersionKey));
        if (isUpgrade(last, version)) {
            // The flag goes in before the new version does. If the run ends between the two, the
            // next start still sees the old version and sets the flag again; the other way round
            // the upgrade would be lost.
            co_await store.setFlag(QString::fromLatin1(pendingUpgradeReimportKey), true);
        }
        co_await store.setStringValue(QString::fromLatin1(lastRunVersionKey), version);
    } catch (...) {
        // The record is a hint for a later re-import; a start never fails on it.
    }
}

Task<models::Config> AppBootstrap::loadConfig(bool isService)
{
    std::optional<models::Config> stored = co_await prefs().getConfig();
    models::Config config = stored ? std::move(*stored) : fallbackConfig();
    // Has to come before the one-shot migrations: it replaces patchClashConfig as a whole, and
    // would overwrite what they had changed in it.
    config = co_await migrateOldData(std::move(config));
    if (!isService) {
        config = co_await migrateFindProcessMode(std::move(config));
        config = co_await migrateIpv6Off(std::move(config));
    }
    co_return config;
}

Task<models::Config> AppBootstrap::migrateOldData(models::Config config)
{
    Preferences &store = prefs();
    const std::optional<models::ClashConfig> legacy = co_await store.getClashConfig();
    if (!legacy) {
        co_return config;
    }
    models::Config next = config;
    next.patchClashConfig = *legacy;
    // Neither job is awaited: the caller goes on with the migrated configuration in memory while
    // they run.
    launch(QStringLiteral("clear legacy core settings"), store.clearClashConfig());
    launch(QStringLiteral("save migrated configuration"),
           [&store, next]() -> Task<void> { co_await store.saveConfig(next); });
    co_return next;
}

// Changes a copy, so every path that does not finish can still return the configuration as it came
// in.
Task<models::Config> AppBootstrap::migrateOnce(models::Config config, const char *flagKey,
                                               std::function<bool(const models::Config &)> needsChange,
                                               std::function<void(models::Config &)> change)
{
    try {
        Preferences &store = prefs();
        const QString flag = QString::fromLatin1(flagKey);
        if (co_await store.getFlag(flag)) {
            co_return config;
        }
        // The flag is set even when nothing needs changing. Otherwise a user who turns IPv6 on
        // later would find it off again after the next start.
        if (!needsChange(config)) {
            co_await store.setFlag(flag, true);
            co_return config;
        }
        models::Config next = config;
        change(next);
        if (!co_await store.saveConfig(next)) {
            co_return config;
        }
        // Only after the save: if the run ends in between, the next start finds the value already
        // changed and merely sets the flag.
        co_await store.setFlag(flag, true);
        co_return next;
    } catch (...) {
        // Tried again at the next start.
    }
    co_return config;
}

Task<models::Config> AppBootstrap::migrateFindProcessMode(models::Config config)
{
    co_return co_await migrateOnce(
        std::move(config), findProcessMigratedKey,
        [](const models::Config &c) { return c.patchClashConfig.findProcessMode == models::FindProcessMode::off; },
        [](models::Config &c) { c.patchClashConfig.findProcessMode = models::FindProcessMode::strict; });
}

Task<models::Config> AppBootstrap::migrateIpv6Off(models::Config config)
{
    co_return co_await migrateOnce(
        std::move(config), ipv6MigratedKey, [](const models::Config &c) { return c.patchClashConfig.ipv6; },
        [](models::Config &c) { c.patchClashConfig.ipv6 = false; });
}

Locale AppBootstrap::resolveDefaultLocale(const models::Config &config)
{
    // A setting without a language ("" or "_CN") reads as no locale, as the screens' scope reads it; loading it
    // would show English until the scope loads Chinese.
    if (auto locale = utils::getLocaleForString(config.appSetting.locale); locale && !locale->languageCode.isEmpty()) {
        return *locale;
    }
    if (auto fallback = utils::getLocaleForString(QStringLiteral("zh_CN"))) {
        return *fallback;
    }
    // Reached only when the lookup gives nothing for "zh_CN", so the caller gets a locale with a
    // language in every case.
    return Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")};
}

void AppBootstrap::loadLocalizations(const models::Config &config)
{
    AppLocalizations::load(resolveDefaultLocale(config));
}

StateBootstrap AppBootstrap::stateHooks()
{
    StateBootstrap hooks;
    hooks.createInitialAppState = &AppBootstrap::createInitialAppState;
    hooks.fallbackPackageInfo = &AppBootstrap::fallbackPackageInfo;
    hooks.fallbackConfig = &AppBootstrap::fallbackConfig;
    // Starts from the fallback and replaces only the name and version, each only if the
    // application object has one that is not empty.
    hooks.readPackageInfo = []() -> Task<AppPackageInfo> {
        AppPackageInfo info = fallbackPackageInfo();
        if (QCoreApplication::instance()) {
            const QString version = QCoreApplication::applicationVersion();
            if (!version.isEmpty()) {
                info.version = version;
            }
            if (!QCoreApplication::applicationName().isEmpty()) {
                info.appName = QCoreApplication::applicationName();
            }
        }
        co_return info;
    };
    // Not a coroutine itself: it returns the member's task, which depends on this object and not
    // on the lambda's own captures.
    hooks.recordVersionAndDetectUpgrade = [this](QString version) { return recordVersionAndDetectUpgrade(version); };
    hooks.loadConfig = [this](bool isService) { return loadConfig(isService); };
    hooks.loadLocalizations = [](models::Config config) -> Task<void> {
        loadLocalizations(config);
        co_return;
    };
    return hooks;
}

} // namespace vesk
