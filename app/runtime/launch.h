#pragma once

#include "runtime/task.h"

#include <QString>

#include <exception>
#include <functional>

namespace vesk {

// One process-wide place for errors that escape work nobody awaits: detached tasks, timer
// callbacks, slots. The shell wires it to the boot diagnostics and the crash reporter; until then
// errors are written to the Qt log.
using UncaughtErrorHandler = std::function<void(const QString &where, std::exception_ptr error)>;

// Installs a handler and returns the previous one (an empty handler restores the default).
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);

// The text of an error: what() for standard exceptions, a fixed text otherwise.
QString describeError(std::exception_ptr error);

// Runs a callback so that nothing it throws leaves it: timer callbacks and slots go through here.
void runGuarded(const QString &where, const std::function<void()> &fn) noexcept;

// Starts a coroutine that nobody awaits. The callable is kept alive until the coroutine ends, so
// a lambda's captures stay valid across its co_awaits.
void launch(const QString &where, std::function<Task<void>()> fn);

// Lets an already started task run on without an owner.
template <typename T> void launch(const QString &where, Task<T> &&task)
{
    Task<T> owned = std::move(task);
    owned.detach(where);
}

} // namespace vesk
