#include "ui/account/subscription/connect_toggle_mixin.h"

#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "runtime/function.h"
#include "state/app_state_providers.h"
#include "state/derived_state.h"
#include "state/tray_state.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vesk::account {

namespace {

ConnectToggleServices &installed()
{
    static ConnectToggleServices services;
    return services;
}

} // namespace

void setConnectToggleServices(ConnectToggleServices services)
{
    installed() = std::move(services);
}

const ConnectToggleServices &connectToggleServices()
{
    return installed();
}

ConnectToggleMixin::ConnectToggleMixin(QObject *parent)
    : ConnectToggleMixin(ProviderContainer::root(), std::nullopt, parent)
{
}

ConnectToggleMixin::ConnectToggleMixin(ProviderContainer &container, std::optional<ConnectToggleServices> services,
                                       QObject *parent)
    : QObject(parent), container(container), own(std::move(services))
{
    initConnectToggle();
    watchConnectReadiness();
}

ConnectToggleMixin::~ConnectToggleMixin() = default;

const ConnectToggleServices &ConnectToggleMixin::services() const
{
    return own ? *own : installed();
}

bool ConnectToggleMixin::runTimeSet() const
{
    return container.read(runTimeProvider).has_value();
}

bool ConnectToggleMixin::coreRecovering() const
{
    return container.read(coreRecoveringProvider);
}

void ConnectToggleMixin::initConnectToggle()
{
    shownConnected = holds();
    runTimeWatch = container.listen(
        runTimeProvider.select([](const std::optional<qint64> &ms) { return ms.has_value(); }),
        [this](const bool &actual) { follow(actual); }, ListenOptions{.fireImmediately = true});
    // A core that is started again under a connection: connecting while it is away, connected once it is back. The
    // connection itself, and the subscription guard with it, go on.
    recoveringWatch = container.listen(coreRecoveringProvider, [this] {
        const bool shown = holds();
        if (shown != shownConnected) {
            shownConnected = shown;
            emit connectStateChangedExternally(shown);
        }
        emit changed();
    });
}

void ConnectToggleMixin::watchConnectReadiness()
{
    // Each of these can turn a busy control into a tappable one (or back).
    const auto rebuild = [this] { emit changed(); };
    startButtonWatch = container.listen(startButtonSelectorStateProvider, rebuild);
    profileWatch = container.listen(
        currentProfileProvider.select([](const std::optional<models::Profile> &p) { return p.has_value(); }), rebuild);
    // The start and end of an import, and whether it failed (the spinner stops for a failed one). Kept as two
    // values: one made of both would stay the same when an import ends failed or its retry starts, and the
    // spinner would not follow.
    importWatch = container.listen(profileImportProvider.select([](const ImportState &s) {
        return std::pair{s.isImporting, s.status == ImportStatus::failed};
    }),
                                   rebuild);
    // The readiness test reads the account initialisation: its end makes the control tappable.
    initializationWatch = container.listen(isInitializedProvider, rebuild);
}

bool ConnectToggleMixin::isNotReady() const
{
    const auto &ready = services().initializationReady;
    if (ready && !ready()) {
        return true;
    }
    return !container.read(currentProfileProvider).has_value();
}

bool ConnectToggleMixin::importStalled() const
{
    const ImportState &import = container.read(profileImportProvider);
    return !import.isImporting && import.status == ImportStatus::failed &&
           !container.read(currentProfileProvider).has_value();
}

void ConnectToggleMixin::follow(bool actual)
{
    const bool wasAsked = connectAsked;
    if (actual) {
        connectAsked = false;
    }
    const bool shown = actual && !coreRecovering();
    if (shown == shownConnected) {
        if (wasAsked != connectAsked) {
            emit changed();
        }
        return;
    }
    shownConnected = shown;
    if (!actual && services().stopGuard) {
        services().stopGuard();
    }
    emit connectStateChangedExternally(shown);
    emit changed();
}

void ConnectToggleMixin::syncWithRuntime()
{
    follow(runTimeSet());
}

void ConnectToggleMixin::attemptEnded()
{
    const bool wasConnecting = connectAsked;
    connectAsked = false;
    if (wasConnecting && !runTimeSet()) {
        // The connect failed: the guard it started goes, and a host's animation returns to off.
        if (services().stopGuard) {
            services().stopGuard();
        }
        emit connectStateChangedExternally(false);
    }
    syncWithRuntime();
    if (wasConnecting) {
        emit changed();
    }
}

void ConnectToggleMixin::handleSwitchStart()
{
    if (locked) {
        return;
    }
    // Held for the whole 500 ms, whatever the attempt below decides; gone with the host.
    locked = true;
    lockTimer.start(kTapLock, [this] {
        locked = false;
        emit changed();
    });
    emit changed();

    const ConnectToggleServices &s = services();
    // Connected, on the way there, or with its core coming back: a tap now disconnects.
    const bool connect = !shownConnected && !connectAsked && !runTimeSet();
    if (connect) {
        if (isNotReady()) {
            return;
        }
        if (s.checkBeforeConnect) {
            if (const std::optional<BlockedConnect> blocked = s.checkBeforeConnect()) {
                if (s.promptBlockedConnect) {
                    s.promptBlockedConnect(*blocked);
                }
                return;
            }
        }
    }
    // A connect is shown as connecting until it holds; a disconnect at once.
    connectAsked = connect;
    shownConnected = false;
    emit changed();
    if (connect) {
        if (s.startGuard) {
            s.startGuard();
        }
    } else if (s.stopGuard) {
        s.stopGuard();
    }
    // The job outlives the host when the host leaves the screen: the controller still gets the request, and only the
    // follow-up on the host is dropped.
    debouncer().call(
        FunctionTag::updateStatus,
        [update = s.updateStatus, self = QPointer<ConnectToggleMixin>(this), connect]() -> Task<void> {
            std::exception_ptr failure;
            try {
                if (update) {
                    co_await update(connect);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            // A failed attempt leaves the run time as it was, so the control shows the truth again.
            if (self) {
                if (connect) {
                    self->attemptEnded();
                } else {
                    self->syncWithRuntime();
                }
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        },
        kQuietTime);
}

} // namespace vesk::account
