/*
 * Gives both panel kinds one sign-in interface. The base class holds an API object for each kind
 * of request and does the work, while the derived classes only choose the family's implementations
 * and build them on one HTTP service.
 */
#pragma once

#include "boardsdk/api/interfaces/auth_api.h"
#include "boardsdk/panels/shared/mail_link_api.h"
#include "boardsdk/panels/shared/panel_auth_api.h"

#include <memory>

namespace vesk::boardsdk {

// Sign-in, registration, e-mail codes and mail links for either panel kind.
class PanelAuthAdapter : public AuthApi {
public:
    Task<std::optional<QString>> login(QString email, QString password) override;
    Task<bool> registerUser(QString email, QString password, Json extraFields, QString emailCode,
                            std::optional<QString> inviteCode) override;
    // C++ takes a default argument from the static type of the call, so a call through AuthApi
    // does not use the default written here.
    Task<bool> sendEmailVerifyCode(QString email, Json extraFields = Json::object()) override;
    Task<bool> forgotPassword(QString email, QString emailCode, QString newPassword) override;
    Task<bool> logout() override;
    Task<MailLinkSendResult> sendLoginMailLink(QString email) override;
    Task<std::optional<QString>> loginWithMailVerify(QString verifyToken) override;

protected:
    PanelAuthAdapter(std::unique_ptr<PanelLoginApi> login, std::unique_ptr<PanelRegisterApi> registration,
                     std::unique_ptr<PanelSendEmailCodeApi> sendCode, std::unique_ptr<PanelResetPasswordApi> reset,
                     std::shared_ptr<HttpService> http);

private:
    // This pointer and the next three are used without a null check, so a derived constructor must
    // supply all four.
    std::unique_ptr<PanelLoginApi> loginApi;
    std::unique_ptr<PanelRegisterApi> registerApi;
    std::unique_ptr<PanelSendEmailCodeApi> sendCodeApi;
    std::unique_ptr<PanelResetPasswordApi> resetApi;
    // Held by value as a concrete type, because mail links work the same way for both families.
    MailLinkApi mailLinkApi;
};

class V2BoardAuthAdapter : public PanelAuthAdapter {
public:
    // The pointer is passed on five times. Moving it into one of them could leave the others with
    // null, as the order in which arguments are evaluated is not fixed.
    explicit V2BoardAuthAdapter(const std::shared_ptr<HttpService> &http)
        : PanelAuthAdapter(std::make_unique<V2BoardLoginApi>(http), std::make_unique<V2BoardRegisterApi>(http),
                           std::make_unique<V2BoardSendEmailCodeApi>(http),
                           std::make_unique<V2BoardResetPasswordApi>(http), http)
    {
    }
};

class VUzuziAuthAdapter : public PanelAuthAdapter {
public:
    explicit VUzuziAuthAdapter(const std::shared_ptr<HttpService> &http)
        : PanelAuthAdapter(std::make_unique<VUzuziLoginApi>(http), std::make_unique<VUzuziRegisterApi>(http),
                           std::make_unique<VUzuziSendEmailCodeApi>(http),
                           std::make_unique<VUzuziResetPasswordApi>(http), http)
    {
    }
};

} // namespace vesk::boardsdk
