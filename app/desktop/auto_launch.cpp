/*
 * Wraps the platform's start-up registration so that its exceptions end here. Queries and changes
 * run through guarded, which turns a throw into a log line, an issue report and an empty result.
 * updateStatus combines them: it asks for the present state first and changes it only if needed.
 */
#include "desktop/auto_launch.h"

#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "runtime/launch.h"

namespace vesk {

// Inside the initialisers log and report mean the parameters, so an empty function is replaced
// before it reaches the member.
AutoLaunch::AutoLaunch(platform::LaunchAtStartup &facility, Logger log, IssueReporter report)
    : facility(facility), log(log ? std::move(log) : Logger([](const QString &line) { commonPrint().log(line); })),
      report(report ? std::move(report) : IssueReporter([](const QString &issue, const QString &detail) {
          CrashReporter::reportIssue(issue, detail);
      }))
{
}

template <typename Fn> auto AutoLaunch::guarded(const QString &operation, Fn fn) -> std::optional<decltype(fn())>
{
    try {
        return fn();
    } catch (...) {
        // The report carries only the operation's name; the error text goes to the log alone.
        log(QStringLiteral("[autolaunch] ") + operation + QStringLiteral(" 失败: ") +
            describeError(std::current_exception()));
        report(QStringLiteral("autolaunch_failed"), operation);
        return std::nullopt;
    }
}

std::optional<bool> AutoLaunch::isEnable()
{
    return guarded(QStringLiteral("isEnabled"), [this] { return facility.isEnabled(); });
}

bool AutoLaunch::enable()
{
    try {
        facility.ensureApprovalStore();
    } catch (...) {
        // Without the approval store the registration may still work: go on.
        log(QStringLiteral("[autolaunch] 建 StartupApproved 键失败(继续尝试): ") +
            describeError(std::current_exception()));
    }
    // The lambda returns true just to mark completion; after a throw the empty optional becomes
    // false.
    return guarded(QStringLiteral("enable"),
                   [this] {
                       facility.enable();
                       return true;
                   })
        .value_or(false);
}

bool AutoLaunch::disable()
{
    return guarded(QStringLiteral("disable"),
                   [this] {
                       facility.disable();
                       return true;
                   })
        .value_or(false);
}

void AutoLaunch::updateStatus(bool wanted)
{
    // An unknown state is an empty optional, which equals neither true nor false, so a failed
    // query still leads to an attempt.
    if (isEnable() == wanted) {
        return;
    }
    if (wanted) {
        enable();
    } else {
        disable();
    }
}

} // namespace vesk
