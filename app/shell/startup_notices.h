#pragma once

#include "account/common/domain_records.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <array>
#include <chrono>
#include <functional>

namespace vesk {

// The shell's automatic notice popup: it watches the notice state and opens the notice dialog at most once per run
// when a notice is due to pop up (not closed for good, not turned off for today), whichever fetch brought it (its
// own shortly after start, the account home's, the banner's). Notices are the panel's signed-in data: signed out at
// the moment of its own fetch, that fetch waits for the sign-in instead of asking the panel without a session.
class StartupNotices {
public:
    static constexpr std::chrono::seconds delay{3};
    // The waits before each try at showing the popup (7.3 s in all); a try finds the window not ready when there is
    // none yet or when a press is under way, which belongs to what it began on, never to the popup.
    static constexpr std::array<std::chrono::milliseconds, 6> attemptWaits{
        std::chrono::milliseconds(300),  std::chrono::milliseconds(500),  std::chrono::milliseconds(800),
        std::chrono::milliseconds(1200), std::chrono::milliseconds(1800), std::chrono::milliseconds(2700)};

    struct Hooks {
        // Whether a user is signed in.
        std::function<bool()> signedIn;
        // Fetches the notices into the notice state (reusing a fresh list).
        std::function<Task<void>()> fetch;
        // Opens the notice dialog on the notices due to pop up; completes when it is closed.
        std::function<Task<void>(QList<account::DomainNotice>)> show;
        // Whether the popup may open now: a window to open it on, and no mouse button held down.
        std::function<bool()> canShow;
    };

    // Watches the notice state from now on.
    StartupNotices(ProviderContainer &state, Hooks hooks);

    // Schedules the fetch `delay` after now.
    void start();
    // The sign-in state changed: a fetch that waited for it runs now.
    void signInChanged();
    // The fetch, then a look at the notice state as it stands (a fresh list reused by the fetch changes nothing).
    Task<void> run();
    bool popupShown() const { return shown; }

    // The product's hooks: the notice notifier, the notice dialog with the popup's choices, and the root window and
    // the mouse's buttons.
    static Hooks standardHooks(ProviderContainer &state);

private:
    // A change of the notice state, or the look after the fetch: starts a series of tries when a popup is due.
    void consider();
    void scheduleTry();
    void tryShow();

    ProviderContainer &state;
    Hooks hooks;
    ProviderSubscription watch;
    Timer fetchTimer;
    Timer tryTimer;
    bool shown = false;
    bool trying = false;
    std::size_t tryIndex = 0;
    bool waitingForSignIn = false;
};

} // namespace vesk
