#pragma once

#include <QColor>

namespace vesk {

// The same colour with a fixed alpha out of 255. opacity10 is 15, not 26, on purpose: it is the
// faint tint the design asks for.
inline QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}
inline QColor opacity0(const QColor &c)
{
    return withAlpha(c, 0);
}
inline QColor opacity10(const QColor &c)
{
    return withAlpha(c, 15);
}
inline QColor opacity15(const QColor &c)
{
    return withAlpha(c, 38);
}
inline QColor opacity60(const QColor &c)
{
    return withAlpha(c, 153);
}
inline QColor opacity80(const QColor &c)
{
    return withAlpha(c, 204);
}

} // namespace vesk
