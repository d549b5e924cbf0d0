#include "boardsdk/panels/vuzuzi/models/vuzuzi_payment_models.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
using F = PaymentMethodInfo;
// Older panels name the percentage "fee_percent".
double feePercent(const json::Reader &in, std::string_view key)
{
    return in.find(key) ? loose::realOrZero(in, key) : loose::realOrZero(in, "fee_percent");
}
constexpr auto fields =
    describe("PaymentMethodInfo", field("id", &F::id).readWith(loose::textOrEmpty),
             field("name", &F::name).readWith(loose::textOrEmpty),
             field("handling_fee_percent", &F::feePercent, "feePercent").readWith(feePercent),
             field("handling_fee_fixed", &F::feeFixed, "feeFixed").readWith(loose::realOrZero), field("icon", &F::icon),
             field("is_available", &F::isAvailable, "isAvailable").readWith(loose::unlessFalse),
             field("config", &F::config).readWith(loose::object), field("description", &F::description),
             field("min_amount", &F::minAmount, "minAmount").readWith(loose::presentRealOrZero),
             field("max_amount", &F::maxAmount, "maxAmount").readWith(loose::presentRealOrZero));
} // namespace

VESK_BOARD_DEFINE_VALUE(PaymentMethodInfo, PaymentMethodInfo, fields)
VESK_BOARD_DEFINE_READER(PaymentMethodInfo, fields)

} // namespace vesk::boardsdk
