#pragma once

#include "account/features/update_check/models/update_check_state.h"
#include "runtime/task.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// The shell's automatic update check: throttled by time and by what the update section says, and followed by the
// update dialog when a newer version is offered that the user has not put off.
class UpdateAutoCheck {
public:
    static constexpr auto lastAtKey = "update_check_auto_last_at";
    static constexpr auto signatureKey = "update_check_auto_sig";
    static constexpr auto dismissedVersionKey = "update_check_dismissed_version";
    static constexpr auto dismissedAtKey = "update_check_dismissed_at";
    static constexpr qint64 kWindowMs = 21'600'000;
    // Stored instead of the current time after a failure, so that the next attempt comes 30 minutes later.
    static constexpr qint64 kFailureBackdateMs = 19'800'000;
    static constexpr qint64 kDismissalMs = 259'200'000;

    // Shows the update dialog for the state and completes once it has closed; `dismissible` lets a tap outside
    // close it.
    using ShowDialog = std::function<Task<void>(UpdateCheckState state, bool dismissible)>;

    UpdateAutoCheck(ProviderContainer &container, ShowDialog showDialog);

    // One flow at a time; asked again meanwhile, it runs one more flow after the current one (dialog included).
    void request();
    bool isRunning() const { return running; }
    // One flow: throttle, check, store, dialog.
    Task<void> runOnce();

    // Whether a non-forced update was put off recently enough not to be offered again yet.
    static bool isDismissed(const UpdateCheckState &state, const std::optional<QString> &dismissedVersion,
                            qint64 dismissedAtMs, qint64 nowMs);

private:
    Task<void> loop();

    ProviderContainer &container;
    ShowDialog showDialog;
    bool running = false;
    bool again = false;
};

} // namespace vesk::account
