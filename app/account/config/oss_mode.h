#pragma once

#include "account/config/config_settings.h"
#include "runtime/serial_chain.h"
#include "runtime/task.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vesk {
class PreferencesStore;
namespace platform {
class SecureStore;
}
} // namespace vesk

namespace vesk::account {

class RoutingBackend;

// The keys of the source mode. The account storage owns the preferences at large; these three are the source
// mode's own, read and written only here.
class OssModeStore {
public:
    static constexpr auto modeKey = "vuzuzi_oss_mode";
    static constexpr auto pendingSyncKey = "vuzuzi_pending_oss_sync";
    static constexpr auto dualToggleKey = "vuzuzi_dual_toggle_cache";

    struct PendingSync {
        QString email;
        qint64 mode = 0;
        bool operator==(const PendingSync &) const = default;
    };

    // Not owned; none uses the process's preferences and secure store at the time of each call.
    explicit OssModeStore(PreferencesStore *preferences = nullptr, platform::SecureStore *secure = nullptr);

    // 0 when absent or unreadable.
    int getOssMode() const;
    // Only 0 and 1 are written.
    bool setOssMode(int mode);
    void clearOssMode();
    // The pending registration keeps the e-mail address, so it lives in the secure store; a copy that an earlier
    // version left in the preferences is moved there when it is read.
    std::optional<PendingSync> getPendingOssSync();
    void setPendingOssSync(const QString &email, qint64 mode);
    void clearPendingOssSync();
    std::optional<bool> getCachedDualToggle() const;
    void setCachedDualToggle(bool on);

    // The pending record as stored: none when it is not {"e": non-empty text, "v": 0 or 1}.
    static std::optional<PendingSync> parsePending(const QString &text);

private:
    PreferencesStore *prefs() const;
    platform::SecureStore &secure() const;

    PreferencesStore *preferencesOverride;
    platform::SecureStore *secureOverride;
    // When the secure store cannot be written the registration is kept for this run only, never in the clear.
    std::optional<PendingSync> unsaved;
};

enum class OssModeReason { userRecord, pendingSync, noRecordDefault, cachedFallback, defaultFallback };
QString toString(OssModeReason reason);

struct OssModeDecision {
    qint64 mode = 0;
    OssModeReason reason = OssModeReason::defaultFallback;
    bool operator==(const OssModeDecision &) const = default;
};

// What a switch rebuilds beyond the configuration, owned by other parts of the account area: the selected panel
// domain, the reachable-domain list of the account initialisation, the subscription URL pool and the panel SDK.
struct OssModeHooks {
    std::function<void(QString domain)> setDomain;
    std::function<void()> resetReachableDomains;
    std::function<Task<void>()> clearUrlPool;
    // Disposes the SDK, invalidates its provider and waits for the new SDK.
    std::function<Task<void>()> rebuildSdk;
    // The configuration file's settings; ConfigFileLoader::loadFromFile unless set.
    std::function<ConfigSettings()> loadSettings;
    // The built-in alternate sources and their key; the build's unless set.
    std::function<QStringList()> alternateSources;
    std::function<QString()> alternateKey;
};

// Which set of remote-configuration sources the client uses: 0 the file's sources with the default key, 1 the
// built-in alternate sources with their key. Decides a user's mode through the routing backend, switches the whole
// account platform between the modes (with a rollback when a step fails) and registers new users.
class OssModeManager {
public:
    OssModeManager(std::shared_ptr<RoutingBackend> backend, std::shared_ptr<OssModeStore> store,
                   OssModeHooks hooks = {});

    static int currentMode() { return mode; }
    static void setCurrentMode(int value) { mode = value; }

    // The settings of the stored mode, after applying that mode's side effects. Never fails.
    static Task<ConfigSettings> applyPersistedModeAtStartup(ConfigSettings settings, PreferencesStore *preferences,
                                                            OssModeHooks hooks = {});
    // Mode 1: the alternate key decrypts subscriptions and the user agent is "vesk"; any other mode restores the
    // default key and removes the override.
    static void activateModeSideEffects(int mode, const OssModeHooks &hooks = {});
    // Throws the state error "内置 OSS 地址全部解混淆失败，constant 未配置" for mode 1 without alternate sources.
    static ConfigSettings buildSettings(const ConfigSettings &settings, int mode, const OssModeHooks &hooks = {});

    // One switch at a time; a later call waits for the one running and then compares with what it left.
    Task<void> switchTo(int target);
    Task<OssModeDecision> resolveModeForEmail(QString email);
    Task<std::optional<qint64>> resolveModeForRegistration(QString email);
    Task<void> syncUserAfterRegister(QString email, qint64 mode);
    void clearMode();

    static constexpr auto decisionLimit = std::chrono::seconds(8);
    static constexpr qint64 decisionTtlMs = 600000;
    static constexpr int maxDecisions = 64;
    int cachedDecisions() const { return int(regDecisions.size()); }

private:
    struct Decision {
        qint64 at = 0;
        qint64 mode = 0;
    };
    void ensureModeKnown();
    Task<void> doSwitch(int target);
    Task<void> rollback(const ConfigSettings &loaded, int previous);
    Task<void> rebuildAround(const ConfigSettings &settings, int target, bool full);
    OssModeDecision storedModeDecision() const;
    std::optional<qint64> degradedResult() const;
    void keepDecision(const QString &key, qint64 value);

    static inline int mode = 0;
    std::shared_ptr<RoutingBackend> backend;
    std::shared_ptr<OssModeStore> store;
    OssModeHooks hooks;
    std::optional<int> knownMode;
    SerialChain switches;
    std::map<QString, Decision> regDecisions;
};

} // namespace vesk::account
