#pragma once

#include "core/core_error.h"
#include "enum/enum.h"
#include "models/common.h"
#include "models/config.h"
#include "models/core.h"
#include "models/profile.h"
#include "models/selector.h"
#include "runtime/clock.h"
#include "runtime/serial_chain.h"
#include "runtime/single_flight.h"
#include "runtime/task.h"
#include "shell/controller_core.h"
#include "state/global_state.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

class AppLocalizations;
class ProviderContainer;

// Reads {"type":"error","message":…,"errClass":…}; any other text becomes the message as it is. A missing or empty
// class is the empty text ("unknown" in logs).
CoreSetupException coreSetupExceptionFromEnvelope(const QString &text);

// Whether a delay sorts the proxy after another: missing and failed delays go last.
int compareDelays(std::optional<int> a, std::optional<int> b);

// The parts of the client that the controller calls but does not own. Every hook may be left empty; the
// controller then skips that call (or treats it as answered in the harmless way the comment names).
struct ControllerHooks {
    // Subscription guard: empty enforce means allowed.
    std::function<Task<bool>(bool userInitiated)> enforceBeforeConnect;
    std::function<void()> startGuard;
    std::function<void()> stopGuard;
    // Downloads the profile only when its file is missing and it has a URL.
    std::function<Task<void>(models::Profile)> profileCheckAndUpdate;
    // Downloads the subscription into the profile; none when nothing came back.
    std::function<Task<std::optional<models::Profile>>(models::Profile)> profileUpdate;
    // Microseconds since the epoch of the profile's file; none without a file.
    std::function<std::optional<qint64>(const models::Profile &)> profileLastModified;
    // The decrypted text of a profile's file; none when it does not exist.
    std::function<Task<std::optional<QString>>(QString profileId)> readProfileText;
    // Deletes the profile's file and providers folder (called from a background worker).
    std::function<void(const QString &profileId)> deleteProfileFiles;
    std::function<void(const QString &profileId)> deleteProfileFile;
    std::function<Task<void>(QString profileId)> removeFavorites;
    // Helper service (TUN): empty authorize means "none" (already running).
    std::function<Task<models::AuthorizeCode>()> authorizeCore;
    std::function<Task<bool>()> checkIsAdmin;
    std::function<std::optional<QString>()> lastHelperPingFailure;
    std::function<void(const QString &issue, const std::optional<QString> &detail)> reportIssue;
    // Automatic re-import of the signed-in subscription.
    std::function<std::optional<QString>()> subscribeUrl;
    std::function<Task<void>(QString url)> importSubscription;
    // The account area's error notice.
    std::function<void(const QString &text)> showBoardError;
    // Hosts of the remote configuration's panel and subscription URLs.
    std::function<QStringList()> trustedUrls;
    // Registers the deep-link handler for install-config links.
    std::function<void(std::function<void(const QString &url)>)> listenLinks;
    std::function<void()> goBackToFirstRoute;
    // Window and tray.
    std::function<Task<void>()> showWindow;
    std::function<Task<void>()> hideWindow;
    std::function<void()> closeWindow;
    std::function<std::optional<bool>()> isWindowVisible;
    std::function<Task<void>(models::TrayState)> updateTray;
    // Whether the desktop shows the tray icon; empty counts as shown. A window closed to a tray that is not shown
    // could not be reached again, so the close button then exits.
    std::function<bool()> trayShown;
    std::function<bool()> autoLaunchAvailable;
    std::function<Task<void>(bool enable)> setAutoLaunch;
    // System proxy at exit: false or a throw means it was not switched off.
    std::function<Task<bool>()> stopSystemProxy;
    std::function<Task<void>()> clearSystemProxyMarker;
    std::function<void()> clearLatencyCache;
    std::function<void(qint64 up, qint64 down)> recordTraffic;
    // The disclaimer dialog; none counts as declined.
    std::function<Task<std::optional<bool>>()> showDisclaimer;
    std::function<void()> deletePreferencesFile;
    // Preferences store: whether it opened, and the save of the whole configuration.
    std::function<Task<bool>()> preferencesReady;
    std::function<Task<bool>(models::Config)> saveConfig;
    std::function<QString()> localIpAddress;
    // When the lifecycle service recorded the start of the connection; empty hook: the first tick of a
    // connection counts as its start.
    std::function<std::optional<QDateTime>()> startTime;
};

