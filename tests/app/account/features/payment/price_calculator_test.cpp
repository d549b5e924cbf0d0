/*
 * Checks the money arithmetic behind a purchase, from converting yuan to whole cents up to the
 * amount due after coupon, vip discount and balance. Once converted, money is held as an integer
 * number of cents, so rounding matters where a percentage or a fraction of a cent comes in. Many
 * inputs sit on an edge: halves, non-finite numbers, discounts above the price and the largest
 * integer. The last test computes the coupon first and feeds it to the breakdown, which works out
 * the rest from the reduced price.
 */
#include "account/features/payment/price_calculator.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::account::test {
namespace {

TEST(PriceCalculator, FormatsMoneyAndTrafficWithHalvesAwayFromZero)
{
    EXPECT_EQ(PriceCalculator::formatPrice(0), QStringLiteral("¥0.00"));
    EXPECT_EQ(PriceCalculator::formatPrice(123450), QStringLiteral("¥1234.50"));
    EXPECT_EQ(PriceCalculator::formatPrice(5), QStringLiteral("¥0.05"));
    EXPECT_EQ(PriceCalculator::formatPrice(100000000), QStringLiteral("¥1000000.00")) << "no thousands separators";
    EXPECT_EQ(PriceCalculator::formatAmount(-250), QStringLiteral("-2.50"));

    // The unit changes at 1024 GB, and below that the number stays whole. 1280 / 1024 is exactly
    // 1.25, a true half that goes up to 1.3, and 10239 / 1024 is just under 10 and rounds to 10.0.
    const std::pair<qint64, const char *> traffic[] = {
        {0, "0GB"},     {500, "500GB"},   {1023, "1023GB"}, {1024, "1.0TB"},
        {1280, "1.3TB"}, {1536, "1.5TB"}, {2048, "2.0TB"},  {10239, "10.0TB"},
    };
    for (const auto &[gb, text] : traffic) {
        EXPECT_EQ(PriceCalculator::formatTraffic(gb), QString::fromUtf8(text)) << gb;
    }
}

TEST(PriceCalculator, TakesPricesInYuanOnlyWhenTheyFitInCents)
{
    // 0.125 is exact in binary, so its 12.5 cents are a true half and give 13. 1.005 is stored
    // slightly below its written value, so it comes to a little under 100.5 cents and gives 100.
    const std::pair<double, qint64> fits[] = {{0, 0}, {0.125, 13}, {19.99, 1999}, {1234.5, 123450}, {1.005, 100}};
    for (const auto &[yuan, cents] : fits) {
        const auto got = centsFromYuan(yuan);
        ASSERT_TRUE(got.has_value()) << yuan;
        EXPECT_EQ(*got, cents) << yuan;
    }
    // NaN compares false with everything, so a check for too small or too large would not catch
    // it. 1e30 is finite, but its cents do not fit in 64 bits.
    for (double bad : {-0.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       1e30}) {
        const auto got = centsFromYuan(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_FALSE(got.error().isEmpty());
    }
}

TEST(PriceCalculator, CouponAndVipDiscounts)
{
    struct Case {
        const char *name;
        std::optional<qint64> type;
        std::optional<qint64> value;
        qint64 price;
        qint64 finalPrice;
    };
    // Type 1 takes the value as cents and type 2 as a percentage; an unknown type, or an absent
    // type or value, leaves the price alone. The result stays between 0 and the price: 5000 off
    // 3000 gives 0, and -500 does not raise it. In the last case a plain 64-bit product of value
    // and price would overflow.
    const Case coupons[] = {
        {"100 percent", 2, 100, 3000, 0},
        {"20 percent of 30.00", 2, 20, 3000, 2400},
        {"15 percent of 9.99 (8.4915)", 2, 15, 999, 849},
        {"fixed above the price", 1, 5000, 3000, 0},
        {"fixed 5.00", 1, 500, 3000, 2500},
        {"unknown type", 3, 50, 3000, 3000},
        {"no type", std::nullopt, 50, 3000, 3000},
        {"no value", 2, std::nullopt, 3000, 3000},
        {"beyond 100 percent", 2, 250, 3000, 0},
        {"negative value", 1, -500, 3000, 3000},
        {"huge value does not overflow", 2, std::numeric_limits<qint64>::max(), maxMoneyCents, 0},
    };
    for (const Case &c : coupons) {
        EXPECT_EQ(PriceCalculator::calculateFinalPrice(c.type, c.value, c.price), c.finalPrice) << c.name;
    }
    // The percentage may be a fraction, and the discount is rounded to whole cents. One that is
    // absent, zero or NaN gives no discount.
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(10, 1999), 200) << "199.9 cents";
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(7.5, 20), 2) << "1.5 cents";
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(0, 1999), 0);
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(10, 0), 0);
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(std::nullopt, 1999), 0);
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(std::numeric_limits<double>::quiet_NaN(), 1999), 0);
    EXPECT_EQ(PriceCalculator::vipDiscountAmount(150, 1999), 1999) << "never more than the price";
}

