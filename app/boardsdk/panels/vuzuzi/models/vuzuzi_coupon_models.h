#pragma once

#include "boardsdk/api/models/coupon_model.h"

namespace vesk::boardsdk {

// The coupon returned by the coupon check of both panel kinds.
struct CouponData : CouponFields {
    VESK_BOARD_VALUE(CouponData)
    VESK_BOARD_WRITER
    // Reads an object that normalizeCouponJson has already made regular.
    static CouponData read(const json::Reader &in);
    // Normalises the panel's object first.
    static std::expected<CouponData, QString> fromJson(const Json &value);
};

// Panels send coupon fields loosely typed: plan lists as comma-separated text, numbers as text or reals. Returns a
// copy with plan ids as a list of texts and whole numbers where integers belong; fails only on a real that cannot be
// rounded (Infinity, NaN).
Json normalizeCouponJson(const Json &object);

} // namespace vesk::boardsdk
