#pragma once

#include "platform/launch_at_startup.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Brings the platform's launch-at-start-up registration in line with the app setting. Failures never reach
// the user: they are logged and reported, and answered with "unknown" (isEnable) or false.
class AutoLaunch {
public:
    using IssueReporter = std::function<void(const QString &issue, const QString &detail)>;
    using Logger = std::function<void(const QString &line)>;

    // Defaults: the process log and the crash reporter's issue channel.
    explicit AutoLaunch(platform::LaunchAtStartup &facility, Logger log = {}, IssueReporter report = {});

    std::optional<bool> isEnable();
    bool enable();
    bool disable();
    // Enables or disables only when the registration differs from `wanted`.
    void updateStatus(bool wanted);

private:
    template <typename Fn> auto guarded(const QString &operation, Fn fn) -> std::optional<decltype(fn())>;

    platform::LaunchAtStartup &facility;
    Logger log;
    IssueReporter report;
};

} // namespace vesk
