/*
 * Covers an order from creation through payment or cancellation, along with the coupon check
 * before it. Each method sends one request and reads the reply by panel kind: V2Board mostly has
 * the stricter or flatter form, VUzuzi the one with more variants. The trade number that
 * createOrder returns is the key for the detail, cancel and checkout requests. Nothing is stored
 * between calls, so the caller keeps that number.
 */
#include "boardsdk/panels/shared/panel_order_api.h"

#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "runtime/record_readers.h"

namespace vesk::boardsdk {

Task<OrderResponse> PanelOrderApi::fetchUserOrders()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/order/fetch"));
        // Read from the whole reply, so OrderResponse itself deals with the envelope and error
        // paths start at its root.
        co_return readRecord<OrderResponse>(reply, QString());
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取订单列表失败: ", "获取订单列表失败: "));
    }
}

Task<Order> PanelOrderApi::getOrderDetails(QString tradeNo)
{
    try {
        // The trade number is encoded so that a character such as & or # stays part of the value
        // instead of ending it.
        const Json reply =
            co_await http->getRequest(QStringLiteral("/user/order/detail?trade_no=") + queryComponent(tradeNo));
        const auto read = [](const Json &data) { return readRecord<Order>(data); };
        if (v2board)
            co_return extractMapData(reply, read, QStringLiteral("V2Board 订单详情"));
        // Read as nullable so that missing data can be reported with the panel's own message, or
        // "Unknown error" when it sent none.
        const auto order = extractMapDataNullable(reply, read, QStringLiteral("VUzuzi 订单详情"));
        if (!order) {
            throw ApiException(QStringLiteral("获取订单详情失败: ") +
                               optionalText(reply, "message").value_or(QStringLiteral("Unknown error")));
        }
        co_return *order;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取订单详情失败: ", "获取订单详情失败: "));
    }
}

Task<std::optional<QString>> PanelOrderApi::createOrder(qint64 planId, QString period,
                                                        std::optional<QString> couponCode,
                                                        std::optional<qint64> depositAmount)
{
    try {
        Json body;
        if (v2board) {
            body = {{"plan_id", planId}, {"period", period}};
            // For V2Board an absent or empty coupon leaves the key out.
            if (couponCode && !couponCode->isEmpty())
                body["coupon_code"] = *couponCode;
        } else {
            // VUzuzi always names the coupon, null when there is none.
            body = CreateOrderRequest{planId, period, couponCode}.toJson();
        }
        // Tests for presence, not for a value above zero: a deposit of 0 is sent, and without one
        // the key is missing for both panel kinds.
        if (depositAmount)
            body["deposit_amount"] = *depositAmount;
        const Json reply = co_await http->postRequest(QStringLiteral("/user/order/save"), body);
        if (v2board) {
            // The trade number must be a text here; a number is a type error, unlike for VUzuzi
            // below. Null or missing data gives none. The message is then read just to check its
            // type.
            const auto tradeNo = optionalText(reply, "data");
            optionalText(reply, "message");
            co_return tradeNo;
        }
        // A numeric trade number is taken as its decimal text.
        co_return ApiResponse<QString>::fromJson(reply, [](const Json &data) { return record::textForm(data); }).data;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 创建订单失败: ", "创建订单失败: "));
    }
}

Task<ApiResponse<Json>> PanelOrderApi::cancelOrder(QString tradeNo)
{
    try {
        const Json body = {{"trade_no", tradeNo}};
        const Json reply = co_await http->postRequest(QStringLiteral("/user/order/cancel"), body);
        // The whole response is handed back, so a caller has to look at its success flag and not
        // rely on an exception alone.
        co_return ApiResponse<Json>::fromJson(reply);
    } catch (...) {
        rethrowWrapped(prefix("V2Board 取消订单失败: ", "取消订单失败: "));
    }
}

Task<CheckoutResult> PanelOrderApi::submitPayment(QString method, QString tradeNo)
{
    try {
        // The request takes the trade number first, this method takes the payment method first.
        // Both are QString, so a swap would compile unnoticed.
        const Json body = SubmitOrderRequest{tradeNo, method}.toJson();
        const Json reply = co_await http->postRequest(QStringLiteral("/user/order/checkout"), body);
        if (v2board)
            co_return readRecord<CheckoutResult>(reply, QString());
        // VUzuzi may wrap the answer in its envelope's data; a missing type is a payment page.
        const Json &data = envelopeData(reply);
        // The type is looked up beside the answer's data, at whichever level that is. {"data":
        // {"type": 0, "data": "x"}} and {"type": 0, "data": "x"} both become type 0 with data "x";
        // {"data": "x"} keeps the default type 1, as does a null type.
        const Json &holder = data.is_object() ? data : reply;
        Json answer = {{"type", 1}, {"data", data.is_object() ? envelopeData(data) : data}};
        if (const auto type = holder.find("type"); type != holder.end() && !type->is_null())
            answer["type"] = *type;
        co_return readRecord<CheckoutResult>(answer, QString());
    } catch (...) {
        rethrowWrapped(prefix("V2Board 提交支付失败: ", "提交支付失败: "));
    }
}

Task<std::optional<CouponData>> PanelCouponApi::checkCoupon(QString code, qint64 planId, std::optional<QString> period)
{
    try {
        Json body = {{"code", code}, {"plan_id", planId}};
        // An absent or empty period is left out, so the check then names just the code and the
        // plan.
        if (period && !period->isEmpty())
            body["period"] = *period;
        const Json reply = co_await http->postRequest(QStringLiteral("/user/coupon/check"), body);
        const auto read = [](const Json &data) {
            // Tested before normalizeCouponJson, so that function is handed nothing but objects.
            if (!data.is_object())
                throw json::ReadError(QStringLiteral("data"), QStringLiteral("expected object"));
            return readRecord<CouponData>(normalizeCouponJson(data));
        };
        // V2Board gives a coupon or throws, whereas VUzuzi may also give none, so callers must
        // handle both an exception and an empty result.
        if (v2board)
            co_return extractMapData(reply, read, QStringLiteral("V2Board 优惠券验证"));
        co_return ApiResponse<CouponData>::fromJson(reply, read).data;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 检查优惠券失败: ", "验证优惠券失败: "));
    }
}

} // namespace vesk::boardsdk
