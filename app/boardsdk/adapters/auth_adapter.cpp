/*
 * Carries out sign-in, registration, e-mail codes and password resets by handing each request to
 * the API object for it and reducing the answer to what the caller needs. No session is kept here:
 * a token is returned to the caller, not stored.
 */
#include "boardsdk/adapters/auth_adapter.h"

namespace vesk::boardsdk {

// The HTTP service goes to the mail link API alone; the other four arrive already built.
PanelAuthAdapter::PanelAuthAdapter(std::unique_ptr<PanelLoginApi> login, std::unique_ptr<PanelRegisterApi> registration,
                                   std::unique_ptr<PanelSendEmailCodeApi> sendCode,
                                   std::unique_ptr<PanelResetPasswordApi> reset, std::shared_ptr<HttpService> http)
    : loginApi(std::move(login)), registerApi(std::move(registration)), sendCodeApi(std::move(sendCode)),
      resetApi(std::move(reset)), mailLinkApi(std::move(http))
{
}

Task<std::optional<QString>> PanelAuthAdapter::login(QString email, QString password)
{
    const LoginData data = co_await loginApi->login(std::move(email), std::move(password));
    // authData wins when both are present. With neither, the result is empty rather than an
    // exception.
    co_return data.authData ? data.authData : data.token;
}

Task<bool> PanelAuthAdapter::registerUser(QString email, QString password, Json extraFields, QString emailCode,
                                          std::optional<QString> inviteCode)
{
    const auto data = co_await registerApi->registerUser(std::move(email), std::move(password), std::move(extraFields),
                                                         std::move(emailCode), std::move(inviteCode));
    // Success needs an object with a token key: an absent answer, a bare true or an empty object
    // all give false.
    co_return data && data->is_object() && data->contains("token");
}

Task<bool> PanelAuthAdapter::sendEmailVerifyCode(QString email, Json extraFields)
{
    const auto response = co_await sendCodeApi->sendEmailCode(std::move(email), std::move(extraFields));
    co_return response.success;
}

Task<bool> PanelAuthAdapter::forgotPassword(QString email, QString emailCode, QString newPassword)
{
    co_return co_await resetApi->resetPassword(std::move(email), std::move(emailCode), std::move(newPassword));
}

Task<bool> PanelAuthAdapter::logout()
{
    // Sends no request, so the panel learns nothing of the logout and forgetting the token is left
    // to the caller.
    co_return true;
}

Task<MailLinkSendResult> PanelAuthAdapter::sendLoginMailLink(QString email)
{
    co_return co_await mailLinkApi.sendLoginMailLink(std::move(email));
}

Task<std::optional<QString>> PanelAuthAdapter::loginWithMailVerify(QString verifyToken)
{
    co_return co_await mailLinkApi.loginWithMailVerify(std::move(verifyToken));
}

} // namespace vesk::boardsdk
