/*
 * Reads and changes the signed-in user's account, and lists or ends its sessions. Each method
 * makes one panel request and derives its result from the reply's envelope, with the v2board flag
 * choosing between the two reply forms. Most failures go through rethrowWrapped with a panel
 * prefix; the quick login and session list instead let board exceptions pass unchanged. Those two
 * and the session removal also send the extras from optionalFeatureExtras.
 */
#include "boardsdk/panels/shared/panel_user_api.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/token_manager.h"

namespace vesk::boardsdk {

namespace {
// Handed to the envelope helpers of both panel kinds as their reader; checking the shape first
// makes the error name data itself.
UserInfo readUserInfo(const Json &data)
{
    if (!data.is_object())
        throw json::ReadError(QStringLiteral("data"), QStringLiteral("expected object"));
    return readRecord<UserInfo>(data);
}
} // namespace

Task<std::optional<UserInfo>> PanelUserInfoApi::getUserInfo()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/info"));
        if (v2board)
            co_return extractMapDataNullable(reply, readUserInfo, QStringLiteral("V2Board 用户信息"));
        // Only data is kept, so the envelope's success flag does not reach the caller.
        co_return ApiResponse<UserInfo>::fromJson(reply, readUserInfo).data;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取用户信息失败: ", "获取用户信息失败: "));
    }
}

Task<bool> PanelUserInfoApi::updateUserInfo(Json fields)
{
    try {
        const Json reply = co_await http->postRequest(QStringLiteral("/user/update"), std::move(fields));
        co_return ApiResponse<Json>::fromJson(reply).success;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 更新用户信息失败: ", "更新用户信息失败: "));
    }
}

Task<ApiResponse<QString>> PanelUserInfoApi::resetSubscriptionLink()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/resetSecurity"));
        const auto link = optionalText(reply, "data");
        // V2Board's success means that a link came: null data gives false and no link. VUzuzi's
        // flag is read on its own and may disagree with the link.
        if (v2board)
            co_return ApiResponse<QString>{link.has_value(), link};
        co_return ApiResponse<QString>{detail::readEnvelopeSuccess(reply), link};
    } catch (...) {
        rethrowWrapped(prefix("V2Board 重置订阅链接失败: ", "重置订阅链接失败: "));
    }
}

Task<QString> PanelUserInfoApi::getQuickLoginUrl()
{
    try {
        const Json reply = co_await http->postRequest(QStringLiteral("/user/getQuickLoginUrl"), Json::object(),
                                                      optionalFeatureExtras());
        const Json &data = envelopeData(reply);
        // An empty string counts as no link and ends in the exception below.
        if (data.is_string() && !data.get<std::string>().empty())
            co_return json::toQString(data);
        throw ApiException(QStringLiteral("面板未返回网页版登录链接"));
    } catch (const BoardException &) {
        // Must stand before the catch-all, which replaces the failure with a fixed text and would
        // hide a more exact message.
        throw;
    } catch (...) {
        throw ApiException(QStringLiteral("获取网页版登录链接失败"));
    }
}

Task<QList<ActiveSession>> PanelUserInfoApi::getActiveSessions()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/getActiveSession"), optionalFeatureExtras());
        const Json data = envelopeData(reply);
        if (!v2board)
            co_return parseVUzuziSessions(data);
        // The own session is told by the stored token.
        std::optional<QString> token;
        // Without a token manager the token stays none, and the sessions are still parsed.
        if (const auto tokens = http->tokenManager())
            token = co_await tokens->getToken();
        co_return parseV2BoardSessions(data, token);
    } catch (const BoardException &) {
        throw;
    } catch (...) {
        // V2Board's message leaves out the cause; VUzuzi's goes through rethrowWrapped.
        if (v2board)
            throw ApiException(QStringLiteral("V2Board 获取登录设备失败"));
        rethrowWrapped(QStringLiteral("获取登录设备失败: "));
    }
}

Task<bool> PanelUserInfoApi::removeActiveSession(QString sessionId)
{
    try {
        const Json body = {{"session_id", sessionId}};
        const Json reply =
            co_await http->postRequest(QStringLiteral("/user/removeActiveSession"), body, optionalFeatureExtras());
        const Json &data = envelopeData(reply);
        // Only a JSON true counts as removed; 1 or "true" gives false without an error.
        co_return data.is_boolean() && data.get<bool>();
    } catch (...) {
        rethrowWrapped(prefix("V2Board 踢下线失败: ", "踢下线失败: "));
    }
}

} // namespace vesk::boardsdk
