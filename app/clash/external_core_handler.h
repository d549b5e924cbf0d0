#pragma once

#include "clash/core_session_steps.h"
#include "clash/network_transition_gate.h"
#include "common/json.h"
#include "core/mihomo/core_event_subscriptions.h"
#include "core/mihomo/core_helper_client.h"
#include "core/mihomo/core_launcher.h"
#include "core/mihomo/core_requests.h"
#include "core/mihomo/core_service.h"
#include "core/mihomo/mihomo_controller.h"
#include "models/core.h"
#include "runtime/clock.h"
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
    std::shared_ptr<CoreSessionSteps> steps;
    NetworkTransitionGate *gate = nullptr;

    // The client's own: AppPath, the crash reporter, the helper client, the process-wide gate.
    static CoreHandlerHooks defaults();
};

// Owns everything that belongs to the running core: its service, the connected state, the TUN request, and the
// apply path with its change detection.
class ExternalCoreHandler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeadCheckDelay{10'000};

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
    void setConnected(bool value) { connected = value; }
    // A mode that arrived while no core ran; it wins over the configuration's at the next full setup.
    void setPendingMode(std::optional<QString> mode) { pendingMode = std::move(mode); }
    // Writes "tun"."enable" into the running configuration file and the service, so a relaunch keeps it.
    void persistTunEnabled(bool enable);

    std::shared_ptr<CoreService> service() const { return currentService; }
    std::optional<QString> fingerprint() const { return appliedFingerprint; }
    bool isHelperMode() const { return helperMode; }
    const Json &tunSection() const { return tunBlock; }
    const models::TextMap &selectionRecord() const { return selections; }
    std::optional<QString> recordedMode() const { return mode; }
    std::optional<bool> ipv6Preference() const { return ipv6; }
    std::optional<QString> runningConfigPath() const { return configPath; }
    int setupPort() const { return port; }
    bool logForwarding() const { return events.logForwarding(); }
    NetworkTransitionGate &gate() const { return *hooks.gate; }

private:
    Task<QString> setupBody(const models::SetupParams &params);
    Task<QString> unchangedPath(const models::SetupParams &params);
    Task<QString> setupInner(const models::SetupParams &params);
    Task<QString> failurePath(std::shared_ptr<CoreService> failed);
    Task<void> stopCore();
    std::shared_ptr<CoreService> makeService(bool viaHelper, const QString &homeDir, const QString &corePath);
    Task<void> switchTunOff();
    void onServiceState(MihomoState state);
    Task<void> restoreAfterRecovery();
    Task<void> enforceTunOffIfDisconnected();
    Task<void> checkDead();
    std::optional<CoreStreamEndpoint> streamEndpoint() const;
    std::shared_ptr<MihomoController> runningController() const;

    CoreHandlerHooks hooks;
    std::shared_ptr<CoreService> currentService;
    int port = 0;
    bool tunRequested = false;
    bool helperMode = false;
    bool connected = false;
    Json tunBlock = Json::object();
    QMetaObject::Connection stateListener;
    MihomoState previousState = MihomoState::idle;
    Timer deadTimer;
    models::TextMap selections;
    std::optional<QString> mode;
    std::optional<QString> pendingMode;
    std::optional<QString> configPath;
    LatestWinsSerializer<models::SetupParams, QString> serializer;
    std::optional<QString> appliedFingerprint;
    std::optional<bool> ipv6;
    // Declared last: their callbacks reach the state above, so they go first.
    CoreEventSubscriptions events{[this] { return streamEndpoint(); }};
    CoreRequests coreRequests{[this] { return runningController(); }, &events};
};

} // namespace vesk