// Periods, coupons of both kinds and the balance, from the list price to the amount due.
TEST(PriceCalculator, BreakdownFromListPriceToAmountDue)
{
    struct Case {
        const char *name;
        qint64 list;
        std::optional<qint64> couponType;
        std::optional<qint64> couponValue;
        std::optional<qint64> balance;
        std::optional<double> vip;
        qint64 vipDiscount;
        qint64 afterDiscount;
        qint64 balanceApplied;
        qint64 amountDue;
        std::optional<qint64> remaining;
    };
    // The steps run in a fixed order: coupon, vip, balance. In "everything", 1999 less 99 is 1900,
    // vip takes 10 percent of that (190) and leaves 1710, and the balance of 500 brings it to
    // 1210. The remaining balance is set when some is left over, as with 1250 against 1000, which
    // leaves 250; a balance that is used up or zero leaves it empty.
    const Case cases[] = {
        {"monthly, nothing off", 1500, {}, {}, {}, {}, 0, 1500, 0, 1500, {}},
        {"yearly, percent coupon", 15000, 2, 10, {}, {}, 0, 13500, 0, 13500, {}},
        {"monthly, fixed coupon", 1500, 1, 500, {}, {}, 0, 1000, 0, 1000, {}},
        {"fixed coupon above the price", 1500, 1, 5000, {}, {}, 0, 0, 0, 0, {}},
        {"balance covers part", 3000, {}, {}, 1250, {}, 0, 3000, 1250, 1750, {}},
        {"balance covers all", 1500, 1, 500, 1250, {}, 0, 1000, 1000, 0, 250},
        {"vip after the coupon", 3000, 2, 20, {}, 10, 240, 2160, 0, 2160, {}},
        {"everything", 1999, 1, 99, 500, 10, 190, 1710, 500, 1210, {}},
        {"zero balance", 1500, {}, {}, 0, {}, 0, 1500, 0, 1500, {}},
        {"free period", 0, 2, 10, 1250, {}, 0, 0, 0, 0, 1250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qint64> after;
        std::optional<qint64> off;
        // Without a coupon both values stay empty and the breakdown starts from the list price.
        // With one they have to agree, so the reduced price is derived from the discount.
        if (c.couponType) {
            off = PriceCalculator::couponDiscount(c.couponType, c.couponValue, c.list);
            after = c.list - *off;
        }
        const PriceBreakdown b = priceBreakdown(c.list, after, off, c.balance, c.vip);
        // The coupon shows when it takes something off, not merely when there is one: in the free
        // period, 10 percent of 0 is 0 and it stays hidden.
        EXPECT_EQ(b.showCoupon, off.value_or(0) > 0);
        EXPECT_EQ(b.vipDiscount, c.vipDiscount);
        EXPECT_EQ(b.afterDiscount, c.afterDiscount);
        EXPECT_EQ(b.balanceApplied, c.balanceApplied);
        EXPECT_EQ(b.amountDue, c.amountDue);
        EXPECT_EQ(b.balanceRemaining, c.remaining);
    }
}

} // namespace
} // namespace vesk::account::test
