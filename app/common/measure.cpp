/*
 * Measures text by laying it out with QTextLayout in a font scaled by the text scale factor. The
 * named height getters go through heightOf(), which measures one line once per style and then
 * answers from the cache. The style source is therefore not asked again for a cached name, and a
 * changed theme needs a new Measure.
 */
#include "common/measure.h"

#include "common/iterable_extension.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace vesk {

Measure Measure::of(StyleSource styles, double textScaleFactor)
{
    return Measure(std::move(styles), textScaleFactor);
}

QFont Measure::scaled(const QFont &font) const
{
    QFont out = font;
    // A QFont carries its size in pixels or in points and reports -1 for the other, so the unit in
    // use is the one scaled. Pixel sizes are whole and must stay positive: 13 at scale 1.25 is
    // 16.25, set as 16.
    if (font.pixelSize() > 0) {
        out.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    } else if (font.pointSizeF() > 0) {
        out.setPointSizeF(font.pointSizeF() * scale);
    }
    return out;
}

double Measure::heightOf(const QString &styleName)
{
    // Cached under the getter's own name, like the other caches of the layout code.
    return updateCacheValue(cache, styleName + QStringLiteral("Height"), [&] {
        // Without a style source the default TextStyle is measured.
        return computeTextSize(QStringLiteral("X"), styles ? styles(styleName) : TextStyle{}, 1).height();
    });
}

double Measure::labelSmallHeight()
{
    return heightOf(QStringLiteral("labelSmall"));
}

double Measure::bodySmallHeight()
{
    return heightOf(QStringLiteral("bodySmall"));
}

double Measure::bodyMediumHeight()
{
    return heightOf(QStringLiteral("bodyMedium"));
}

double Measure::titleMediumHeight()
{
    return heightOf(QStringLiteral("titleMedium"));
}

QSizeF Measure::computeTextSize(const QString &text, const TextStyle &style, int maxLines,
                                Qt::LayoutDirection direction, double maxWidth) const
{
    QTextLayout layout(text, scaled(style.font));
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double width = 0;
    double height = 0;
    int lines = 0;
    while (maxLines <= 0 || lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // A line is laid out only once it has a width; "unbounded" is a width no text reaches.
        line.setLineWidth(std::isfinite(maxWidth) ? maxWidth : 1e7);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width is the extent of the text itself; the line's set width would report
        // the whole available space.
        width = std::max(width, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return QSizeF(width, height);
}

} // namespace vesk
