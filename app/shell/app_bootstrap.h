#pragma once

#include "l10n/locale_name.h"
#include "log/app_package_info.h"
#include "models/app_state.h"
#include "models/config.h"
#include "runtime/task.h"
#include "state/global_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class Preferences;

// The client's first state: initial application state, placeholder package, default configuration, the version
// record with its upgrade flag, the stored configuration with its legacy move and one-shot migrations, and the
// catalog of the configured locale.
class AppBootstrap {
public:
    static constexpr auto lastRunVersionKey = "vesk_last_run_version";
    static constexpr auto pendingUpgradeReimportKey = "vesk_pending_upgrade_reimport";
    static constexpr auto findProcessMigratedKey = "migrated_find_process_strict_v1";
    static constexpr auto ipv6MigratedKey = "migrated_ipv6_default_off_v1";

    // preferences: none uses the process's instance at the time of each call.
    explicit AppBootstrap(Preferences *preferences = nullptr);

    static models::AppState createInitialAppState(int osVersion);
    static AppPackageInfo fallbackPackageInfo();
    static models::Config fallbackConfig();

    // Never throws.
    Task<void> recordVersionAndDetectUpgrade(QString version);
    static bool isUpgrade(const std::optional<QString> &lastVersion, const QString &currentVersion);
    Task<models::Config> loadConfig(bool isService);
    Task<models::Config> migrateOldData(models::Config config);
    static Locale resolveDefaultLocale(const models::Config &config);
    static void loadLocalizations(const models::Config &config);

    // The hooks GlobalState runs at start-up; the package is read from the application object.
    StateBootstrap stateHooks();

private:
    Preferences &prefs() const;
    Task<models::Config> migrateFindProcessMode(models::Config config);
    Task<models::Config> migrateIpv6Off(models::Config config);
    // A one-shot migration: done once its change is saved (or nothing needed changing), then never again.
    Task<models::Config> migrateOnce(models::Config config, const char *flagKey,
                                     std::function<bool(const models::Config &)> needsChange,
                                     std::function<void(models::Config &)> change);

    Preferences *preferences;
};

} // namespace vesk