// The one object through which screens, tray, hotkeys and services change what the client does: connect and
// disconnect, profiles, groups, nodes, mode, start-up and exit.
class AppController : public QObject, public AppControllerInterface {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kConnectWatchdog{60};
    static constexpr std::chrono::seconds kStopLimit{8};
    static constexpr std::chrono::seconds kSaveLimit{2};
    static constexpr std::chrono::seconds kProxyLimit{8};
    static constexpr std::chrono::seconds kShutdownLimit{3};
    static constexpr std::chrono::seconds kProfileUpdateLimit{300};
    static constexpr int kReimportAttempts = 3;

    AppController(ProviderContainer &ref, std::shared_ptr<ControllerCore> core, ControllerHooks hooks,
                  GlobalState &state = globalState(), QObject *parent = nullptr);
    ~AppController() override;

    // ---- connection control ----
    // The one-argument form is what the lower layers reach through the shared interface (core supervision, the
    // update installer); it must override that interface's no-op, so it cannot be a default argument.
    Task<void> updateStatus(bool isStart) override;
    Task<void> updateStatus(bool isStart, bool userInitiated);
    Task<void> setupClashConfig() override;
    Task<void> tellSetupFailure(QString origin, std::exception_ptr failure) override;
    Task<void> restartCore();
    Task<void> reverifyCoreAfterWake(bool flushOnAlive = true);
    void updateRunTime();
    Task<void> updateTraffic();
    // Clears the TUN refusal flag; answers false, as the settings item expects.
    bool resetTunAdminDenied() override;
    bool isTunAdminDenied() const { return tunAdminDenied; }
    qint64 connectGeneration() const { return generation; }

    // ---- profiles ----
    Task<void> applyProfile(bool silence = false);
    void applyProfileDebounce(bool silence = false);
    void applyProfileInBackground(bool silence) override;
    Task<void> applyProfileInBackgroundTask(bool silence);
    Task<void> updateProfile(models::Profile profile);
    bool commitUpdatedProfile(const models::Profile &updated);
    void setProfile(const models::Profile &profile);
    Task<void> autoUpdateProfiles();
    Task<void> deleteProfile(QString id);
    Task<void> clearEffect(QString id);
    // Saves the preferences, then removes the profile's file (and its providers folder) when the saved preferences
    // no longer name it.
    Task<void> removeFilesOnceUnreferenced(QString id, bool withProviders);
    void handleChangeProfile();
    Task<void> handleAddOrUpdate(std::optional<models::Rule> rule = std::nullopt);
    Task<void> addProfile(models::Profile profile);
    Task<void> addProfileFormURL(QString url);
    void initLink();
    // Offers an install-config link to the user when it is https and its scheme, host and port are those of a trusted
    // address; the prompt shows the host, and nothing is downloaded before the user agrees.
    Task<void> handleInstallConfigLink(QString url);
    bool isTrustedPushUrl(const QString &url) const;
    void toPage();
    Task<void> updateProviders();
    void setupClashConfigDebounce() override;
    // While set (the subscription import switches and applies a profile itself) handleChangeProfile does nothing.
    bool isApplyingImport = false;

    // ---- start-up, settings actions, exit ----
    Task<void> init();
    Task<void> handleExit();
    Task<void> handleBackOrExit();
    Task<void> hideWindow();
    void updateStart();
    Task<void> updateTray();
    void updateAutoLaunch();
    void updateSystemProxy();
    void updateTun();
    Task<void> updateVisible();
    Task<void> savePreferences() override;
    void savePreferencesDebounce() override;
    void addLog(const models::Log &log);
    void updateBrightness(std::optional<models::Brightness> brightness) override;
    void updateViewSize(models::ViewSize size);
    void backBlock();
    void unBackBlock();
    void addCheckIpNumDebounce();
    Task<void> updateLocalIp();
    void clearDelayCacheForNetworkChange();

