#pragma once

#include "account/common/domain_records.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <chrono>
#include <functional>

namespace vesk {

class ProviderContainer;

// The shell's look at the panel's notices: a fetch shortly after start, and the notice dialog opened at most once
// per run when a notice is due to pop up (not closed for good, not turned off for today). Notices are the panel's
// signed-in data: signed out at that moment, the look waits for the sign-in instead of asking the panel without a
// session.
class StartupNotices {
public:
    static constexpr std::chrono::seconds delay{3};

    struct Hooks {
        // Whether a user is signed in.
        std::function<bool()> signedIn;
        // Fetches the notices into the notice state (reusing a fresh list).
        std::function<Task<void>()> fetch;
        // Opens the notice dialog on the notices due to pop up; completes when it is closed.
        std::function<Task<void>(QList<account::DomainNotice>)> show;
    };

    StartupNotices(ProviderContainer &state, Hooks hooks);

    // Schedules the fetch `delay` after now.
    void start();
    // The sign-in state changed: a look that waited for it runs now.
    void signInChanged();
    // The fetch and, when due and not shown yet in this run, the dialog.
    Task<void> run();
    bool popupShown() const { return shown; }

    // The product's hooks: the notice notifier, and the notice dialog with the popup's choices.
    static Hooks standardHooks(ProviderContainer &state);

private:
    ProviderContainer &state;
    Hooks hooks;
    Timer timer;
    bool shown = false;
    bool waitingForSignIn = false;
};

} // namespace vesk
