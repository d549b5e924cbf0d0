/*
 * Describes how a payment method maps to JSON, key by key, and ties the model to that description.
 */
#include "boardsdk/api/models/payment_method_model.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
using Method = PaymentMethodModel;
// The method key goes under "payment".
constexpr auto methodFields = describe(
    "PaymentMethodModel", field("id", &Method::id), field("name", &Method::name),
    field("payment", &Method::paymentMethod, "paymentMethod"),
    field("handling_fee_fixed", &Method::handlingFeeFixed, "handlingFeeFixed"),
    field("handling_fee_percent", &Method::handlingFeePercent, "handlingFeePercent"), field("icon", &Method::icon),
    field("is_available", &Method::isAvailable, "isAvailable"), field("config", &Method::config),
    field("description", &Method::description), field("min_amount", &Method::minAmount, "minAmount"),
    field("max_amount", &Method::maxAmount, "maxAmount"));
} // namespace

// The model is named twice, as record and as field set, because it declares its fields itself
// instead of inheriting them from a separate struct.
VESK_BOARD_DEFINE_RECORD(PaymentMethodModel, PaymentMethodModel, methodFields)

} // namespace vesk::boardsdk
