/*
 * Defines CouponModel's text form, equality, hash and JSON writer from its field table.
 */
#include "boardsdk/api/models/coupon_model.h"

namespace vesk::boardsdk {
VESK_BOARD_DEFINE_RECORD(CouponModel, CouponFields, couponTable::fields)
} // namespace vesk::boardsdk
