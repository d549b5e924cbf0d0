/*
 * Keeps one context per thread and swaps it for the length of a scope, so nested scopes must end
 * innermost first.
 */
#include "runtime/async_context.h"

#include <utility>

namespace vesk {

AsyncContext &currentAsyncContext()
{
    thread_local AsyncContext context;
    return context;
}

AsyncContextScope::AsyncContextScope(AsyncContext context)
    : saved(std::exchange(currentAsyncContext(), std::move(context)))
{
}

AsyncContextScope::~AsyncContextScope()
{
    currentAsyncContext() = std::move(saved);
}

} // namespace vesk
