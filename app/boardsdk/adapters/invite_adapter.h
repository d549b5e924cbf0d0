/*
 * Builds the invite adapters in two layers: a template that owns the family's API and makes the
 * commission calls, and a class for each family that adds the invite codes and figures.
 */
#pragma once

#include "boardsdk/api/interfaces/invite_api.h"
#include "boardsdk/panels/shared/panel_invite_api.h"

#include <memory>

namespace vesk::boardsdk {

// The commission half, alike for both panel kinds; `Api` is the family's invite class.
template <typename Api> class PanelInviteAdapter : public InviteApi {
public:
    explicit PanelInviteAdapter(std::shared_ptr<HttpService> http) : api(std::move(http)) {}
    Task<QList<CommissionDetailModel>> getCommissionDetails(int page) override;
    Task<bool> transferCommissionToBalance(double amount) override;
    Task<bool> withdrawCommission(QString method, Json account) override;

protected:
    // Kept as the concrete type, not behind a base pointer, because the derived classes call
    // methods whose return types differ by family.
    Api api;
};

class V2BoardInviteAdapter : public PanelInviteAdapter<V2BoardInviteApi> {
public:
    using PanelInviteAdapter::PanelInviteAdapter;
    Task<InviteInfoModel> getInviteInfo() override;
    Task<QString> generateInviteCode() override;
};

class VUzuziInviteAdapter : public PanelInviteAdapter<VUzuziInviteApi> {
public:
    using PanelInviteAdapter::PanelInviteAdapter;
    Task<InviteInfoModel> getInviteInfo() override;
    Task<QString> generateInviteCode() override;
};

} // namespace vesk::boardsdk
