/*
 * Puts orders, checkout and coupon checks of both panel kinds behind one interface. The base
 * adapter owns an order API and a coupon API and holds the logic; each derived class supplies its
 * family's pair with the matching flag.
 */
#pragma once

#include "boardsdk/api/interfaces/order_api.h"
#include "boardsdk/panels/shared/panel_order_api.h"

#include <memory>

namespace vesk::boardsdk {

class PanelOrderAdapter : public OrderApi {
public:
    Task<QList<OrderModel>> getOrders() override;
    Task<OrderModel> getOrder(QString tradeNo) override;
    Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode = std::nullopt,
                              std::optional<qint64> depositAmount = std::nullopt) override;
    Task<bool> cancelOrder(QString tradeNo) override;
    Task<PaymentResultModel> checkoutOrder(QString tradeNo, QString method) override;
    Task<std::optional<CouponModel>> checkCoupon(QString code, qint64 planId, std::optional<QString> period) override;

    // The checkout answer as the payment feature acts on it: paid, a QR code or page to show, or failed.
    static PaymentResultModel toPaymentResult(const CheckoutResult &checkout);

protected:
    // Both pointers must be set, as the methods use them unchecked, and the flag must agree with
    // the family of the APIs.
    PanelOrderAdapter(std::unique_ptr<PanelOrderApi> orders, std::unique_ptr<PanelCouponApi> coupons, bool v2board)
        : orderApi(std::move(orders)), couponApi(std::move(coupons)), v2board(v2board)
    {
    }

private:
    std::unique_ptr<PanelOrderApi> orderApi;
    std::unique_ptr<PanelCouponApi> couponApi;
    // When true, cancelOrder looks at the returned data; when false, it reports true once the
    // request has come back without an exception.
    bool v2board;
};

class V2BoardOrderAdapter : public PanelOrderAdapter {
public:
    explicit V2BoardOrderAdapter(const std::shared_ptr<HttpService> &http)
        : PanelOrderAdapter(std::make_unique<V2BoardOrderApi>(http), std::make_unique<V2BoardCouponApi>(http), true)
    {
    }
    // Anything but the flag false counts as cancelled.
    static bool cancelSucceeded(const std::optional<Json> &data) { return !(data && *data == Json(false)); }
};

// Passes false, so even an answer whose data is false counts as cancelled for this family.
class VUzuziOrderAdapter : public PanelOrderAdapter {
public:
    explicit VUzuziOrderAdapter(const std::shared_ptr<HttpService> &http)
        : PanelOrderAdapter(std::make_unique<VUzuziOrderApi>(http), std::make_unique<VUzuziCouponApi>(http), false)
    {
    }
};

} // namespace vesk::boardsdk
