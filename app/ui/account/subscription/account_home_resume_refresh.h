#pragma once

#include "runtime/task.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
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

} // namespace vesk::account
