#pragma once

#include "core/core_event_subscriptions.h"
#include "core/core_helper_client.h"
#include "core/core_launcher.h"
#include "core/core_requests.h"
#include "core/core_service.h"
#include "core/core_session_steps.h"
#include "core/mihomo_controller.h"
#include "core/network_transition_gate.h"
#include "models/core.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What the handler needs from the rest of the client; every member has a working default.
struct CoreHandlerHooks {
    using IssueReporter = std::function<void(const QString &issue, const std::optional<QString> &detail,
                                             const QMap<QString, QString> &tags)>;
    using LauncherFactory =
        std::function<std::shared_ptr<CoreLauncher>(bool viaHelper, std::shared_ptr<MihomoController>)>;

    std::function<QString()> homeDir;
    std::function<QString()> corePath;
    // The lifecycle service's start time is set.
    std::function<bool()> clientConnected;
    // The controller's disconnect (a status update to "off").
    std::function<Task<void>()> disconnectClient;
    IssueReporter reportIssue;
    std::function<QString()> osVersion;
    CoreHelperClient *helper = nullptr;
    MihomoControllerFactory controllerFactory;
    // The core-message bus; core log lines go there once forwarding is on. Empty stands for a closed bus.
    CoreEventSubscriptions::MessageBus coreMessages;
    // Empty: the desktop launchers (the helper's, or the core as the client's own child).
    LauncherFactory launcherFactory;
    // Empty: the client's own steps (CoreSession) on this handler.
    std::shared_ptr<CoreSessionSteps> steps;
    NetworkTransitionGate *gate = nullptr;
    // Whether the machine has usable IPv6; the IPv6 preference reaches the core only then.
    std::function<Task<bool>()> hasUsableIpv6;
    // Asks the controller to reload the groups view (debounced there).
    std::function<void()> refreshGroups;
    // Tells the user something in a short notice.
    std::function<void(const QString &text)> notifyUser;

    // The client's own: AppPath, the crash reporter, the helper client, the process-wide gate, the IPv6 probe, the
    // lifecycle service's start time, the controller published in GlobalState and its notices.
    static CoreHandlerHooks defaults();
};

// Owns everything that belongs to the running core: its service, the connected state, the TUN request, and the
// apply path with its change detection.
class ExternalCoreHandler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeadCheckDelay{10'000};
    static constexpr std::chrono::milliseconds kLiveUpdateRetryDelay{400};
    // How long a connect in global mode waits for GLOBAL to be seeded before it answers.
    static constexpr std::chrono::milliseconds kConnectSeedWait{3000};

    explicit ExternalCoreHandler(CoreHandlerHooks hooks = CoreHandlerHooks::defaults());
    ~ExternalCoreHandler() override;

    // Applies a running configuration: empty text on success, otherwise an error envelope. Latest wins.
    Task<QString> setupConfig(models::SetupParams params);
    void invalidateAppliedConfig() { appliedFingerprint.reset(); }
    Task<void> shutdown();

    bool isRunning() const;
    bool tunActive() const { return tunRequested; }
    bool canHotToggleTun() const { return helperMode && isRunning(); }
    // Switches log forwarding on and subscribes the core's log stream when streams exist.
    void startLog();
    // The requests to the running core's controller; each answers its own value while no core runs.
    CoreRequests &requests() { return coreRequests; }
    // The running core's traffic, memory and log streams, (re)subscribed with every start and recovery.
    CoreEventSubscriptions &eventStreams() { return events; }

    // The client's connected state; switched by the listener operations.
    bool isConnected() const { return connected; }
    void setConnected(bool value)
    {
        connected = value;
        publishCoreDown();
    }
    // A mode that arrived while no core ran; it wins over the configuration's at the next full setup.
    void setPendingMode(std::optional<QString> mode) { pendingMode = std::move(mode); }
    std::optional<QString> pendingModeValue() const { return pendingMode; }
    // Writes "tun"."enable" into the running configuration file and the service, so a relaunch keeps it. A
    // missing file or one that is not a JSON object stays as it is; failures are logged, never thrown.
    void persistTunEnabled(bool enable);

