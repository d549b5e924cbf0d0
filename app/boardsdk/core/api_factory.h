#pragma once

#include "boardsdk/api/interfaces/auth_api.h"
#include "boardsdk/api/interfaces/config_api.h"
#include "boardsdk/api/interfaces/invite_api.h"
#include "boardsdk/api/interfaces/notice_api.h"
#include "boardsdk/api/interfaces/order_api.h"
#include "boardsdk/api/interfaces/payment_api.h"
#include "boardsdk/api/interfaces/plan_api.h"
#include "boardsdk/api/interfaces/subscription_api.h"
#include "boardsdk/api/interfaces/ticket_api.h"
#include "boardsdk/api/interfaces/user_api.h"
#include "boardsdk/core/panel_type.h"

#include <memory>

namespace vesk::boardsdk {

class HttpService;

// Builds each API group for the panel type: the VUzuzi adapters for `vuzuzi`, the V2Board ones for `v2board` and
// `xv2b`, every one over the same HTTP service. Each call builds a new group.
class ApiFactory {
public:
    ApiFactory(PanelType panelType, std::shared_ptr<HttpService> http) : panelType(panelType), http(std::move(http)) {}

    std::shared_ptr<AuthApi> createAuthApi() const;
    std::shared_ptr<UserApi> createUserApi() const;
    std::shared_ptr<PlanApi> createPlanApi() const;
    std::shared_ptr<OrderApi> createOrderApi() const;
    std::shared_ptr<SubscriptionApi> createSubscriptionApi() const;
    std::shared_ptr<InviteApi> createInviteApi() const;
    std::shared_ptr<NoticeApi> createNoticeApi() const;
    std::shared_ptr<TicketApi> createTicketApi() const;
    std::shared_ptr<ConfigApi> createConfigApi() const;
    std::shared_ptr<PaymentApi> createPaymentApi() const;

private:
    template <typename Api, typename V2Board, typename VUzuzi> std::shared_ptr<Api> create() const;

    PanelType panelType;
    std::shared_ptr<HttpService> http;
};

} // namespace vesk::boardsdk
