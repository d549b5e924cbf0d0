#pragma once

// The coroutine types of the provider container: the only place where it names a coroutine library.
#include <qcoro/qcorotask.h>

namespace vesk {

// What asynchronous providers return. Switching the client to its own task type is this one line.
template <class T> using ProviderTask = QCoro::Task<T>;

namespace detail {
// Runs a provider's coroutine to its end without anyone awaiting it: a coroutine of this type keeps
// running (and frees itself) after its task object is dropped. It can await any ProviderTask.
using DetachedProviderTask = QCoro::Task<void>;
} // namespace detail

} // namespace vesk
