/*
 * Keeps at most one pending job per tag behind the shared debouncer and throttler. Scheduling a
 * tag again replaces its waiting job, which gives the debouncer its last-call-wins behaviour; the
 * throttler asks isPending first and so keeps the job already waiting.
 */
#include "runtime/function.h"

namespace vesk {
QString functionTagName(FunctionTag tag)
{
    switch (tag) {
    case FunctionTag::updateClashConfig:
        return QStringLiteral("updateClashConfig");
    case FunctionTag::setupClashConfig:
        return QStringLiteral("setupClashConfig");
    case FunctionTag::updateStatus:
        return QStringLiteral("updateStatus");
    case FunctionTag::updateGroups:
        return QStringLiteral("updateGroups");
    case FunctionTag::addCheckIpNum:
        return QStringLiteral("addCheckIpNum");
    case FunctionTag::applyProfile:
        return QStringLiteral("applyProfile");
    case FunctionTag::savePreferences:
        return QStringLiteral("savePreferences");
    case FunctionTag::changeProxy:
        return QStringLiteral("changeProxy");
    case FunctionTag::checkIp:
        return QStringLiteral("checkIp");
    case FunctionTag::updateDelay:
        return QStringLiteral("updateDelay");
    case FunctionTag::autoLaunch:
        return QStringLiteral("autoLaunch");
    case FunctionTag::renderPause:
        return QStringLiteral("renderPause");
    case FunctionTag::logs:
        return QStringLiteral("logs");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("unknown");
}

namespace detail {

void TaggedTimers::schedule(FunctionTag tag, std::function<void()> job, std::chrono::milliseconds duration)
{
    timers[tag].start(duration, [this, tag, job = std::move(job)]() {
        // Erasing the entry destroys the Timer and may free this closure, so the job is copied to
        // the stack first and no capture is touched afterwards.
        const std::function<void()> run = job;
        timers.erase(tag);
        run();
    });
}

void TaggedTimers::cancel(FunctionTag tag)
{
    timers.erase(tag);
}

bool TaggedTimers::isPending(FunctionTag tag) const
{
    const auto it = timers.find(tag);
    // An entry can outlast its clock and then never fires; without the isActive check the
    // throttler would drop that tag's calls for good.
    return it != timers.end() && it->second.isActive();
}

} // namespace detail

// Never destroyed: a job may still be pending at exit, and its timer must not outlive the clock
// it was started on during static destruction.
Debouncer &debouncer()
{
    static auto *instance = new Debouncer;
    return *instance;
}

// Left undestroyed for the same reason as the debouncer.
Throttler &throttler()
{
    static auto *instance = new Throttler;
    return *instance;
}

} // namespace vesk
