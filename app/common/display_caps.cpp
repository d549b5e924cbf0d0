/*
 * Shortens over-long texts; the marker comes on top of the limit, so a cut line can reach 501
 * characters.
 */
#include "common/display_caps.h"

namespace vesk::display {

namespace {

QString cut(const QString &text, qsizetype limit, QStringView marker)
{
    if (text.size() <= limit) {
        return text;
    }
    qsizetype end = limit;
    // A high surrogate in last place would lose its other half, so it is dropped too.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    QString out = text.left(end);
    out.append(marker);
    return out;
}

} // namespace

QString capBody(const QString &text, qsizetype limit)
{
    return cut(text, limit, kCutMarker);
}

QString capLine(const QString &text)
{
    return cut(text, kMaxLineChars, u"…");
}

} // namespace vesk::display
