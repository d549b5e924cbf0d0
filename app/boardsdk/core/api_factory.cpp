/*
 * Chooses the concrete adapter behind every API group, so callers hold only abstract interfaces.
 * Each public method names one interface with its two adapters, and the private template makes the
 * choice between them, so the panel kind is tested in a single place. The adapters share ownership
 * of the factory's HTTP service, which therefore lives as long as any group built here.
 */
#include "boardsdk/core/api_factory.h"

#include "boardsdk/adapters/account_adapters.h"
#include "boardsdk/adapters/auth_adapter.h"
#include "boardsdk/adapters/invite_adapter.h"
#include "boardsdk/adapters/order_adapter.h"
#include "boardsdk/adapters/plan_adapter.h"
#include "boardsdk/adapters/ticket_adapter.h"
#include "boardsdk/adapters/user_adapter.h"

namespace vesk::boardsdk {

// Both adapters must derive from Api and accept the shared HTTP service in their constructor, or
// an instantiation below does not compile.
template <typename Api, typename V2Board, typename VUzuzi> std::shared_ptr<Api> ApiFactory::create() const
{
    if (usesV2BoardClasses(panelType))
        return std::make_shared<V2Board>(http);
    // Whatever usesV2BoardClasses turns down ends here, so a new panel type gets these adapters
    // unless that test accepts it.
    return std::make_shared<VUzuzi>(http);
}

std::shared_ptr<AuthApi> ApiFactory::createAuthApi() const
{
    return create<AuthApi, V2BoardAuthAdapter, VUzuziAuthAdapter>();
}

std::shared_ptr<UserApi> ApiFactory::createUserApi() const
{
    return create<UserApi, V2BoardUserAdapter, VUzuziUserAdapter>();
}

std::shared_ptr<PlanApi> ApiFactory::createPlanApi() const
{
    return create<PlanApi, V2BoardPlanAdapter, VUzuziPlanAdapter>();
}

std::shared_ptr<OrderApi> ApiFactory::createOrderApi() const
{
    return create<OrderApi, V2BoardOrderAdapter, VUzuziOrderAdapter>();
}

std::shared_ptr<SubscriptionApi> ApiFactory::createSubscriptionApi() const
{
    return create<SubscriptionApi, V2BoardSubscriptionAdapter, VUzuziSubscriptionAdapter>();
}

std::shared_ptr<InviteApi> ApiFactory::createInviteApi() const
{
    return create<InviteApi, V2BoardInviteAdapter, VUzuziInviteAdapter>();
}

std::shared_ptr<NoticeApi> ApiFactory::createNoticeApi() const
{
    return create<NoticeApi, V2BoardNoticeAdapter, VUzuziNoticeAdapter>();
}

std::shared_ptr<TicketApi> ApiFactory::createTicketApi() const
{
    return create<TicketApi, V2BoardTicketAdapter, VUzuziTicketAdapter>();
}

std::shared_ptr<ConfigApi> ApiFactory::createConfigApi() const
{
    return create<ConfigApi, V2BoardConfigAdapter, VUzuziConfigAdapter>();
}

std::shared_ptr<PaymentApi> ApiFactory::createPaymentApi() const
{
    return create<PaymentApi, V2BoardPaymentAdapter, VUzuziPaymentAdapter>();
}

} // namespace vesk::boardsdk
