#pragma once

// The coroutine types of the provider container: the only place where it names a coroutine type.
#include "runtime/task.h"

#include <QString>

namespace vesk {

// What asynchronous providers return.
template <class T> using ProviderTask = Task<T>;

namespace detail {
// Runs a provider's coroutine to its end without anyone awaiting it.
using DetachedProviderTask = Task<void>;
inline void runDetached(DetachedProviderTask &&task)
{
    task.detach(QStringLiteral("provider"));
}
} // namespace detail

} // namespace vesk
