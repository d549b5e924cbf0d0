#pragma once

#include <QString>

namespace vesk {

// The calling thread's stack, one frame a line ("#n function (module+offset)"), innermost first, without this
// function's own frame and the `skip` frames above it. C++ exceptions carry no stack of their own, so a handler that
// must record "the stack" of a failure records where the failure was caught; names that are not exported show as
// the module and offset, which a symbol file turns back into a place.
QString currentStackTrace(int skip = 0);

} // namespace vesk
