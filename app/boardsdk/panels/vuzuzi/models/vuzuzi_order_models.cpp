/*
 * Ties the order records to their JSON keys, for the replies read from a panel and the bodies sent
 * to it. Order and OrderPlan use the shared orderTable, the others the tables below.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_order_models.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
// A reply without data is an error, not an empty order list; a missing total merely stays none.
constexpr auto responseFields =
    describe("OrderResponse", field("data", &OrderResponse::data).required(), field("total", &OrderResponse::total));
constexpr auto createFields = describe("CreateOrderRequest", field("plan_id", &CreateOrderRequest::planId, "planId"),
                                       field("period", &CreateOrderRequest::period),
                                       field("coupon_code", &CreateOrderRequest::couponCode, "couponCode"));
constexpr auto submitFields = describe("SubmitOrderRequest", field("trade_no", &SubmitOrderRequest::tradeNo, "tradeNo"),
                                       field("method", &SubmitOrderRequest::method));
// Only a JSON integer is a checkout type.
qint64 checkoutType(const json::Reader &in, std::string_view key)
{
    // Text such as "1" is refused instead of converted.
    return in.requiredValue(key, json::readStrictInteger);
}
// The type is required because its default 0 already means a QR code, which a missing type must
// not pass for.
constexpr auto checkoutFields =
    describe("CheckoutResult", field("type", &CheckoutResult::type).readWith(checkoutType).required(),
             field("data", &CheckoutResult::data));
} // namespace

// Replies use the macro that defines a reader; the two request bodies use the plain one, as they
// declare no reader.
VESK_BOARD_DEFINE_READ_RECORD(OrderPlan, OrderPlanFields, orderTable::planFields)
VESK_BOARD_DEFINE_READ_RECORD(Order, OrderFields<OrderPlan>, orderTable::fields<OrderPlan>)
VESK_BOARD_DEFINE_READ_RECORD(OrderResponse, OrderResponse, responseFields)
VESK_BOARD_DEFINE_RECORD(CreateOrderRequest, CreateOrderRequest, createFields)
VESK_BOARD_DEFINE_RECORD(SubmitOrderRequest, SubmitOrderRequest, submitFields)
VESK_BOARD_DEFINE_READ_RECORD(CheckoutResult, CheckoutResult, checkoutFields)

} // namespace vesk::boardsdk
