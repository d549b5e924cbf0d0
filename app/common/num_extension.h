#pragma once

#include <QString>

namespace vesk {

// The number with that many decimals, trailing zeros and then a trailing "." removed.
QString fixed(double value, int decimals = 2);

// Adaptive size: grows by half as much as the text scale factor.
inline double ap(double value, double textScaleFactor)
{
    return value * (1 + (textScaleFactor - 1) * 0.5);
}

} // namespace vesk
