/*
 * Answers account calls through the panel API and check-in calls through checkinApi. Most results
 * pass through unchanged; the user info is mapped to a model and the security reset is reduced to
 * a bool.
 */
#include "boardsdk/adapters/user_adapter.h"

#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/panels/shared/panel_call.h"

namespace vesk::boardsdk {

Task<UserModel> PanelUserAdapter::getUserInfo()
{
    const auto info = co_await api->getUserInfo();
    if (!info)
        throw GeneralError(QStringLiteral("User info is null"));
    co_return toModel(*info);
}

Task<bool> PanelUserAdapter::updateUserInfo(Json fields)
{
    co_return co_await api->updateUserInfo(std::move(fields));
}

Task<bool> PanelUserAdapter::resetSecurity()
{
    const auto response = co_await api->resetSubscriptionLink();
    // Success alone is not enough: a reply with success set but an empty link gives false. The
    // presence test must stay ahead of the dereference of data.
    co_return response.success &&response.data && !response.data->isEmpty();
}

Task<QList<ActiveSession>> PanelUserAdapter::getActiveSessions()
{
    co_return co_await api->getActiveSessions();
}

Task<bool> PanelUserAdapter::removeActiveSession(QString sessionId)
{
    co_return co_await api->removeActiveSession(std::move(sessionId));
}

Task<QString> PanelUserAdapter::getQuickLoginUrl()
{
    co_return co_await api->getQuickLoginUrl();
}

Task<CheckinStatus> PanelUserAdapter::getCheckinStatus()
{
    co_return co_await checkinApi.getStatus();
}

Task<CheckinResult> PanelUserAdapter::doCheckin()
{
    co_return co_await checkinApi.checkin();
}

} // namespace vesk::boardsdk
