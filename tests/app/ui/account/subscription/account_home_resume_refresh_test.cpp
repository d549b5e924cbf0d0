/*
 * Calls the resume handler by hand on a virtual clock to show which lifecycle changes start a
 * silent refresh and when the next one may follow a failed one.
 */
#include "ui/account/subscription/account_home_resume_refresh.h"

#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

TEST(AccountHomeResume, ASilentRefreshAtMostEveryFiveMinutesWhileShownAndSignedIn)
{
    test::VirtualClock clock;
    int refreshes = 0;
    AccountHomeResumeRefresh page([&]() -> Task<void> {
        ++refreshes;
        throw std::runtime_error("SocketException: offline");
    });

    EXPECT_FALSE(page.didChangeAppLifecycleState(Qt::ApplicationActive, true, false)) << "signed out";
    EXPECT_FALSE(page.didChangeAppLifecycleState(Qt::ApplicationActive, false, true)) << "page not shown";
    EXPECT_FALSE(page.didChangeAppLifecycleState(Qt::ApplicationInactive, true, true)) << "not a resume";
    EXPECT_TRUE(page.didChangeAppLifecycleState(Qt::ApplicationActive, true, true));
    test::drainEvents();
    clock.advance(299s);
    EXPECT_FALSE(page.didChangeAppLifecycleState(Qt::ApplicationActive, true, true)) << "within 300 s";
    // Now exactly 300 s after the accepted resume, so the limit itself already allows a refresh;
    // the refused resume at 299 s did not restart the interval, or this one would be refused too.
    clock.advance(1s);
    EXPECT_TRUE(page.didChangeAppLifecycleState(Qt::ApplicationActive, true, true));
    test::drainEvents();
    EXPECT_EQ(refreshes, 2) << "a failed refresh is swallowed";
}

} // namespace
} // namespace vesk::account
