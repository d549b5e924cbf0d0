/*
 * Decides which panel requests carry the stored token and reacts when the panel rejects one.
 * Before sending, a request passes the public path test and the connection test, and only then is
 * the token read and added as a header. After a failure that has a reply, the status decides
 * whether the token is cleared and listeners are told that the session ended. Both hooks share the
 * token manager with the rest of the SDK, so a token cleared here is gone for later requests too.
 */
#include "boardsdk/core/auth_interceptor.h"

#include "boardsdk/core/sdk_logger.h"
#include "boardsdk/core/token_manager.h"
#include "runtime/json.h"

#include <QHostAddress>
#include <QUrl>

namespace vesk::boardsdk {

AuthInterceptor::AuthInterceptor(std::shared_ptr<TokenManager> tokenManager, bool useBearerPrefix)
    : tokenManager(std::move(tokenManager)), useBearerPrefix(useBearerPrefix)
{
}

const QStringList &AuthInterceptor::publicPaths()
{
    static const QStringList paths = {
        QStringLiteral("/passport/auth/login"),
        QStringLiteral("/passport/auth/register"),
        QStringLiteral("/passport/comm/sendEmailVerify"),
        QStringLiteral("/passport/auth/forget"),
        QStringLiteral("/passport/auth/loginWithMailLink"),
        QStringLiteral("/passport/auth/token2Login"),
        QStringLiteral("/guest/comm/config"),
    };
    return paths;
}

bool AuthInterceptor::isPublicPath(const PanelRequest &request)
{
    const QString path = request.plainPathWithoutQuery();
    for (const auto &publicPath : publicPaths()) {
        // Comparing the end lets any API prefix come first: "/api/v1/passport/auth/login" matches
        // "/passport/auth/login".
        if (path.endsWith(publicPath)) {
            return true;
        }
    }
    return false;
}

bool AuthInterceptor::mayCarryToken(const QString &baseUrl)
{
    const QUrl url(baseUrl);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool AuthInterceptor::isJsonResponse(const PanelReply &reply)
{
    const QByteArray trimmed = reply.body.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        // The first character is only a cheap hint: "[oops" fails to parse and falls through to
        // the content type.
        const auto parsed = json::parse(QByteArrayView(trimmed));
        if (parsed && (parsed->is_object() || parsed->is_array())) {
            return true;
        }
    }
    return reply.header("content-type").value_or(QByteArray()).toLower().contains("json");
}

Task<void> AuthInterceptor::onRequest(PanelRequest &request)
{
    // The header is appended as the last step, so an exception leaves the request without a token
    // and is only logged.
    try {
        if (isPublicPath(request)) {
            co_return;
        }
        if (!mayCarryToken(request.baseUrl)) {
            SdkLogger::w(QStringLiteral("[AuthInterceptor] no token sent over a plain connection to ") +
                         HttpService::maskHost(QUrl(request.baseUrl).host()));
            co_return;
        }
        const auto token = co_await tokenManager->getToken();
        if (!token || token->isEmpty()) {
            co_return;
        }
        QString value = *token;
        // Avoids a doubled prefix: "abc" becomes "Bearer abc", while "bearer abc" goes out as it
        // is.
        if (useBearerPrefix && !value.toLower().startsWith(QLatin1String("bearer "))) {
            value = QStringLiteral("Bearer ") + value;
        }
        request.headers.append({QByteArrayLiteral("Authorization"), value.toUtf8()});
    } catch (const std::exception &e) {
        SdkLogger::e(QStringLiteral("[AuthInterceptor] Error in onRequest"), QString::fromUtf8(e.what()));
    }
}

Task<void> AuthInterceptor::onError(const TransportFailure &failure)
{
    if (!failure.reply) {
        co_return;
    }
    const int status = failure.reply->status;
    const QString path = failure.request.plainPathWithoutQuery();
    // Must come before the status check, so that a 401 for a request with this flag leaves the
    // token and the session alone.
    if (failure.request.extras.skipAuthError) {
        SdkLogger::d(QStringLiteral("[AuthInterceptor] ") + QString::number(status) +
                     QStringLiteral(" 来自可选功能探测,跳过全局登出: ") + path);
        co_return;
    }
    if (status == 401 || (status == 403 && isJsonResponse(*failure.reply))) {
        SdkLogger::w(QStringLiteral("[AuthInterceptor] ") + QString::number(status) +
                     QStringLiteral(" Unauthorized: ") + path);
        // A failed clear is swallowed here because the notification below must still go out; it
        // follows the clear, so listeners run after that attempt.
        try {
            co_await tokenManager->clearToken();
        } catch (const std::exception &e) {
            SdkLogger::w(QStringLiteral("[AuthInterceptor] clearToken 失败 (忽略): ") + QString::fromUtf8(e.what()));
        }
        BoardAuthEvents::notifyUnauthorized();
    }
}

} // namespace vesk::boardsdk
