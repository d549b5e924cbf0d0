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

#include <concepts>
#include <cstddef>
#include <exception>
#include <limits>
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

// The one rule for what runs on a worker, for every kind of heavy work (reading, decoding, parsing, converting,
// encrypting, writing or freeing an input): an input of at least this many bytes. Below it the hop to a worker costs
// more than the work, and the caller keeps its own pace (a relaunch, a state change seen at once); above it the
// slowest of these passes, a JSON parse, holds the event loop for more than a few milliseconds of a frame.
inline constexpr qsizetype kWorkerInputBytes = 256 * 1024;

// What a profile's node takes as text, in YAML or JSON: a few hundred bytes. An input counted in nodes (a profile's
// proxies, the core's node lists) is measured in bytes with it, so the one figure above decides for both.
inline constexpr qsizetype kBytesPerNode = 256;

constexpr qsizetype bytesOfNodes(std::size_t nodes)
{
    constexpr auto most = std::size_t(std::numeric_limits<qsizetype>::max() / kBytesPerNode);
    return nodes > most ? std::numeric_limits<qsizetype>::max() : qsizetype(nodes) * kBytesPerNode;
}

constexpr bool runsOnWorker(qsizetype inputBytes)
{
    return inputBytes >= kWorkerInputBytes;
}

// Work whose cost grows with its input: on a worker when the rule above says so, otherwise in place. The size is
// asked for, not a verdict, so that no caller decides with a figure of its own.
template <std::integral N, class F> Task<std::invoke_result_t<F &>> onWorkerFor(N inputBytes, F work)
{
    static_assert(!std::same_as<N, bool>, "the input's size, not a verdict");
    const bool heavy =
        std::cmp_greater(inputBytes, std::numeric_limits<qsizetype>::max()) || runsOnWorker(qsizetype(inputBytes));
    if (heavy) {
        co_return co_await onWorker(std::move(work));
    }
    co_return work();
}

} // namespace vesk