    // Connect: with TUN requested the core re-reads its configuration with TUN on. False when no core runs or TUN
    // cannot be brought up; the caller then runs the full setup.
    Task<bool> startListener();
    // Disconnect: with TUN requested TUN goes down and the core keeps running (or is stopped when that fails).
    Task<bool> stopListener();
    // Pushes the settings a running core takes without a restart. The empty text, or an error envelope when the
    // core refused the update twice; the next apply then restarts the core.
    Task<QString> updateConfig(models::UpdateParams params);
    // The same from the settings' JSON map (the keys of UpdateParams).
    Task<QString> updateConfigMap(Json settings);
    // Selects a node and records the choice: the empty text, or the error's text (the record is then unchanged).
    Task<QString> changeProxy(models::ChangeProxyParams params);
    // The core re-reads the running configuration file, then mode, IPv6 and selections are applied again and
    // GLOBAL seeded. False when no core runs, the path is unknown or the core refused.
    Task<bool> reloadFullConfig();
    // The IPv6 the core is told: the preference, and only when the machine has usable IPv6.
    Task<bool> effectiveIpv6();
    bool isGlobalMode() const;
    // The patch a running core may receive: the settings without the ones it only takes at start.
    static Json sanitizePatch(const Json &settings);
    // A TUN value as a map: a map is copied, anything else gives an empty map.
    static Json tunPatchToMap(const Json &value);

    std::shared_ptr<CoreService> service() const { return currentService; }
    std::optional<QString> fingerprint() const { return appliedFingerprint; }
    bool isHelperMode() const { return helperMode; }
    const Json &tunSection() const { return tunBlock; }
    const models::TextMap &selectionRecord() const { return selections; }
    void setSelectionRecord(models::TextMap record) { selections = std::move(record); }
    CoreSessionSteps &sessionSteps() const { return *hooks.steps; }
    const CoreHandlerHooks &handlerHooks() const { return hooks; }
    std::optional<QString> recordedMode() const { return mode; }
    std::optional<bool> ipv6Preference() const { return ipv6; }
    std::optional<QString> runningConfigPath() const { return configPath; }
    int setupPort() const { return port; }
    bool logForwarding() const { return events.logForwarding(); }
    NetworkTransitionGate &gate() const { return *hooks.gate; }
    // The client is connected and no core runs: a core that crashed and is being relaunched, or one being
    // replaced by a new setup. What the client shows as connected does not hold meanwhile.
    bool isCoreDownWhileConnected() const { return coreDown; }

signals:
    void coreDownWhileConnectedChanged(bool down);

private:
    void publishCoreDown();
    // Shared, not copied: the running core keeps the configuration it was started with.
    using SharedParams = std::shared_ptr<const models::SetupParams>;
    Task<QString> setupBody(const SharedParams &shared);
    Task<QString> unchangedPath(const models::SetupParams &params);
    Task<QString> setupInner(const SharedParams &shared);
    Task<QString> failurePath(std::shared_ptr<CoreService> failed);
    Task<void> stopCore();
    std::shared_ptr<CoreService> makeService(bool viaHelper, const QString &homeDir, const QString &corePath);
    Task<void> switchTunOff();
    void onServiceState(MihomoState state);
    Task<void> restoreAfterRecovery();
    Task<void> enforceTunOffIfDisconnected();
    Task<void> checkDead();
    void onRecoveryGaveUp();
    std::optional<CoreStreamEndpoint> streamEndpoint() const;
    std::shared_ptr<MihomoController> runningController() const;
    Task<void> patchOrThrow(Json patch);
    void refreshTunSwitch(Json &patch) const;
    Task<void> waitForSeedAtMost(std::chrono::milliseconds limit);

    CoreHandlerHooks hooks;
    std::shared_ptr<CoreService> currentService;
    int port = 0;
    bool tunRequested = false;
    bool helperMode = false;
    bool connected = false;
    bool coreDown = false;
    Json tunBlock = Json::object();
    QMetaObject::Connection stateListener;
    QMetaObject::Connection gaveUpListener;
    MihomoState previousState = MihomoState::idle;
    Timer deadTimer;
    models::TextMap selections;
    std::optional<QString> mode;
    std::optional<QString> pendingMode;
    std::optional<QString> configPath;
    LatestWinsSerializer<SharedParams, QString> serializer;
    std::optional<QString> appliedFingerprint;
    std::optional<bool> ipv6;
    // Declared last: their callbacks reach the state above, so they go first.
    CoreEventSubscriptions events{[this] { return streamEndpoint(); }};
    CoreRequests coreRequests{[this] { return runningController(); }, &events};
};

} // namespace vesk
