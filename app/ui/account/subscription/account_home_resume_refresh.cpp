#include "ui/account/subscription/account_home_resume_refresh.h"

#include "runtime/clock.h"
#include "runtime/launch.h"

#include <utility>

namespace vesk::account {

namespace {

// A failed reload is not the user's concern here: the next resume or the guard's own refresh tries again.
Task<void> refreshQuietly(AccountHomeResumeRefresh::Refresh refresh)
{
    try {
        Task<void> running = refresh();
        co_await running;
    } catch (...) {
    }
}

} // namespace

AccountHomeResumeRefresh::AccountHomeResumeRefresh(Refresh refresh) : refresh(std::move(refresh)) {}

bool AccountHomeResumeRefresh::didChangeAppLifecycleState(Qt::ApplicationState state, bool mounted, bool signedIn)
{
    if (state != Qt::ApplicationActive || !mounted || !signedIn || !refresh) {
        return false;
    }
    const qint64 now = Clock::instance().monotonicMs();
    if (lastResumeRefresh && now - *lastResumeRefresh < std::chrono::milliseconds(kSpacing).count()) {
        return false;
    }
    lastResumeRefresh = now;
    launch(QStringLiteral("resume refresh"), refreshQuietly(refresh));
    return true;
}

} // namespace vesk::account
