#pragma once

#include "boardsdk/api/models/coupon_model.h"
#include "boardsdk/api/models/order_model.h"
#include "boardsdk/api/models/payment_result_model.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// Orders, their checkout and coupon checks. Periods are the plans' price keys ("month_price", …); a balance
// top-up is plan 0 with the period "deposit" and the amount in hundredths.
class OrderApi {
public:
    virtual ~OrderApi() = default;
    virtual Task<QList<OrderModel>> getOrders() = 0;
    virtual Task<OrderModel> getOrder(QString tradeNo) = 0;
    // The new order's trade number.
    virtual Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode = std::nullopt,
                                      std::optional<qint64> depositAmount = std::nullopt) = 0;
    virtual Task<bool> cancelOrder(QString tradeNo) = 0;
    // `method`: the payment method's id as text.
    virtual Task<PaymentResultModel> checkoutOrder(QString tradeNo, QString method) = 0;
    virtual Task<std::optional<CouponModel>> checkCoupon(QString code, qint64 planId,
                                                         std::optional<QString> period) = 0;
};

} // namespace vesk::boardsdk
