#pragma once

#include "core/network_transition_gate.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/shell_interfaces.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// The last step of a connect and the first of a disconnect: switches the core's connected state, keeps the
// connection's start time and runs the controller's once-a-second tasks (run time, traffic) while connected.
class VpnLifecycleService final : public VpnLifecycleInterface {
public:
    static constexpr std::chrono::milliseconds kListenerRetryDelay{400};
    static constexpr int kListenerAttempts = 9;
    static constexpr std::chrono::milliseconds kUpdatePeriod{1000};

    struct Hooks {
        std::function<Task<bool>()> startListener;
        std::function<Task<bool>()> stopListener;
        // Shows a transient notice.
        std::function<void(const QString &text)> notify;
        // The notice for a core that did not become ready, in the user-interface language.
        std::function<QString()> coreNotReadyText;
        // The head of the notice for a start that failed with an error, in the user-interface language.
        std::function<QString()> startFailedText;
        std::function<void(const QString &issue, const std::optional<QString> &detail)> reportIssue;
        NetworkTransitionGate *gate = nullptr;

        // The core facade, the message layer, the catalog, the crash reporter and the process-wide gate.
        static Hooks defaults();
    };

    // The process's service.
    static VpnLifecycleService &instance();
    explicit VpnLifecycleService(Hooks hooks = Hooks::defaults());

    // Clears the start time whatever it is given: only a successful start sets one.
    void setStartTime(std::optional<QDateTime> time) override;
    bool isStart() const override;
    // When the connection started, on the wall clock as it reads now: the time connected is kept on the
    // monotonic clock, so a wall clock that is set back or forward moves the start with it and never makes a
    // live connection look like one that has not begun yet.
    std::optional<QDateTime> startTime() const;
    // How long the connection has been up; none while disconnected.
    std::optional<qint64> connectedForMs() const;
    // Retries the core's connect for about 3 s; a core that does not get ready, or a start that fails, leaves
    // the client disconnected with a notice, and is no error.
    Task<void> handleStart(std::optional<QList<UpdateTask>> updateTasks) override;
    Task<void> handleStop() override;

    // Runs the tasks now and then every second after the last pass ended; a call while the loop runs changes
    // nothing.
    void startUpdateTasks(std::optional<QList<UpdateTask>> updateTasks = std::nullopt);
    // Ends the loop; a pass that is running finishes its tasks and arms no next one.
    void stopUpdateTasks();
    bool isUpdating() const { return loopActive; }

private:
    Task<void> startBody(std::optional<QList<UpdateTask>> updateTasks);
    Task<void> startFailed(std::exception_ptr failure);
    Task<void> stopBody();
    Task<void> runPass();

    Hooks hooks;
    // Monotonic milliseconds at the start of the connection.
    std::optional<qint64> startedMs;
    QList<UpdateTask> tasks;
    Timer updateTimer;
    bool loopActive = false;
    bool passRunning = false;
};

} // namespace vesk
