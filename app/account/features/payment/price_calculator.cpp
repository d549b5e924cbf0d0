/*
 * Does the plan pages' money arithmetic on whole cents. A price in yuan is converted once by
 * centsFromYuan; from then on amounts are qint64 cents, with products widened to __int128 and
 * rounded by one shared division helper. priceBreakdown chains the steps: the price after the
 * coupon, less the VIP discount, less as much of the balance as the rest can absorb. No state is
 * kept between calls.
 */
#include "account/features/payment/price_calculator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::account {
namespace {

// n / d for n >= 0 and d > 0, halves away from zero, capped at `cap` so that the result fits.
qint64 roundedQuotient(__int128 n, __int128 d, qint64 cap = std::numeric_limits<qint64>::max())
{
    // Adding d before dividing by 2d rounds halves up without fractions: 25 / 10 gives 60 / 20 =
    // 3, and 24 / 10 gives 58 / 20 = 2. Division truncates toward zero, so a negative n would
    // round wrongly; the callers rule it out first.
    const __int128 q = (2 * n + d) / (2 * d);
    return q > cap ? cap : static_cast<qint64>(q);
}

} // namespace

std::expected<qint64, QString> centsFromYuan(double yuan)
{
    if (!std::isfinite(yuan) || yuan < 0) {
        return std::unexpected(QStringLiteral("金额无效: ") + QString::number(yuan));
    }
    // The long double product of a double and 100 is exact, so the rounding sees the number's exact value.
    const long double cents = static_cast<long double>(yuan) * 100.0L;
    // Checked before the cast below, because converting a floating value outside qint64's range is
    // undefined.
    if (cents > static_cast<long double>(maxMoneyCents)) {
        return std::unexpected(QStringLiteral("金额超出范围: ") + QString::number(yuan, 'f', 2));
    }
    return static_cast<qint64>(std::floor(cents + 0.5L));
}

QString PriceCalculator::formatAmount(qint64 cents)
{
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic also works for the smallest qint64, which has no positive
    // counterpart.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + u'.' +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString PriceCalculator::formatPrice(qint64 cents)
{
    return QStringLiteral("¥") + formatAmount(cents);
}

QString PriceCalculator::formatTraffic(qint64 gigabytes)
{
    if (gigabytes < 1024) {
        return QString::number(gigabytes) + QStringLiteral("GB");
    }
    // 1536 GB gives 15360 / 1024 = 15 tenths, shown as 1.5TB; 1024 GB keeps its zero as 1.0TB.
    const qint64 tenths = roundedQuotient(__int128(gigabytes) * 10, 1024);
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + QStringLiteral("TB");
}

qint64 PriceCalculator::couponDiscount(std::optional<qint64> type, std::optional<qint64> value, qint64 priceCents)
{
    if (!type || !value || priceCents <= 0) {
        return 0;
    }
    qint64 discount = 0;
    if (*type == 1) {
        discount = *value;
    } else if (*type == 2) {
        // A percentage beyond 100 is capped below; a negative one gives nothing.
        discount = *value <= 0 ? 0 : roundedQuotient(__int128(*value) * priceCents, 100, priceCents);
    }
    // A fixed coupon arrives here unchecked: 5000 off a price of 3000 becomes 3000, and a negative
    // value becomes 0.
    return std::clamp<qint64>(discount, 0, priceCents);
}

qint64 PriceCalculator::calculateFinalPrice(std::optional<qint64> type, std::optional<qint64> value,
                                            qint64 priceCents)
{
    return std::max<qint64>(0, priceCents - couponDiscount(type, value, priceCents));
}

qint64 PriceCalculator::vipDiscountAmount(std::optional<double> percent, qint64 priceCents)
{
    if (!percent || !std::isfinite(*percent) || *percent <= 0 || priceCents <= 0) {
        return 0;
    }
    // Hundredths of a percent keep 7.5 % exact; a percent beyond 100 takes the whole price at most.
    const long double basisPoints = std::min<long double>(std::floor(*percent * 100.0L + 0.5L), 10000.0L);
    // 7.5 % is 750 hundredths, so a price of 1990 gives 1990 * 750 / 10000 = 149.25, rounded to
    // 149 cents.
    return roundedQuotient(__int128(priceCents) * static_cast<qint64>(basisPoints), 10000, priceCents);
}

PriceBreakdown priceBreakdown(qint64 listPrice, std::optional<qint64> priceAfterCoupon,
                              std::optional<qint64> couponDiscount, std::optional<qint64> balance,
                              std::optional<double> vipPercent)
{
    PriceBreakdown out;
    out.listPrice = listPrice;
    const qint64 base = priceAfterCoupon.value_or(listPrice);
    out.showCoupon = couponDiscount && *couponDiscount > 0;
    // Not subtracted here: the coupon lowers the total only through priceAfterCoupon.
    out.couponDiscount = couponDiscount.value_or(0);
    out.vipDiscount = PriceCalculator::vipDiscountAmount(vipPercent, base);
    out.vipPercent = vipPercent.value_or(0);
    out.afterDiscount = base - out.vipDiscount;
    if (balance && *balance > 0) {
        out.balanceApplied = std::max<qint64>(0, std::min(*balance, out.afterDiscount));
        // With 1000 left to pay, a balance of 1500 leaves 500; a balance of exactly 1000 leaves
        // this field empty, not 0.
        if (*balance > out.afterDiscount) {
            out.balanceRemaining = *balance - out.afterDiscount;
        }
    }
    out.amountDue = out.afterDiscount - out.balanceApplied;
    return out;
}

} // namespace vesk::account