    // ---- groups, nodes, mode ----
    Task<void> updateGroups() override;
    void updateGroupsDebounce() override;
    Task<bool> changeProxy(QString group, QString proxy) override;
    void changeProxyDebounce(const QString &group, const QString &proxy);
    void updateCurrentSelectedMap(const QString &group, const QString &proxy);
    void changeMode(models::Mode mode) override;
    void updateMode();
    Task<void> updateClashConfig();
    void updateClashConfigDebounce();
    void updateCurrentGroupName(const QString &name);
    void updateCurrentUnfoldSet(const models::TextSet &set);
    QList<models::Proxy> getSortProxies(const QList<models::Proxy> &proxies, const std::optional<QString> &testUrl);
    std::optional<QString> getCurrentGroupName();
    std::optional<QString> getSelectedProxyName(const QString &group);
    QString getRealTestUrl(const std::optional<QString> &url);
    int getProxiesColumns();
    QList<models::Group> getCurrentGroups();
    int addSortNum();
    void setDelay(const models::Delay &delay);

    bool isProxyChangeInFlight(const QString &group) const { return inFlight.contains(group); }
    const QSet<QString> &pendingPrune() const { return pendingPruneSet; }
    bool isStartupPollRunning() const { return startupPoll; }

    // Drops the records whose groups are missing from two non-empty lists in a row (file-level helper).
    static QStringList pruneStaleSelected(const models::TextMap &recorded, const QSet<QString> &groupNames,
                                          QSet<QString> &pending, const std::function<bool(const QString &)> &inFlight);
    static bool groupsNowChanged(const QList<models::Group> &before, const QList<models::Group> &after);

private:
    Task<void> updateStatusBody(bool isStart, bool userInitiated);
    Task<void> connectSequence(qint64 g);
    Task<void> setupClashConfigOrHeal();
    Task<void> setupClashConfigInner();
    Task<std::optional<bool>> requestAdmin(bool tunSetting);
    Task<void> resetIfConnectedCoreDead(QString origin, QString error, bool insideLock = false);
    Task<void> tellSetupFailureImpl(QString origin, std::exception_ptr failure, bool insideLock);
    // What the user is told of a failed setup: the text a failed connect would show for it.
    QString setupFailureText(std::exception_ptr failure);
    Task<void> reverifyCoreAfterWakeImpl(bool flushOnAlive);
    Task<void> initCore();
    Task<void> initStatus();
    Task<void> handlePreference();
    Task<void> handlerDisclaimer();
    Task<void> applyProfileInner();
    Task<bool> tryAutoReimportSubscription();
    Task<void> autoUpdateProfilesInner();
    Task<std::optional<QString>> profileFingerprint(QString id) const;
    void reconcileSelectedMap();
    void kickStartupGroupsBackoff();
    Task<void> startupGroupsBackoff();
    Task<bool> changeProxyInner(QString group, QString proxy);
    void removeCurrentSelectedMapKey(const QString &group);
    Task<void> updateClashConfigInner();
    std::optional<models::Profile> currentProfile();
    void storeProfile(const models::Profile &profile);
    bool isConnected();
    void setRunTime(std::optional<qint64> value);
    void log(const QString &text) const;
    void report(const QString &issue, const std::optional<QString> &detail) const;
    QString text(QString (AppLocalizations::*member)() const) const;

    ProviderContainer &ref;
    std::shared_ptr<ControllerCore> core;
    ControllerHooks hooks;
    GlobalState &state;

    std::optional<qint64> appliedProfileTimestamp;
    bool tunAdminDenied = true;
    // A restart after a fresh helper installation is running.
    bool authorizing = false;
    bool startupPoll = false;
    SerialChain serial;
    QSet<QString> inFlight;
    qint64 generation = 0;
    bool wakeCheck = false;
    SingleFlight autoUpdateFlight;
    QSet<QString> pendingPruneSet;
    // Pending node changes, one per group.
    std::map<QString, Timer> proxyTimers;
    // The start of the connection as first seen by the tick, when the lifecycle does not tell it.
    // Monotonic milliseconds of the first tick of a connection, when no start-time hook is given.
    std::optional<qint64> firstTick;
    // Lets coroutines still running when the controller is destroyed at the end of the run see that it is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk
