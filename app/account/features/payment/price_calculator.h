#pragma once

// The money arithmetic of the plan pages. Every amount is a whole number of cents: the panel charges whole cents,
// and sums of real numbers would drift. A price from the account records (yuan as a real number) enters through
// centsFromYuan, which refuses what does not fit.

#include <QString>
#include <QtGlobal>

#include <expected>
#include <optional>

namespace vesk::account {

// The largest amount the pages compute with: far above any price, far below where products of cents overflow.
inline constexpr qint64 maxMoneyCents = 100'000'000'000'000LL;

// Cents of a price in yuan, halves away from zero; an error text for a price that is not a finite number from 0
// to maxMoneyCents.
std::expected<qint64, QString> centsFromYuan(double yuan);

class PriceCalculator {
public:
    // "¥12.50": the sign and exactly two decimals, no thousands separators.
    static QString formatPrice(qint64 cents);
    // "12.50" without the sign.
    static QString formatAmount(qint64 cents);
    // Below 1024 GB "100GB"; from there TB with one decimal, halves away from zero ("1.3TB" for 1280).
    static QString formatTraffic(qint64 gigabytes);
    // A coupon's discount on a price: type 1 takes `value` cents, type 2 `value` percent (to the nearest cent,
    // halves away from zero); other types, or an absent type or value, nothing. Never more than the price nor
    // below 0.
    static qint64 couponDiscount(std::optional<qint64> type, std::optional<qint64> value, qint64 priceCents);
    // The price after the coupon, never below 0.
    static qint64 calculateFinalPrice(std::optional<qint64> type, std::optional<qint64> value, qint64 priceCents);
    // The user's VIP discount on a price: percent (a real, such as 7.5) of the price to the nearest cent, halves
    // away from zero; 0 for an absent, zero or negative percent or price.
    static qint64 vipDiscountAmount(std::optional<double> percent, qint64 priceCents);
};

// The price breakdown of the purchase page, from the list price down to the amount due.
struct PriceBreakdown {
    qint64 listPrice = 0;
    // The coupon rows: a discount above 0.
    bool showCoupon = false;
    qint64 couponDiscount = 0;
    // The VIP row: a discount above 0.
    qint64 vipDiscount = 0;
    double vipPercent = 0;
    qint64 afterDiscount = 0;
    qint64 balanceApplied = 0;
    qint64 amountDue = 0;
    // Balance left over once everything is paid from it.
    std::optional<qint64> balanceRemaining;

    bool operator==(const PriceBreakdown &) const = default;
};

// The VIP discount is taken from the price after the coupon; the balance pays what is left, up to all of it.
PriceBreakdown priceBreakdown(qint64 listPrice, std::optional<qint64> priceAfterCoupon,
                              std::optional<qint64> couponDiscount, std::optional<qint64> balance,
                              std::optional<double> vipPercent);

} // namespace vesk::account
