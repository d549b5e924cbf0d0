#pragma once

#include "runtime/clock.h"

#include <QDateTime>
#include <QString>

namespace vesk {

// The date part of the ISO 8601 text.
inline QString show(const QDateTime &date)
{
    return date.toString(Qt::ISODateWithMs).left(10);
}

inline bool isBeforeNow(const QDateTime &date)
{
    return date < Clock::instance().now();
}

} // namespace vesk
