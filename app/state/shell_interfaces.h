#pragma once

#include "enum/enum.h"
#include "models/config.h"
#include "models/core.h"
#include "runtime/task.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

// What the state layer asks of the layers above it. Each interface is implemented above and installed into the
// global state at start-up, so the lower layers reach the controller, the connection lifecycle, the setup
// pipeline and the dialogs without knowing who provides them.
namespace vesk {

// What the data model asks of the shell's controller. The controller implements it and publishes itself through
// GlobalState::setAppController.
class AppControllerInterface {
public:
    virtual ~AppControllerInterface() = default;
    // Rebuilds the core's running configuration, debounced; errors are the controller's to handle.
    virtual void setupClashConfigDebounce() = 0;
    // Applies the current profile again without waiting; does nothing without a current profile.
    virtual void applyProfileInBackground(bool silence) = 0;
    // Reloads the groups view, debounced. The core integration asks for it after it changed a group's node.
    virtual void updateGroupsDebounce() {}
    // Connects (true) or disconnects (false) the client. The core integration disconnects through it when the
    // core cannot be kept working.
    virtual Task<void> updateStatus(bool isStart)
    {
        static_cast<void>(isStart);
        co_return;
    }
    // Rebuilds the core's running configuration now.
    virtual Task<void> setupClashConfig() { co_return; }
    // A rebuild that a settings change started has failed (`origin` names the change for the log): the user is told
    // why when it leaves no core running, and a connection without a core falls back to disconnected.
    virtual Task<void> tellSetupFailure(QString origin, std::exception_ptr failure)
    {
        static_cast<void>(origin);
        static_cast<void>(failure);
        co_return;
    }
    // Reloads the groups view now.
    virtual Task<void> updateGroups() { co_return; }
    // Selects a node of a group; false when the core refused it.
    virtual Task<bool> changeProxy(QString group, QString proxy)
    {
        static_cast<void>(group);
        static_cast<void>(proxy);
        co_return false;
    }
    // Switches the routing mode (rule, global, direct).
    virtual void changeMode(models::Mode mode) { static_cast<void>(mode); }
    // Saves the preferences now, or debounced.
    virtual Task<void> savePreferences() { co_return; }
    virtual void savePreferencesDebounce() {}
    // Records the platform's light or dark appearance (none: unknown), which the "system" theme mode follows.
    virtual void updateBrightness(std::optional<models::Brightness> brightness) { static_cast<void>(brightness); }
    // Forgets that the system refused TUN its administrator rights; true when it had.
    virtual bool resetTunAdminDenied() { return false; }
};

// One job of the connection's once-a-second update loop.
using UpdateTask = std::function<Task<void>()>;

// The connection lifecycle of the core integration.
class VpnLifecycleInterface {
public:
    virtual ~VpnLifecycleInterface() = default;
    virtual void setStartTime(std::optional<QDateTime> time) = 0;
    virtual bool isStart() const = 0;
    virtual Task<void> handleStart(std::optional<QList<UpdateTask>> updateTasks) = 0;
    virtual Task<void> handleStop() = 0;
};

// The core setup pipeline of the core integration.
class SetupPipelineInterface {
public:
    virtual ~SetupPipelineInterface() = default;
    virtual Task<models::SetupParams> getSetupParams(const models::Config &config,
                                                     const models::ClashConfig &clashConfig) = 0;
    virtual models::CoreState getCoreState(const models::Config &config) = 0;
};

// Dialogs shown from outside the component tree; without one installed, GlobalState uses the dialog service.
class DialogInterface {
public:
    virtual ~DialogInterface() = default;
    virtual Task<std::optional<bool>> showMessage(const QString &message, std::optional<QString> title,
                                                  std::optional<QString> confirmText, bool cancelable) = 0;
    virtual void showNotifier(const QString &text) = 0;
    virtual Task<std::optional<QVariant>> showCommonDialog(const QUrl &dialog, QVariantMap properties,
                                                           bool dismissible) = 0;
};

} // namespace vesk
