/*
 * Sends the requests a user needs before being signed in: login, registration, e-mail code and
 * password reset. Each method builds a JSON body, posts it once and reads the reply in the form
 * its panel kind uses. Failures pass through rethrowWrapped, with a prefix chosen by the same
 * panel flag. The code sent by sendEmailCode is what registration and reset later take as
 * emailCode.
 */
#include "boardsdk/panels/shared/panel_auth_api.h"

#include "boardsdk/core/api_response.h"
#include "boardsdk/core/http_service.h"

#include <chrono>

namespace vesk::boardsdk {

using namespace std::chrono_literals;

Task<LoginData> PanelLoginApi::login(QString email, QString password)
{
    try {
        const Json body = {{"email", email}, {"password", password}};
        RequestExtras extras;
        // A sign-in changes nothing on the panel: another panel address may take it again.
        extras.replaySafe = true;
        const Json reply = co_await http->postRequest(QStringLiteral("/passport/auth/login"), body, extras, 10s);
        // A local copy lets the lambda capture the flag by value instead of reaching through this.
        const bool lenientUser = v2board;
        co_return extractMapData(
            reply,
            [lenientUser](const Json &data) {
                // V2Board panels put other things under "user" at times; only an object is kept.
                if (lenientUser && data.contains("user") && !data["user"].is_object()) {
                    // The reply is const, so the key is removed from a copy. With "user": [] the
                    // record is then read as if the panel had sent no user, while the other fields
                    // stay.
                    Json copy = data;
                    copy.erase("user");
                    return readRecord<LoginData>(copy);
                }
                return readRecord<LoginData>(data);
            },
            v2board ? QStringLiteral("V2Board 登录") : QStringLiteral("VUzuzi 登录"));
    } catch (...) {
        rethrowWrapped(prefix("V2Board 登录失败: ", "登录失败: "));
    }
}

Task<std::optional<Json>> PanelRegisterApi::registerUser(QString email, QString password, Json extraFields,
                                                         QString emailCode, std::optional<QString> inviteCode)
{
    try {
        Json body = {{"email", email}, {"password", password}};
        // An absent and an empty invite code are treated alike: the key is left out rather than
        // sent as an empty text.
        if (inviteCode && !inviteCode->isEmpty())
            body["invite_code"] = *inviteCode;
        if (!emailCode.isEmpty())
            body["email_code"] = emailCode;
        // Copied in last, so an extra field with the name of an earlier one, such as "email_code",
        // replaces it. Extra fields that are not an object are ignored.
        if (extraFields.is_object()) {
            for (const auto &[key, value] : extraFields.items())
                body[key] = value;
        }
        const Json reply = co_await http->postRequest(QStringLiteral("/passport/auth/register"), body);
        co_return ApiResponse<Json>::fromJson(reply).data;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 注册失败: ", "Register failed: "));
    }
}

Task<VerificationCodeResponse> PanelSendEmailCodeApi::sendEmailCode(QString email, Json extraFields)
{
    try {
        Json body = {{"email", email}};
        // The extra fields are merged as in registration: they come after the e-mail and win over
        // it on an equal key.
        if (extraFields.is_object()) {
            for (const auto &[key, value] : extraFields.items())
                body[key] = value;
        }
        const Json reply = co_await http->postRequest(QStringLiteral("/passport/comm/sendEmailVerify"), body);
        // V2Board's record is read from the whole reply, not from its data, hence the empty path
        // for error texts.
        if (v2board)
            co_return readRecord<VerificationCodeResponse>(reply, QString());
        // VUzuzi answers with the outcome as the data.
        VerificationCodeResponse response;
        const Json &data = envelopeData(reply);
        // Null or missing data counts as not sent. Other data must be readable as a boolean, or
        // the call fails with a type error.
        response.success = data.is_null() ? false : json::readBool(data, json::Where(QStringLiteral("data")));
        response.message = optionalText(reply, "message");
        co_return response;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 发送邮箱验证码失败: ", "发送邮箱验证码失败: "));
    }
}

Task<bool> PanelResetPasswordApi::resetPassword(QString email, QString emailCode, QString newPassword)
{
    try {
        const Json body = {{"email", email}, {"password", newPassword}, {"email_code", emailCode}};
        const Json reply = co_await http->postRequest(QStringLiteral("/passport/auth/forget"), body);
        co_return ApiResponse<Json>::fromJson(reply).success;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 重置密码失败: ", "重置密码失败: "));
    }
}

} // namespace vesk::boardsdk
