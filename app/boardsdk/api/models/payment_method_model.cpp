#include "boardsdk/api/models/payment_method_model.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
using F = PaymentMethodModel;
// The method key goes under "payment".
constexpr auto fields =
    describe("PaymentMethodModel", field("id", &F::id), field("name", &F::name),
             field("payment", &F::paymentMethod, "paymentMethod"),
             field("handling_fee_fixed", &F::handlingFeeFixed, "handlingFeeFixed"),
             field("handling_fee_percent", &F::handlingFeePercent, "handlingFeePercent"), field("icon", &F::icon),
             field("is_available", &F::isAvailable, "isAvailable"), field("config", &F::config),
             field("description", &F::description), field("min_amount", &F::minAmount, "minAmount"),
             field("max_amount", &F::maxAmount, "maxAmount"));
} // namespace

VESK_BOARD_DEFINE_RECORD(PaymentMethodModel, PaymentMethodModel, fields)

} // namespace vesk::boardsdk
