#pragma once

#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk::account {

// Why the subscription guard refuses a connection: its status name and the text for the user.
struct BlockedConnect {
    QString status;
    QString message;
    bool operator==(const BlockedConnect &) const = default;
};

// What the connect toggle asks of the rest of the client. Each may be left empty: an empty check lets every
// connection through, an empty readiness test counts as ready, the others are then skipped.
struct ConnectToggleServices {
    // Connects (true) or disconnects (false) and returns once the attempt is over.
    std::function<Task<void>(bool)> updateStatus;
    // None when a connection may start.
    std::function<std::optional<BlockedConnect>()> checkBeforeConnect;
    std::function<void(const BlockedConnect &)> promptBlockedConnect;
    std::function<void()> startGuard;
    std::function<void()> stopGuard;
    // Whether the account area has finished its initialisation.
    std::function<bool()> initializationReady;
};

// The client's one set, installed by the shell at start; tests install their own.
void setConnectToggleServices(ConnectToggleServices services);
const ConnectToggleServices &connectToggleServices();

// The state logic behind every connect control: the connected flag for the screen, which is set only once the
// connection holds (a tap shows "connecting" until then, as does a connection whose core is being started again),
// a tap lock, the subscription guard's admission before connecting, and the real work handed to the controller
// through the shared debouncer. Each host (the circular button, a skin's own control) owns one; the host leaving the
// screen is this object's destruction.
class ConnectToggleMixin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected NOTIFY changed FINAL)
    // On the way to connected: a connect was asked for and does not hold yet, or the core of a connection is being
    // started again. Taps stay possible: one now disconnects.
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed FINAL)
    Q_PROPERTY(bool tapLocked READ tapLocked NOTIFY changed FINAL)
    Q_PROPERTY(bool notReady READ isNotReady NOTIFY changed FINAL)
    // Disconnected and not yet able to connect: no taps.
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed FINAL)
    // Blocked while something is on its way: a spinner. A sign-in whose import failed waits for nothing, so it
    // shows no spinner; the home tells why and offers the retry.
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)

public:
    static constexpr std::chrono::milliseconds kTapLock{500};
    static constexpr std::chrono::milliseconds kQuietTime{300};

    // The process's state and services.
    explicit ConnectToggleMixin(QObject *parent = nullptr);
    // Tests: their own state; services none means the installed ones.
    ConnectToggleMixin(ProviderContainer &container, std::optional<ConnectToggleServices> services,
                       QObject *parent = nullptr);
    ~ConnectToggleMixin() override;

    bool connected() const { return shownConnected; }
    bool connecting() const { return !shownConnected && (connectAsked || coreRecovering()); }
    bool tapLocked() const { return locked; }
    bool isNotReady() const;
    bool blocked() const { return !shownConnected && isNotReady(); }
    bool busy() const { return blocked() && !importStalled(); }
    // The last import failed, none runs, and there is no profile to connect with.
    bool importStalled() const;

    // The tap: ignored while locked or busy.
    Q_INVOKABLE void handleSwitchStart();
    // Re-reads what readiness depends on outside the state (the account initialisation).
    Q_INVOKABLE void reevaluateReadiness() { emit changed(); }

signals:
    void changed();
    // The connected value changed for a reason other than a tap (another control, the guard, a core exit, a failed
    // connect); a host with an animation follows it.
    void connectStateChangedExternally(bool connected);

private:
    void initConnectToggle();
    void watchConnectReadiness();
    void syncWithRuntime();
    void follow(bool actual);
    bool runTimeSet() const;
    bool coreRecovering() const;
    // Connected as it holds: a run time, and a core running.
    bool holds() const { return runTimeSet() && !coreRecovering(); }
    void attemptEnded();
    const ConnectToggleServices &services() const;

    ProviderContainer &container;
    std::optional<ConnectToggleServices> own;
    bool shownConnected = false;
    bool connectAsked = false;
    bool locked = false;
    Timer lockTimer;
    ProviderSubscription runTimeWatch;
    ProviderSubscription recoveringWatch;
    ProviderSubscription profileWatch;
    ProviderSubscription startButtonWatch;
    ProviderSubscription importWatch;
    ProviderSubscription initializationWatch;
};

} // namespace vesk::account
