#pragma once

// The coroutine type that asynchronous providers return. It is the only place where the provider
// container names a coroutine library: switching the client to its own task type is this one line.
#include <qcoro/qcorotask.h>

namespace vesk {

template <class T> using ProviderTask = QCoro::Task<T>;

} // namespace vesk
