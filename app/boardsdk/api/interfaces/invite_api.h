#pragma once

#include "boardsdk/api/models/invite_model.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

namespace vesk::boardsdk {

// Invite codes, invitation figures and commission.
class InviteApi {
public:
    virtual ~InviteApi() = default;
    virtual Task<InviteInfoModel> getInviteInfo() = 0;
    // The code the panel has just generated.
    virtual Task<QString> generateInviteCode() = 0;
    // `page` counts from 1; ten records a page.
    virtual Task<QList<CommissionDetailModel>> getCommissionDetails(int page) = 0;
    // `amount` in currency units.
    virtual Task<bool> transferCommissionToBalance(double amount) = 0;
    // `account`: {"withdraw_account": …} or {"account": …}.
    virtual Task<bool> withdrawCommission(QString method, Json account) = 0;
};

} // namespace vesk::boardsdk
