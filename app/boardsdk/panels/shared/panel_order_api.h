#pragma once

#include "boardsdk/core/api_response.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_coupon_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_order_models.h"
#include "runtime/task.h"

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// Orders and their checkout.
class PanelOrderApi : protected PanelApiBase {
public:
    Task<OrderResponse> fetchUserOrders();
    Task<Order> getOrderDetails(QString tradeNo);
    // The new order's trade number, or none when the panel sent none.
    Task<std::optional<QString>> createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                             std::optional<qint64> depositAmount);
    // The envelope's success and data.
    Task<ApiResponse<Json>> cancelOrder(QString tradeNo);
    Task<CheckoutResult> submitPayment(QString method, QString tradeNo);

protected:
    using PanelApiBase::PanelApiBase;
};

class PanelCouponApi : protected PanelApiBase {
public:
    // No data: none (VUzuzi; V2Board fails).
    Task<std::optional<CouponData>> checkCoupon(QString code, qint64 planId, std::optional<QString> period);

protected:
    using PanelApiBase::PanelApiBase;
};

VESK_PANEL_API_PAIR(PanelOrderApi, V2BoardOrderApi, VUzuziOrderApi)
VESK_PANEL_API_PAIR(PanelCouponApi, V2BoardCouponApi, VUzuziCouponApi)

} // namespace vesk::boardsdk
