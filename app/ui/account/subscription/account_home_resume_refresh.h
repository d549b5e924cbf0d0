#pragma once

#include "runtime/task.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// The account home's answer to the application coming back to the foreground: a silent reload of the subscription
// data (no re-import), at most once per 300 s, only while the page is shown and the user is signed in.
class AccountHomeResumeRefresh {
public:
    static constexpr std::chrono::seconds kSpacing{300};

    // The reload: the sign-in notifier's silent subscription refresh without a re-import.
    using Refresh = std::function<Task<void>()>;

    explicit AccountHomeResumeRefresh(Refresh refresh);

    // Called on every change of the application state; true when a reload was started.
    bool didChangeAppLifecycleState(Qt::ApplicationState state, bool mounted, bool signedIn);

private:
    Refresh refresh;
    // Monotonic milliseconds of the last reload this page started.
    std::optional<qint64> lastResumeRefresh;
};

// The home branch of the account shell. The shell keeps its branches alive while another one is shown, so the home's
// answer to the application coming back lasts from the first time a home page was made until the sign-out ends the
// shell, whichever page is on screen then (the user centre, the plans): not only while the home itself is drawn.
class AccountHomeBranch {
public:
    // A home page was made: the branch is there from now on. The latest page's reload is the one used.
    void mount(AccountHomeResumeRefresh::Refresh reload);
    // The sign-out ends the shell and its branches; the next home starts afresh.
    void unmount();
    bool mounted() const { return resume.has_value(); }

    // Called on every change of the application state; true when a reload was started.
    bool didChangeAppLifecycleState(Qt::ApplicationState state, bool signedIn);

private:
    std::shared_ptr<AccountHomeResumeRefresh::Refresh> reload = std::make_shared<AccountHomeResumeRefresh::Refresh>();
    std::optional<AccountHomeResumeRefresh> resume;
};

} // namespace vesk::account
