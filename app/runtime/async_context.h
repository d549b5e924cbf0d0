#pragma once

#include <QString>

namespace vesk {

// What travels with a logical piece of asynchronous work across every co_await of a vesk::Task:
// code resumed later from the event loop sees the context its own task had, never that of other
// work that ran meanwhile.
struct AsyncContext {
    QString logCid;

    bool operator==(const AsyncContext &) const = default;
};

// The context of the code running right now on this thread.
AsyncContext &currentAsyncContext();

// Sets the current context for a scope and restores the previous one on exit.
class AsyncContextScope {
public:
    explicit AsyncContextScope(AsyncContext context);
    ~AsyncContextScope();
    AsyncContextScope(const AsyncContextScope &) = delete;
    AsyncContextScope &operator=(const AsyncContextScope &) = delete;

private:
    AsyncContext saved;
};

} // namespace vesk
