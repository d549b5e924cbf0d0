/*
 * Joins two sources behind one user interface: a panel-specific PanelUserInfoApi chosen by the
 * derived class, and a CheckinApi that is the same for both panel kinds. Both work over the same
 * HttpService.
 */
#pragma once

#include "boardsdk/api/interfaces/user_api.h"
#include "boardsdk/panels/shared/checkin_api.h"
#include "boardsdk/panels/shared/panel_user_api.h"

#include <memory>

namespace vesk::boardsdk {

class PanelUserAdapter : public UserApi {
public:
    Task<UserModel> getUserInfo() override;
    Task<bool> updateUserInfo(Json fields) override;
    Task<bool> resetSecurity() override;
    Task<QList<ActiveSession>> getActiveSessions() override;
    Task<bool> removeActiveSession(QString sessionId) override;
    Task<QString> getQuickLoginUrl() override;
    Task<CheckinStatus> getCheckinStatus() override;
    Task<CheckinResult> doCheckin() override;

protected:
    PanelUserAdapter(std::unique_ptr<PanelUserInfoApi> api, std::shared_ptr<HttpService> http)
        : api(std::move(api)), checkinApi(std::move(http))
    {
    }

private:
    std::unique_ptr<PanelUserInfoApi> api;
    CheckinApi checkinApi;
};

class V2BoardUserAdapter : public PanelUserAdapter {
public:
    // The service goes to two owners, the user API and the base's CheckinApi, so it is copied both
    // times. Moving it into the first could leave the other with a null pointer, as argument order
    // is not fixed.
    explicit V2BoardUserAdapter(const std::shared_ptr<HttpService> &http)
        : PanelUserAdapter(std::make_unique<V2BoardUserInfoApi>(http), http)
    {
    }
};

class VUzuziUserAdapter : public PanelUserAdapter {
public:
    explicit VUzuziUserAdapter(const std::shared_ptr<HttpService> &http)
        : PanelUserAdapter(std::make_unique<VUzuziUserInfoApi>(http), http)
    {
    }
};

} // namespace vesk::boardsdk
