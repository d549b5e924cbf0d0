#pragma once

#include "runtime/async_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include <concepts>
#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vesk {

template <typename T = void> class Task;

// Hands an error that no caller will ever see to the process-wide handler (launch.cpp).
void reportUncaught(const QString &where, std::exception_ptr error);

// Thrown into a coroutine bound to an owner (bindOwner) when it resumes after the owner is gone: it unwinds the frame
// and whoever awaits the task, and is never reported as an error. Not a std::exception, so that handlers of errors
// do not take it for one; a `catch (...)` in a bound coroutine rethrows it first (frame_scope.h).
struct OwnerGone {};

// `co_await bindOwner(this)` in a member coroutine: from then on every resumption checks that the owner still lives.
struct OwnerBinding {
    QObject *owner = nullptr;
};
inline OwnerBinding bindOwner(QObject *owner)
{
    return OwnerBinding{owner};
}

namespace detail {

template <typename A>
concept HasAwaitMethods = requires(A a, std::coroutine_handle<> h)
{
    {
        a.await_ready()
        } -> std::convertible_to<bool>;
    a.await_suspend(h);
    a.await_resume();
};
template <typename A>
concept HasMemberCoAwait = requires(A &&a)
{
    std::forward<A>(a).operator co_await();
};
template <typename A>
concept HasFreeCoAwait = requires(A &&a)
{
    operator co_await(std::forward<A>(a));
};
template <typename A>
concept HasQCoroAwaiter = requires
{
    typename QCoro::detail::awaiter_type<std::remove_cvref_t<A>>::type;
};

class PromiseBase {
public:
    PromiseBase() : context(currentAsyncContext()), outer(currentAsyncContext()) {}

    std::suspend_never initial_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    // The coroutine leaves the thread: remember its own context, give the thread back the
    // context of whoever started or resumed it.
    void onSuspend()
    {
        context = currentAsyncContext();
        currentAsyncContext() = outer;
    }
    // The suspension did not happen after all.
    void cancelSuspend() { currentAsyncContext() = context; }
    // The coroutine runs again, resumed by somebody with their own context.
    void onResume()
    {
        outer = currentAsyncContext();
        currentAsyncContext() = context;
    }

    template <typename U> auto await_transform(U &&value);

    // Set by bindOwner: resumptions after the owner went throw OwnerGone.
    bool ownerBound = false;
    QPointer<QObject> owner;

    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool observed = false;
    bool detached = false;
    QString detachLabel;
    AsyncContext context;
    AsyncContext outer;
};

// Wraps whatever a task awaits so that the task's context is restored when it resumes.
template <typename Inner> class ContextAwaiter {
public:
    ContextAwaiter(PromiseBase &promise, Inner &&inner) : promise(promise), inner(std::forward<Inner>(inner)) {}

    bool await_ready() { return inner.await_ready(); }

    template <typename Handle> auto await_suspend(Handle h)
    {
        promise.onSuspend();
        suspended = true;
        using R = decltype(inner.await_suspend(h));
        try {
            if constexpr (std::is_same_v<R, bool>) {
                if (!inner.await_suspend(h)) {
                    promise.cancelSuspend();
                    suspended = false;
                    return false;
                }
                return true;
            } else {
                return inner.await_suspend(h);
            }
        } catch (...) {
            // The awaited operation failed before suspending: the coroutine goes on at once (with the
            // error), so it must do so in its own context.
            promise.cancelSuspend();
            suspended = false;
            throw;
        }
    }

    decltype(auto) await_resume()
    {
        if (suspended) {
            suspended = false;
            promise.onResume();
        }
        if (promise.ownerBound && !promise.owner) {
            // What the wait produced is taken all the same (an awaited task frees its frame there), then dropped:
            // nothing of it may reach code that would touch the owner.
            try {
                static_cast<void>(inner.await_resume());
            } catch (...) {
            }
            throw OwnerGone{};
        }
        return inner.await_resume();
    }

private:
    PromiseBase &promise;
    Inner inner;
    bool suspended = false;
};

template <typename U> auto PromiseBase::await_transform(U &&value)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<U>, OwnerBinding>) {
        ownerBound = true;
        owner = value.owner;
        return ContextAwaiter<std::suspend_never>(*this, std::suspend_never{});
    } else if constexpr (HasQCoroAwaiter<U>) {
        using Inner = QCoro::detail::awaiter_type_t<std::remove_cvref_t<U>>;
        return ContextAwaiter<Inner>(*this, Inner{value});
    } else if constexpr (HasMemberCoAwait<U>) {
        using Inner = decltype(std::forward<U>(value).operator co_await());
        return ContextAwaiter<Inner>(*this, std::forward<U>(value).operator co_await());
    } else if constexpr (HasFreeCoAwait<U>) {
        using Inner = decltype(operator co_await(std::forward<U>(value)));
        return ContextAwaiter<Inner>(*this, operator co_await(std::forward<U>(value)));
    } else {
        static_assert(HasAwaitMethods<std::remove_cvref_t<U>>, "not awaitable");
        using Inner = std::conditional_t<std::is_lvalue_reference_v<U>, U, std::remove_cvref_t<U>>;
        return ContextAwaiter<Inner>(*this, std::forward<U>(value));
    }
}

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }

    template <typename Promise> std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept
    {
        auto &promise = h.promise();
        currentAsyncContext() = promise.outer;
        if (promise.continuation) {
            return promise.continuation;
        }
        if (promise.detached) {
            if (promise.error) {
                reportUncaught(promise.detachLabel, promise.error);
            }
            h.destroy();
        }
        return std::noop_coroutine();
    }

    void await_resume() const noexcept {}
};

