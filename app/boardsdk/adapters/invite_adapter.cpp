/*
 * Serves invite codes, invite figures and commission requests. The commission calls are written
 * once as a template over the family's API, while the invite calls are separate because the two
 * families' records differ.
 */
#include "boardsdk/adapters/invite_adapter.h"

#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/panels/shared/panel_call.h"

namespace vesk::boardsdk {

template <typename Api> Task<QList<CommissionDetailModel>> PanelInviteAdapter<Api>::getCommissionDetails(int page)
{
    co_return convertValue<QList<CommissionDetailModel>>(co_await api.fetchCommissionDetails(page));
}

template <typename Api> Task<bool> PanelInviteAdapter<Api>::transferCommissionToBalance(double amount)
{
    co_return co_await api.transferCommissionToBalance(amount);
}

template <typename Api> Task<bool> PanelInviteAdapter<Api>::withdrawCommission(QString method, Json account)
{
    co_return co_await api.withdrawCommission(std::move(method), std::move(account));
}

// The template's method bodies exist only in this source file, so both versions must be
// instantiated here; one for another Api would fail to link without its own line.
template class PanelInviteAdapter<V2BoardInviteApi>;
template class PanelInviteAdapter<VUzuziInviteApi>;

Task<InviteInfoModel> V2BoardInviteAdapter::getInviteInfo()
{
    co_return toModel(co_await api.getInviteInfo());
}

Task<QString> V2BoardInviteAdapter::generateInviteCode()
{
    const v2board::InviteCode code = co_await api.generateInviteCode();
    co_return code.code.value_or(QString());
}

Task<InviteInfoModel> VUzuziInviteAdapter::getInviteInfo()
{
    const auto info = co_await api.getInviteInfo();
    // An absent record becomes an exception, since the return type has no way to say that there is
    // none.
    if (!info)
        throw GeneralError(QStringLiteral("Invite info is null"));
    co_return toModel(*info);
}

Task<QString> VUzuziInviteAdapter::generateInviteCode()
{
    const vuzuzi::InviteCode code = co_await api.generateInviteCode();
    co_return code.code;
}

} // namespace vesk::boardsdk
