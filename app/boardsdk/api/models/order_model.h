#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The plan part of an order; its price is the panel's, unconverted.
struct OrderPlanFields {
    qint64 id = 0;
    QString name;
    std::optional<double> onetimePrice;
    std::optional<QString> content;
};

// An order of the user; `Plan` is the panel's or the SDK's plan part. Amounts are hundredths, as the panel sends
// them.
template <typename Plan> struct OrderFields {
    std::optional<qint64> planId;
    std::optional<QString> tradeNo;
    std::optional<double> totalAmount;
    std::optional<QString> period;
    std::optional<qint64> status;
    std::optional<qint64> paymentId;
    std::optional<QDateTime> createdAt;
    std::optional<Plan> orderPlan;
};

namespace orderTable {
using namespace record;
using PF = OrderPlanFields;
inline constexpr auto planFields =
    describe("OrderPlanFields", field("id", &PF::id).required(), field("name", &PF::name).required(),
             field("onetime_price", &PF::onetimePrice, "onetimePrice"), field("content", &PF::content));

template <typename Plan, typename F = OrderFields<Plan>>
inline constexpr auto fields = describe(
    "OrderFields", field("plan_id", &F::planId, "planId"), field("trade_no", &F::tradeNo, "tradeNo"),
    field("total_amount", &F::totalAmount, "totalAmount"), field("period", &F::period), field("status", &F::status),
    field("payment_id", &F::paymentId, "paymentId"),
    field("created_at", &F::createdAt, "createdAt").readWith(strict::optSeconds).writeWith(written::optSeconds),
    field("plan", &F::orderPlan, "orderPlan"));
} // namespace orderTable

struct OrderPlanModel : OrderPlanFields {
    VESK_BOARD_VALUE(OrderPlanModel)
    VESK_BOARD_WRITER
};

struct OrderModel : OrderFields<OrderPlanModel> {
    VESK_BOARD_VALUE(OrderModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
