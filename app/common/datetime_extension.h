#pragma once

#include <QDateTime>
#include <QString>

namespace vesk {

// The date part of the ISO 8601 text.
inline QString show(const QDateTime &date)
{
    return date.toString(Qt::ISODateWithMs).left(10);
}

// TODO(clock): read the time through vesk::Clock once it is on main.
inline bool isBeforeNow(const QDateTime &date)
{
    return date < QDateTime::currentDateTimeUtc();
}

} // namespace vesk
