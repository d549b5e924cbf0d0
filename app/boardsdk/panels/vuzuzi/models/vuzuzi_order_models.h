#pragma once

#include "boardsdk/api/models/order_model.h"

#include <QList>

namespace vesk::boardsdk {

struct OrderPlan : OrderPlanFields {
    VESK_BOARD_VALUE(OrderPlan)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(OrderPlan)
};

struct Order : OrderFields<OrderPlan> {
    VESK_BOARD_VALUE(Order)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(Order)
};

// The order-list reply.
struct OrderResponse {
    QList<Order> data;
    std::optional<qint64> total;

    VESK_BOARD_VALUE(OrderResponse)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(OrderResponse)
};

// The body of the order-creation request; the request adds "deposit_amount" when there is one.
struct CreateOrderRequest {
    qint64 planId = 0;
    QString period;
    std::optional<QString> couponCode;

    VESK_BOARD_VALUE(CreateOrderRequest)
    VESK_BOARD_WRITER
};

// The body of the checkout request; `method` is the payment method's id in text form.
struct SubmitOrderRequest {
    QString tradeNo;
    QString method;

    VESK_BOARD_VALUE(SubmitOrderRequest)
    VESK_BOARD_WRITER
};

// The panel's checkout answer: -1 free, 0 a QR code's content, 1 a payment page, 2 paid at once.
struct CheckoutResult {
    qint64 type = 0;
    Json data; // as the panel sent it

    VESK_BOARD_VALUE(CheckoutResult)
    VESK_BOARD_WRITER
    VESK_BOARD_READER(CheckoutResult)
};

} // namespace vesk::boardsdk
