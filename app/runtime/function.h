#pragma once

#include "runtime/clock.h"
#include "runtime/launch.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vesk {

// Keys of the debounced and throttled jobs. Each tag belongs to exactly one job, because the
// global debouncer and throttler are shared by the whole client.
enum class FunctionTag {
    updateClashConfig,
    setupClashConfig,
    updateStatus,
    updateGroups,
    addCheckIpNum,
    applyProfile,
    savePreferences,
    changeProxy,
    checkIp,
    updateDelay,
    autoLaunch,
    renderPause,
    logs,
};

// The tag's name, for diagnostics only.
QString functionTagName(FunctionTag tag);

namespace detail {

template <typename T> struct IsTask : std::false_type {
};
template <typename T> struct IsTask<Task<T>> : std::true_type {
};

// Wraps a job so that nothing it throws escapes into the timer: a plain function runs guarded, a
// coroutine is launched guarded. Either way the error is reported under `where`.
template <typename Fn> std::function<void()> guardedJob(const QString &where, Fn fn)
{
    using Result = std::invoke_result_t<Fn &>;
    if constexpr (IsTask<Result>::value) {
        return [where, fn = std::move(fn)]() {
            // The launcher keeps this callable (and so `fn` and its captures) alive until the
            // coroutine ends.
            launch(where, [fn]() mutable -> Task<void> { co_await fn(); });
        };
    } else {
        static_assert(std::is_void_v<Result>, "a debounced or throttled job returns nothing or a Task");
        return [where, fn = std::move(fn)]() mutable { runGuarded(where, [&fn] { fn(); }); };
    }
}

// A job bound to its positional arguments. The arguments live as long as the job, also across
// the awaits of a coroutine job.
template <typename Fn, typename... Args> auto boundJob(Fn fn, std::tuple<Args...> args)
{
    return [fn = std::move(fn), args = std::move(args)]() mutable { return std::apply(fn, args); };
}

// One single-shot timer per tag. The entry is gone before the job runs, so the job may schedule
// its own tag again, and a job that fails leaves the tag usable.
class TaggedTimers {
public:
    // Replaces the tag's pending job, if any.
    void schedule(FunctionTag tag, std::function<void()> job, std::chrono::milliseconds duration);
    void cancel(FunctionTag tag);
    bool isPending(FunctionTag tag) const;

private:
    std::map<FunctionTag, Timer> timers;
};

} // namespace detail

// Runs a job once a burst of calls has gone quiet: only the last call of a burst runs, its
// duration after that call, with that call's function and arguments.
class Debouncer {
public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    Debouncer() = default;
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    // `fn` returns nothing or a Task; what it throws is reported as an uncaught error.
    template <typename Fn> void call(FunctionTag tag, Fn fn, std::chrono::milliseconds duration = defaultDuration)
    {
        timers.schedule(tag, detail::guardedJob(QStringLiteral("debounced ") + functionTagName(tag), std::move(fn)),
                        duration);
    }

    // As above, with `fn` called on the elements of `args`.
    template <typename Fn, typename... Args>
    void call(FunctionTag tag, Fn fn, std::tuple<Args...> args, std::chrono::milliseconds duration = defaultDuration)
    {
        call(tag, detail::boundJob(std::move(fn), std::move(args)), duration);
    }

    // Drops the tag's pending job without running it.
    void cancel(FunctionTag tag) { timers.cancel(tag); }
    bool isPending(FunctionTag tag) const { return timers.isPending(tag); }

private:
    detail::TaggedTimers timers;
};

// Runs a job at most once per interval: the first call of an interval is scheduled to run at its
// end, later calls inside the interval are dropped.
class Throttler {
public:
    Throttler() = default;
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    // Returns true when the call was dropped (its function never runs), false when it was
    // scheduled. `fn` returns nothing or a Task; what it throws is reported as an uncaught error.
    template <typename Fn> bool call(FunctionTag tag, Fn fn, std::chrono::milliseconds duration)
    {
        if (isPending(tag)) {
            return true;
        }
        timers.schedule(tag, detail::guardedJob(QStringLiteral("throttled ") + functionTagName(tag), std::move(fn)),
                        duration);
        return false;
    }

    // Drops the tag's pending job without running it.
    void cancel(FunctionTag tag) { timers.cancel(tag); }
    bool isPending(FunctionTag tag) const { return timers.isPending(tag); }

private:
    detail::TaggedTimers timers;
};

// The one debouncer and the one throttler of the client.
Debouncer &debouncer();
Throttler &throttler();

// Runs `task` and, while `tryAgain` says its result is unsatisfactory, again at once, at most
// three runs in all; returns the last result. An error of a run ends the retry and reaches the
// caller.
template <typename TaskFn, typename Predicate>
requires detail::IsTask<std::invoke_result_t<TaskFn &>>::value std::invoke_result_t<TaskFn &> retry(TaskFn task,
                                                                                                    Predicate tryAgain)
{
    constexpr int maxRuns = 3;
    auto result = co_await task();
    for (int runs = 1; runs < maxRuns && tryAgain(std::as_const(result)); ++runs) {
        result = co_await task();
    }
    co_return std::move(result);
}

} // namespace vesk