template <typename T> class Promise : public PromiseBase {
public:
    Task<T> get_return_object() noexcept;
    FinalAwaiter final_suspend() const noexcept { return {}; }

    template <typename U>
    requires std::constructible_from<T, U &&>
    void return_value(U &&v) { value.emplace(std::forward<U>(v)); }

    std::optional<T> value;
};

template <> class Promise<void> : public PromiseBase {
public:
    Task<void> get_return_object() noexcept;
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() noexcept {}
};

} // namespace detail

// A coroutine that starts at once (like QCoro::Task) and carries the AsyncContext of the code
// that created it across every co_await. Dropping an unfinished task detaches it: it runs to its
// end, and an error nobody awaited goes to the uncaught-error handler.
template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : handle(handle) {}
    Task(Task &&other) noexcept : handle(std::exchange(other.handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            release(QStringLiteral("task"));
            handle = std::exchange(other.handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { release(QStringLiteral("task")); }

    bool isReady() const { return !handle || handle.done(); }

    // Lets the task run on without an owner; `where` names it when it fails.
    void detach(const QString &where) { release(where); }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            Handle handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            void await_suspend(std::coroutine_handle<> awaiting) const
            {
                auto &promise = handle.promise();
                if (promise.continuation) {
                    // The task's end resumes one coroutine: a second one would wait forever, unseen.
                    throw std::logic_error("a task is already awaited by another coroutine");
                }
                promise.continuation = awaiting;
            }
            T await_resume() const
            {
                if (!handle) {
                    throw std::logic_error("awaiting an empty task");
                }
                auto &promise = handle.promise();
                promise.observed = true;
                // The owner dropped the task while this awaiter waited for it: the frame stayed for the
                // awaiter, who frees it once the result is taken.
                const struct FreeIfOrphaned {
                    Handle handle;
                    ~FreeIfOrphaned()
                    {
                        if (handle.promise().detached) {
                            handle.destroy();
                        }
                    }
                } orphan{handle};
                if (promise.error) {
                    std::rethrow_exception(promise.error);
                }
                if constexpr (!std::is_void_v<T>) {
                    return std::move(*promise.value);
                }
            }
        };
        return Awaiter{handle};
    }

private:
    void release(const QString &where)
    {
        if (!handle) {
            return;
        }
        auto &promise = handle.promise();
        if (handle.done()) {
            if (promise.error && !promise.observed) {
                reportUncaught(where, promise.error);
            }
            handle.destroy();
        } else {
            promise.detached = true;
            promise.detachLabel = where;
        }
        handle = {};
    }

    Handle handle;
};

template <typename T> Task<T> detail::Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> detail::Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

} // namespace vesk
