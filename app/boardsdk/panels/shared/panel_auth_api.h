#pragma once

#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_login_models.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

// The password sign-in.
class PanelLoginApi : protected PanelApiBase {
public:
    Task<LoginData> login(QString email, QString password);

protected:
    using PanelApiBase::PanelApiBase;
};

// Registration; the reply's data as it came.
class PanelRegisterApi : protected PanelApiBase {
public:
    Task<std::optional<Json>> registerUser(QString email, QString password, Json extraFields, QString emailCode,
                                           std::optional<QString> inviteCode);

protected:
    using PanelApiBase::PanelApiBase;
};

// The e-mail verification code of registration and password reset.
class PanelSendEmailCodeApi : protected PanelApiBase {
public:
    Task<VerificationCodeResponse> sendEmailCode(QString email, Json extraFields);

protected:
    using PanelApiBase::PanelApiBase;
};

// Password reset with an e-mail code; gives the envelope's success flag.
class PanelResetPasswordApi : protected PanelApiBase {
public:
    Task<bool> resetPassword(QString email, QString emailCode, QString newPassword);

protected:
    using PanelApiBase::PanelApiBase;
};

VESK_PANEL_API_PAIR(PanelLoginApi, V2BoardLoginApi, VUzuziLoginApi)
VESK_PANEL_API_PAIR(PanelRegisterApi, V2BoardRegisterApi, VUzuziRegisterApi)
VESK_PANEL_API_PAIR(PanelSendEmailCodeApi, V2BoardSendEmailCodeApi, VUzuziSendEmailCodeApi)
VESK_PANEL_API_PAIR(PanelResetPasswordApi, V2BoardResetPasswordApi, VUzuziResetPasswordApi)

} // namespace vesk::boardsdk
