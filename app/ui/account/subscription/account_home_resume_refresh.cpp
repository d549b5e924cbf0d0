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

void AccountHomeBranch::mount(AccountHomeResumeRefresh::Refresh next)
{
    if (next) {
        *reload = std::move(next);
    }
    if (!resume) {
        // The reload of whichever page made the branch last; a page gone meanwhile leaves its services behind.
        resume.emplace([reload = reload]() -> Task<void> {
            const AccountHomeResumeRefresh::Refresh current = *reload;
            if (current) {
                co_await current();
            }
        });
    }
}

void AccountHomeBranch::unmount()
{
    resume.reset();
}

bool AccountHomeBranch::didChangeAppLifecycleState(Qt::ApplicationState state, bool signedIn)
{
    return resume && resume->didChangeAppLifecycleState(state, true, signedIn);
}

} // namespace vesk::account
