#pragma once

#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/v2board/models/invite_info.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_invite_models.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

// Commission requests of both panel kinds.
class PanelCommissionApi : protected PanelApiBase {
public:
    // `page` counts from 1; ten records a page.
    Task<QList<CommissionDetail>> fetchCommissionDetails(int page);
    // `amount` in currency units; the panel takes hundredths.
    Task<bool> transferCommissionToBalance(double amount);
    Task<bool> withdrawCommission(QString method, Json params);
    // VUzuzi's withdrawal body (V2Board sends the same).
    static Json withdrawRequestBody(const QString &method, const Json &params);

protected:
    using PanelApiBase::PanelApiBase;
};

class V2BoardInviteApi : public PanelCommissionApi {
public:
    explicit V2BoardInviteApi(std::shared_ptr<HttpService> http) : PanelCommissionApi(std::move(http), true) {}

    Task<v2board::InviteInfo> getInviteInfo();
    // The code that generation added.
    Task<v2board::InviteCode> generateInviteCode();
};

class VUzuziInviteApi : public PanelCommissionApi {
public:
    explicit VUzuziInviteApi(std::shared_ptr<HttpService> http) : PanelCommissionApi(std::move(http), false) {}

    // None when the reply has no data.
    Task<std::optional<vuzuzi::InviteInfo>> getInviteInfo();
    // The code that generation added.
    Task<vuzuzi::InviteCode> generateInviteCode();
};

} // namespace vesk::boardsdk
