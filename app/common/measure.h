#pragma once

#include "common/text_style_extension.h"

#include <QHash>
#include <QSizeF>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

namespace vesk {

// Cached text heights for list layouts, under one theme and text scale. A new Measure (new theme or
// scale) starts with an empty cache.
class Measure {
public:
    // The theme's text style of a name: "labelSmall", "bodySmall", "bodyMedium", "titleMedium".
    using StyleSource = std::function<TextStyle(const QString &name)>;

    static Measure of(StyleSource styles, double textScaleFactor);

    double labelSmallHeight();
    double bodySmallHeight();
    double bodyMediumHeight();
    double titleMediumHeight();

    // The laid-out size of a text in a style, at most maxLines lines (0: unlimited), wrapped at maxWidth.
    QSizeF computeTextSize(const QString &text, const TextStyle &style, int maxLines = 0,
                           Qt::LayoutDirection direction = Qt::LeftToRight,
                           double maxWidth = std::numeric_limits<double>::infinity()) const;

    double textScaleFactor() const { return scale; }

private:
    Measure(StyleSource styles, double textScaleFactor) : styles(std::move(styles)), scale(textScaleFactor) {}
    double heightOf(const QString &styleName);
    QFont scaled(const QFont &font) const;

    StyleSource styles;
    double scale;
    QHash<QString, std::optional<double>> cache;
};

} // namespace vesk
