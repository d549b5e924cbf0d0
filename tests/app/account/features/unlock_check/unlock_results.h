/*
 * Support for the unlock check tests: it prints an UnlockResult as text in GoogleTest's failure
 * messages, and builds expected results and scripted HTML replies from short aliases and default
 * arguments.
 */
#pragma once

#include "account/features/unlock_check/unlock_check_service.h"
#include "stand-ins/http_kit/stub_http_server.h"

#include <ostream>

namespace vesk::account {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of UnlockResult.
inline void PrintTo(const UnlockResult &result, std::ostream *out)
{
    *out << result.toString().toStdString();
}

namespace unlock_test {

using S = UnlockService;
using St = UnlockStatus;
using R = UnlockReason;

inline UnlockResult res(S service, St status, std::optional<QString> region = std::nullopt,
                        std::optional<R> reason = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    return UnlockResult{service, status, std::move(region), reason, std::move(detail)};
}

// A scripted answer of a stand-in site.
inline stub::StubReply siteReply(int status, QByteArray body = {},
                                 QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    stub::StubReply out;
    out.status = status;
    out.body = std::move(body);
    out.contentType = "text/html";
    out.headers = std::move(headers);
    return out;
}

} // namespace unlock_test
} // namespace vesk::account
