/*
 * Wraps the cause of a failed refresh in an exception of its own and tells network failures from
 * other errors.
 */
#include "shell/subscription_refresh_failed.h"

#include "account/features/subscription/utils/transport_failure.h"

#include "runtime/exceptions.h"
#include "runtime/launch.h"

#include <QStringList>

namespace vesk {

// The message includes the cause's description, while the original exception is kept so that
// callers can still examine its type.
SubscriptionRefreshFailed::SubscriptionRefreshFailed(std::exception_ptr cause)
    : std::runtime_error(("SubscriptionRefreshFailed: " + describeError(cause)).toStdString()), causeError(cause)
{
}

// The markers serve errors recognised by their text, such as one reading "Connection reset".
bool isSubscriptionNetworkFailure(std::exception_ptr error)
{
    // Any client-side HTTP failure counts as the network's here, whatever status it names.
    return account::isTransportFailure(
        error, {.httpClientException = true,
                .textMarkers = {QStringLiteral("网络连接失败"), QStringLiteral("下载超时"),
                                QStringLiteral("HTTP请求失败"), QStringLiteral("Connection reset"),
                                QStringLiteral("connection timed out"), QStringLiteral("Failed host lookup")}});
}

} // namespace vesk
