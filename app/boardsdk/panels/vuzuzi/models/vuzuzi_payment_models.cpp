/*
 * Reads payment methods leniently, so that gaps in one entry seldom fail it. Most fields have a
 * loose reader that supplies a fallback, and the fee percentage may come under either of two keys.
 */
#include "boardsdk/panels/vuzuzi/models/vuzuzi_payment_models.h"

namespace vesk::boardsdk {

namespace {
using namespace record;
using Info = PaymentMethodInfo;
// Older panels name the percentage "fee_percent".
double feePercent(const json::Reader &in, std::string_view key)
{
    // The newer key wins when both are there; {"fee_percent": 2.5} alone gives 2.5, and neither
    // key gives 0.
    return in.find(key) ? loose::realOrZero(in, key) : loose::realOrZero(in, "fee_percent");
}
constexpr auto infoFields = describe(
    "PaymentMethodInfo", field("id", &Info::id).readWith(loose::textOrEmpty),
    field("name", &Info::name).readWith(loose::textOrEmpty),
    field("handling_fee_percent", &Info::feePercent, "feePercent").readWith(feePercent),
    field("handling_fee_fixed", &Info::feeFixed, "feeFixed").readWith(loose::realOrZero), field("icon", &Info::icon),
    field("is_available", &Info::isAvailable, "isAvailable").readWith(loose::unlessFalse),
    field("config", &Info::config).readWith(loose::object), field("description", &Info::description),
    field("min_amount", &Info::minAmount, "minAmount").readWith(loose::presentRealOrZero),
    field("max_amount", &Info::maxAmount, "maxAmount").readWith(loose::presentRealOrZero));
} // namespace

// Value support and the reader come from separate macros but share infoFields, so a field is added
// in one place.
VESK_BOARD_DEFINE_VALUE(PaymentMethodInfo, PaymentMethodInfo, infoFields)
VESK_BOARD_DEFINE_READER(PaymentMethodInfo, infoFields)

} // namespace vesk::boardsdk
