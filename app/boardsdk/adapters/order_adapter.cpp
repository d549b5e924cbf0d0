/*
 * Lists, creates, cancels and pays orders and checks coupons. Creating an order yields the trade
 * number that the caller passes to the later calls, and checkout turns the panel's numeric type
 * and data into a result. The two families share this code except for how a cancel answer is read.
 */
#include "boardsdk/adapters/order_adapter.h"

#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/panels/shared/panel_call.h"

namespace vesk::boardsdk {

Task<QList<OrderModel>> PanelOrderAdapter::getOrders()
{
    const OrderResponse response = co_await orderApi->fetchUserOrders();
    co_return convertValue<QList<OrderModel>>(response.data);
}

Task<OrderModel> PanelOrderAdapter::getOrder(QString tradeNo)
{
    co_return toModel(co_await orderApi->getOrderDetails(std::move(tradeNo)));
}

Task<QString> PanelOrderAdapter::createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                             std::optional<qint64> depositAmount)
{
    const auto tradeNo =
        co_await orderApi->createOrder(planId, std::move(period), std::move(couponCode), depositAmount);
    // Without a trade number the order could not be paid or cancelled, so this is an exception and
    // not an empty string.
    if (!tradeNo)
        throw GeneralError(QStringLiteral("Order creation failed: no data returned"));
    co_return *tradeNo;
}

Task<bool> PanelOrderAdapter::cancelOrder(QString tradeNo)
{
    const auto response = co_await orderApi->cancelOrder(std::move(tradeNo));
    // VUzuzi: the request passing the envelope check is the answer.
    co_return v2board ? V2BoardOrderAdapter::cancelSucceeded(response.data) : true;
}

PaymentResultModel PanelOrderAdapter::toPaymentResult(const CheckoutResult &checkout)
{
    // Only a non-empty string can serve as a target. The type test must come first, since get
    // throws on a value that is not a string.
    const auto target = [&]() -> std::optional<QString> {
        if (checkout.data.is_string() && !checkout.data.get<std::string>().empty())
            return json::toQString(checkout.data);
        return std::nullopt;
    }();
    switch (checkout.type) {
    // Both types count as paid and ignore the data, so a missing target does no harm here.
    case -1:
    case 2:
        return PaymentResultModel::success(std::nullopt, QStringLiteral("Payment successful"));
    case 0:
        // Type 0 with data abc redirects to abc as a qrcode, and type 1 with the same data does so
        // as a url. Either one fails when the data is empty or not a string.
        return target ? PaymentResultModel::redirect(*target, QStringLiteral("qrcode"))
                      : PaymentResultModel::failed(QStringLiteral("Invalid payment QR data"));
    case 1:
        return target ? PaymentResultModel::redirect(*target, QStringLiteral("url"))
                      : PaymentResultModel::failed(QStringLiteral("Invalid payment redirect data"));
    default:
        return PaymentResultModel::failed(QStringLiteral("Unknown payment result type: ") +
                                          QString::number(checkout.type));
    }
}

Task<PaymentResultModel> PanelOrderAdapter::checkoutOrder(QString tradeNo, QString method)
{
    // submitPayment takes the method first and the trade number second, the reverse of this
    // method. Both are QString, so a swap would still compile.
    co_return toPaymentResult(co_await orderApi->submitPayment(std::move(method), std::move(tradeNo)));
}

Task<std::optional<CouponModel>> PanelOrderAdapter::checkCoupon(QString code, qint64 planId,
                                                                std::optional<QString> period)
{
    const auto coupon = co_await couponApi->checkCoupon(std::move(code), planId, std::move(period));
    co_return convertValue<std::optional<CouponModel>>(coupon);
}

} // namespace vesk::boardsdk
