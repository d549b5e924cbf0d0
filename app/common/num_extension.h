#pragma once

#include <QString>
#include <QtNumeric>

#include <limits>

namespace vesk {

// The number with that many decimals, trailing zeros and then a trailing "." removed.
QString fixed(double value, int decimals = 2);

// Adaptive size: grows by half as much as the text scale factor.
inline double ap(double value, double textScaleFactor)
{
    return value * (1 + (textScaleFactor - 1) * 0.5);
}

// Byte counts from a panel or a subscription header can be any 64-bit value, negative ones included: sums and
// differences of them stop at the type's ends instead of overflowing.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!qAddOverflow(a, b, &sum)) {
        return sum;
    }
    return a > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
inline qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (!qSubOverflow(a, b, &difference)) {
        return difference;
    }
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace vesk
