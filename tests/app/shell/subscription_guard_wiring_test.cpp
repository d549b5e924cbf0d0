/*
 * Checks that the controller's hooks drive a real guard and that hooks built without parts are
 * either empty or give a harmless default.
 */
#include "shell/subscription_guard_wiring.h"

#include "shell/controller.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

// The guard is never initialized here, yet starting it still arms the refresh timer.
TEST(SubscriptionGuardWiring, ControllerConnectsThroughTheGuard)
{
    test::VirtualClock clock;
    SubscriptionGuardService guard;
    ControllerHooks hooks;
    installGuardHooks(hooks, guard);
    // Without the account home's reader every connect passes.
    EXPECT_TRUE(test::await(hooks.enforceBeforeConnect(true), &clock));
    hooks.startGuard();
    EXPECT_TRUE(guard.isGuarding());
    EXPECT_TRUE(guard.hasRefreshTimer());
    hooks.stopGuard();
    EXPECT_FALSE(guard.isGuarding());
    EXPECT_FALSE(guard.hasRefreshTimer());
}

TEST(SubscriptionGuardWiring, MissingPartsLeaveTheirHooksEmpty)
{
    const SubscriptionGuardHooks hooks = guardHooks({});
    EXPECT_FALSE(hooks.updateStatus);
    EXPECT_FALSE(hooks.isConnected);
    EXPECT_FALSE(hooks.navigate);
    EXPECT_FALSE(hooks.setNodeUnreachableHook);
    EXPECT_FALSE(hooks.serialDownload);
    // These two stay callable without parts, answering with an empty string and false, while the
    // hooks above are left empty for callers to test.
    ASSERT_TRUE(hooks.apiProxyUrl);
    EXPECT_EQ(hooks.apiProxyUrl(), QString());
    ASSERT_TRUE(hooks.hasNavigator);
    EXPECT_FALSE(hooks.hasNavigator());
}

} // namespace
} // namespace vesk::account
