/*
 * Fetches account data with one GET per call and reads the envelope's data into model records. The
 * panel kind fixed at construction picks the failure texts and, for notices and payment methods,
 * how strictly the reply's form is taken. No result is kept, so each call asks the panel again.
 */
#include "boardsdk/panels/shared/panel_account_apis.h"

#include "boardsdk/core/api_response.h"
#include "boardsdk/core/http_service.h"

namespace vesk::boardsdk {

Task<QList<Notice>> PanelNoticeApi::fetchNotices()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/notice/fetch"));
        const Json &data = envelopeData(reply);
        // V2Board is read strictly: null is an empty list, and data that is neither null nor an
        // array fails in readRecordList. For VUzuzi a text or number falls through to the empty
        // list at the end.
        if (v2board)
            co_return data.is_null() ? QList<Notice>() : readRecordList<Notice>(data);
        if (data.is_array())
            co_return readRecordList<Notice>(data);
        // A paged reply: the notices under its own "data".
        if (data.is_object()) {
            // A page without its own data gives null here and so an empty list. The longer path
            // makes a type error name the nested list instead of the outer data.
            const Json &page = envelopeData(data);
            co_return page.is_null() ? QList<Notice>() : readRecordList<Notice>(page, QStringLiteral("data.data"));
        }
        co_return QList<Notice>();
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取公告列表失败: ", "获取公告列表失败: "));
    }
}

Task<SubscriptionInfo> PanelSubscriptionApi::getSubscriptionInfo()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/getSubscribe"));
        co_return extractMapData(
            reply, [](const Json &data) { return readRecord<SubscriptionInfo>(data); },
            v2board ? QStringLiteral("V2Board 订阅信息") : QStringLiteral("VUzuzi 订阅信息"));
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取订阅信息失败: ", "获取订阅信息失败: "));
    }
}

Task<ConfigData> PanelConfigApi::getConfig()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/guest/comm/config"));
        co_return extractMapData(
            reply, [](const Json &data) { return readRecord<ConfigData>(data); },
            v2board ? QStringLiteral("V2Board 配置加载") : QStringLiteral("VUzuzi 配置加载"));
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取配置失败: ", "获取配置失败: "));
    }
}

Task<std::optional<QList<PaymentMethodInfo>>> PanelPaymentApi::getPaymentMethods()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/order/getPaymentMethod"));
        // The returned flag is not used; this call affects the outcome only if it throws.
        if (!v2board)
            detail::readEnvelopeSuccess(reply);
        const Json &data = envelopeData(reply);
        // Callers can tell the two apart for VUzuzi: null data gives none, while an empty array
        // gives a list without entries.
        if (data.is_null())
            co_return v2board ? std::optional<QList<PaymentMethodInfo>>(QList<PaymentMethodInfo>()) : std::nullopt;
        co_return readRecordList<PaymentMethodInfo>(data);
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取支付方式失败: ", "获取支付方式失败: "));
    }
}

} // namespace vesk::boardsdk
