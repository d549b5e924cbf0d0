#include "log/log_cid_scope.h"

#include "log/log_cid.h"

namespace vesk {

Task<void> runWithNewLogCid(const QString &prefix, std::function<Task<void>()> body)
{
    co_await runWithLogCid(newLogCid(prefix), [body = std::move(body)]() { return body(); });
}

} // namespace vesk
