/*
 * Built on first use and shared by reference, so assigning replaces it everywhere.
 */
#include "core/core_output_sink.h"

namespace vesk {

CoreOutputSink &coreOutputSink()
{
    static CoreOutputSink sink;
    return sink;
}

} // namespace vesk
