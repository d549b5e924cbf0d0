#pragma once

#include "runtime/async_context.h"
#include "runtime/task.h"

#include <QString>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

// A fresh log correlation id: prefix, a process-wide counter and the time (milliseconds modulo
// 36^3), the last two in base 36, joined by "-" (for example "connect-1-a0b").
QString newLogCid(const QString &prefix);

// The correlation id of the work running now, or none outside any runWithLogCid.
std::optional<QString> currentLogCid();

namespace detail {

template <typename T> struct IsTask : std::false_type {
};
template <typename T> struct IsTask<Task<T>> : std::true_type {
};

// Keeps the body (and so a lambda's captures) alive in the coroutine frame until it has finished.
template <typename T, typename F> Task<T> runOwningBody(F body)
{
    if constexpr (std::is_void_v<T>) {
        co_await body();
    } else {
        co_return co_await body();
    }
}

template <typename T> struct TaskValue;
template <typename T> struct TaskValue<Task<T>> {
    using type = T;
};

} // namespace detail

// Runs `body` with `id` as the current correlation id. A body returning a vesk::Task keeps the id
// across every co_await of everything it runs, and no other work sees it; the task is returned
// for the caller to await. Any other body simply runs under the id.
template <std::invocable F> auto runWithLogCid(const QString &id, F body)
{
    AsyncContext context = currentAsyncContext();
    context.logCid = id;
    AsyncContextScope scope(std::move(context));
    using R = std::invoke_result_t<F &>;
    if constexpr (detail::IsTask<R>::value) {
        return detail::runOwningBody<typename detail::TaskValue<R>::type>(std::move(body));
    } else {
        return body();
    }
}

} // namespace vesk
