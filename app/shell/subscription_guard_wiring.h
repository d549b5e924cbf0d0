#pragma once

#include "account/features/subscription/services/subscription_guard_service.h"

namespace vesk {
class AppController;
class DetectionState;
class ProviderContainer;
struct ControllerHooks;
namespace account {
class AccountRouter;
}
} // namespace vesk

namespace vesk::account {

// The parts of the client the guard acts through; any may be absent (its hooks then stay empty).
struct GuardWiring {
    AppController *controller = nullptr;
    AccountRouter *router = nullptr;
    DetectionState *detection = nullptr;
    // The container whose application state tells whether a connection is up.
    ProviderContainer *container = nullptr;
};

// The guard's hooks over the controller, the dialogs, the router, the exit-IP detection and the configuration
// facade. The account refresh, the URL pool's download and demotion and the profile save belong to their own
// services, which set those hooks when they are wired.
SubscriptionGuardHooks guardHooks(const GuardWiring &wiring);

// Lets the controller's connect and disconnect go through the guard.
void installGuardHooks(ControllerHooks &hooks, SubscriptionGuardService &guard = subscriptionGuardService());

// Lets the connect controls ask the guard before connecting, show its refusal, and start and stop it; the
// controls' other services are kept.
void installGuardIntoConnectToggle(SubscriptionGuardService &guard = subscriptionGuardService());

} // namespace vesk::account
