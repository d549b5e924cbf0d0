/*
 * Answers the notice, subscription, configuration and payment queries by awaiting the panel API
 * that each adapter owns and turning its record into the SDK's model.
 */
#include "boardsdk/adapters/account_adapters.h"

#include "boardsdk/adapters/model_mapping.h"

namespace vesk::boardsdk {

Task<QList<NoticeModel>> PanelNoticeAdapter::getNotices()
{
    co_return convertValue<QList<NoticeModel>>(co_await api->fetchNotices());
}

Task<SubscriptionModel> PanelSubscriptionAdapter::getSubscription()
{
    co_return toModel(co_await api->getSubscriptionInfo());
}

Task<QString> PanelSubscriptionAdapter::getSubscribeUrl()
{
    const SubscriptionInfo info = co_await api->getSubscriptionInfo();
    // A missing link becomes an empty string, so callers test for emptiness.
    co_return info.subscribeUrl.value_or(QString());
}

Task<ConfigModel> PanelConfigAdapter::getConfig()
{
    co_return toModel(co_await api->getConfig());
}

Task<QList<PaymentMethodModel>> PanelPaymentAdapter::getPaymentMethods()
{
    const auto methods = co_await api->getPaymentMethods();
    QList<PaymentMethodModel> out;
    // A missing list gives an empty result. A method with id 3 named Card gets Card as its
    // paymentMethod for V2Board and 3 for VUzuzi.
    for (const PaymentMethodInfo &method : methods.value_or(QList<PaymentMethodInfo>()))
        out.push_back(toModel(method, v2board ? method.name : method.id));
    co_return out;
}

} // namespace vesk::boardsdk
