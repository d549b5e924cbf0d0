/*
 * Joins the subscription guard to the client in both directions: guardHooks gives the guard its
 * ways to act on the controller, dialogs, router and detection, while the two install functions
 * make the controller's hooks and the connect controls call the guard. The lambdas hold plain
 * pointers and references, so the wired objects have to outlive them.
 */
#include "shell/subscription_guard_wiring.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "runtime/launch.h"
#include "shell/controller.h"
#include "state/app_state_providers.h"
#include "state/detection_state.h"
#include "state/global_state.h"
#include "ui/account/account_router.h"
#include "ui/account/subscription/connect_toggle_mixin.h"

#include <exception>
#include <memory>
#include <optional>

namespace vesk::account {
namespace {

// Wraps a result that is already known in the task type the connect hook has to return.
Task<bool> answer(bool value)
{
    co_return value;
}

} // namespace

SubscriptionGuardHooks guardHooks(const GuardWiring &wiring)
{
    SubscriptionGuardHooks hooks;
    if (AppController *controller = wiring.controller) {
        hooks.updateStatus = [controller](bool isStart) {
            // The hook returns nothing while updateStatus is a task, so it is launched on its own
            // and the guard does not wait for its end.
            launch(QStringLiteral("guard.updateStatus"), controller->updateStatus(isStart));
        };
        hooks.commitUpdatedProfile = [controller](const models::Profile &p) {
            return controller->commitUpdatedProfile(p);
        };
        hooks.applyProfileDebounce = [controller](bool silence) { controller->applyProfileDebounce(silence); };
        hooks.updateProfile = [controller](models::Profile p) { return controller->updateProfile(std::move(p)); };
    }
    if (ProviderContainer *container = wiring.container) {
        // Presence of a run time is what counts: a value of zero still means connected.
        hooks.isConnected = [container] { return container->read(runTimeProvider).has_value(); };
    }
    hooks.hasNavigator = [] { return DialogService::instance().hasNavigator(); };
    hooks.showMessage = [](QString title, QString message, QString confirm, bool cancelable) {
        // The hook takes the title first and the global state takes the message first, so the two
        // change places here.
        return globalState().showMessage(std::move(message), std::move(title), std::move(confirm), cancelable);
    };
    hooks.showError = [](const QString &text) { BoardNotification::showError(text); };
    if (AccountRouter *router = wiring.router) {
        hooks.navigate = [router](const QString &location) { router->go(location); };
    }
    if (DetectionState *detection = wiring.detection) {
        hooks.setNodeUnreachableHook = [detection](std::function<void()> hook) {
            detection->setUnreachableHook(std::move(hook));
        };
    }
    hooks.apiProxyUrl = [] {
        try {
            // Read at each call rather than captured, so a configuration installed after the
            // wiring is still picked up.
            return BoardConfig::apiProxyUrl();
        } catch (const std::exception &) {
            // Before the configuration is installed there is no API proxy: the download goes without fall-back.
            return QString();
        }
    };
    return hooks;
}

void installGuardHooks(ControllerHooks &hooks, SubscriptionGuardService &guard)
{
    hooks.enforceBeforeConnect = [&guard](bool userInitiated) {
        // The guard's check is the argument of answer, so it has already run when the hook returns
        // its task, before anyone awaits it.
        return answer(guard.enforceBeforeConnect(userInitiated));
    };
    hooks.startGuard = [&guard] { guard.startGuard(); };
    hooks.stopGuard = [&guard] { guard.stopGuard(); };
}

void installGuardIntoConnectToggle(SubscriptionGuardService &guard)
{
    // Works on a copy of the services now set, so fields not assigned below go back unchanged.
    ConnectToggleServices services = connectToggleServices();
    // The control hands back only the status name and text; the refusal shown is the guard's own result, which
    // the check just made.
    auto refused = std::make_shared<std::optional<SubscriptionStatusResult>>();
    // Both lambdas share one slot through the shared_ptr, and copies of them still point to it.
    services.checkBeforeConnect = [&guard, refused]() -> std::optional<BlockedConnect> {
        *refused = guard.checkBeforeConnect();
        // The slot is overwritten by an allowed check too, so an older refusal cannot reach a
        // later prompt.
        if (!*refused) {
            return std::nullopt;
        }
        return BlockedConnect{models::toJsonName((*refused)->type),
                              (*refused)->getMessage(*AppLocalizations::current())};
    };
    services.promptBlockedConnect = [&guard, refused](const BlockedConnect &) {
        // Without a stored refusal, as before a first check, the prompt does nothing.
        if (*refused) {
            guard.promptBlockedConnect(**refused);
        }
    };
    services.startGuard = [&guard] { guard.startGuard(); };
    services.stopGuard = [&guard] { guard.stopGuard(); };
    setConnectToggleServices(std::move(services));
}

} // namespace vesk::account
