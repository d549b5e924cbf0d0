#include "shell/subscription_refresh_failed.h"

#include "runtime/exceptions.h"
#include "runtime/launch.h"

#include <QStringList>

namespace vesk {

SubscriptionRefreshFailed::SubscriptionRefreshFailed(std::exception_ptr cause)
    : std::runtime_error(("SubscriptionRefreshFailed: " + describeError(cause)).toStdString()), causeError(cause)
{
}

bool isSubscriptionNetworkFailure(std::exception_ptr error)
{
    if (!error) {
        return false;
    }
    if (isConnectionFailure(error)) {
        return true;
    }
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &) {
        return true;
    } catch (...) {
    }
    static const QStringList markers = {
        QStringLiteral("网络连接失败"),         QStringLiteral("下载超时"),
        QStringLiteral("HTTP请求失败"),         QStringLiteral("Connection reset"),
        QStringLiteral("connection timed out"), QStringLiteral("Failed host lookup"),
    };
    const QString text = describeError(error);
    for (const QString &marker : markers) {
        if (text.contains(marker)) {
            return true;
        }
    }
    return false;
}

} // namespace vesk
