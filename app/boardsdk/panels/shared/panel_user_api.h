#pragma once

#include "boardsdk/core/api_response.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_session_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_user_models.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The user's account, settings and signed-in devices.
class PanelUserInfoApi : protected PanelApiBase {
public:
    // None when the panel sent no data.
    Task<std::optional<UserInfo>> getUserInfo();
    // The envelope's success flag.
    Task<bool> updateUserInfo(Json fields);
    // The success flag and the new subscription link.
    Task<ApiResponse<QString>> resetSubscriptionLink();
    Task<QString> getQuickLoginUrl();
    Task<QList<ActiveSession>> getActiveSessions();
    Task<bool> removeActiveSession(QString sessionId);

protected:
    using PanelApiBase::PanelApiBase;
};

VESK_PANEL_API_PAIR(PanelUserInfoApi, V2BoardUserInfoApi, VUzuziUserInfoApi)

} // namespace vesk::boardsdk
