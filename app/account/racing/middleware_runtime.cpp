/*
 * Hands out one shared, read-only settings object holding the declared defaults.
 */
#include "account/racing/middleware_runtime.h"

namespace vesk::account {

const MiddlewareSettings &MiddlewareRuntime::settings()
{
    static const MiddlewareSettings instance;
    return instance;
}

} // namespace vesk::account
