#pragma once

// Heavy work (parsing, converting, writing large documents) runs on a worker of the global thread pool while the
// awaiting coroutine gives the event loop back; the result, or what the work threw, comes back to the awaiting
// thread. QtConcurrent alone would hand our exceptions over as anonymous ones, which the callers' error texts need.

#include "runtime/task.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk {

// Gives the pages that freed heap holds back to the system. The allocator keeps what a worker freed in that worker's
// arena: after a large profile's YAML tree (hundreds of megabytes for 20,000 nodes) the process would stay that large.
// Costly enough to call only on a worker, after such work.
inline void releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The work owns what it captures: the awaiting coroutine may touch its own copies meanwhile, never the work's.
template <class F> Task<std::invoke_result_t<F &>> onWorker(F work)
{
    using T = std::invoke_result_t<F &>;
    if constexpr (std::is_void_v<T>) {
        auto running = QtConcurrent::run([work = std::move(work)]() mutable -> std::exception_ptr {
            try {
                work();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        if (const std::exception_ptr error = co_await running) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome {
            std::optional<T> value;
            std::exception_ptr error;
        };
        // Handed over behind a pointer: the future gives its result as a copy, which for a large document would
        // be a deep copy on the awaiting thread.
        auto running = QtConcurrent::run([work = std::move(work)]() mutable -> std::shared_ptr<Outcome> {
            auto out = std::make_shared<Outcome>();
            try {
                out->value.emplace(work());
            } catch (...) {
                out->error = std::current_exception();
            }
            return out;
        });
        const std::shared_ptr<Outcome> out = co_await running;
        if (out->error) {
            std::rethrow_exception(out->error);
        }
        co_return std::move(*out->value);
    }
}

// Lets a worker free what `held` owns once its last owner lets go here: destroying a document of thousands of nodes
// keeps the event loop busy for tens of milliseconds. Nothing waits for it.
template <class T> void releaseOnWorker(std::shared_ptr<T> held)
{
    if (held) {
        // Boxed: whichever copy of the task goes last, the value itself is let go on the worker.
        auto box = std::make_shared<std::shared_ptr<T>>(std::move(held));
        QThreadPool::globalInstance()->start([box] { box->reset(); });
    }
}

// Work that is heavy only for large inputs: on a worker when `heavy`, otherwise in place, where the hop to a worker
// would cost more than the work and the caller keeps its own pace (a relaunch, a state change seen at once).
template <class F> Task<std::invoke_result_t<F &>> onWorkerIf(bool heavy, F work)
{
    if (heavy) {
        co_return co_await onWorker(std::move(work));
    }
    co_return work();
}

} // namespace vesk
