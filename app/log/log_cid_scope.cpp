#include "log/log_cid_scope.h"

#include "log/log_cid.h"

namespace vesk {

Task<void> runWithNewLogCid(const QString &prefix, std::function<Task<void>()> body)
{
    // Named, not a temporary inside co_await: g++ 12 destroys a temporary closure there twice.
    auto owned = [body = std::move(body)]() { return body(); };
    co_await runWithLogCid(newLogCid(prefix), std::move(owned));
}

} // namespace vesk
