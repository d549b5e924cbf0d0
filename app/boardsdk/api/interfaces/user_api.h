#pragma once

#include "boardsdk/api/models/checkin_models.h"
#include "boardsdk/api/models/user_model.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_session_models.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

namespace vesk::boardsdk {

// The signed-in user: account, settings, signed-in devices, web login link and daily check-in.
class UserApi {
public:
    virtual ~UserApi() = default;
    virtual Task<UserModel> getUserInfo() = 0;
    // `fields` goes to the panel unchanged ({"remind_expire": 0 or 1}, …).
    virtual Task<bool> updateUserInfo(Json fields) = 0;
    // True when the panel issued a new subscription link; callers reload the subscription to get it.
    virtual Task<bool> resetSecurity() = 0;
    virtual Task<QList<ActiveSession>> getActiveSessions() = 0;
    virtual Task<bool> removeActiveSession(QString sessionId) = 0;
    virtual Task<QString> getQuickLoginUrl() = 0;
    // Never fails: a panel without check-in gives the neutral status.
    virtual Task<CheckinStatus> getCheckinStatus() = 0;
    virtual Task<CheckinResult> doCheckin() = 0;
};

} // namespace vesk::boardsdk
