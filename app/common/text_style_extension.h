#pragma once

#include "common/color_extension.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace vesk {

// A text style as the theme hands it to C++: a font and an optional colour.
struct TextStyle {
    QFont font;
    std::optional<QColor> color;
    bool operator==(const TextStyle &) const = default;
};

inline TextStyle toLight(TextStyle style)
{
    if (style.color) {
        style.color = opacity80(*style.color);
    }
    return style;
}

inline TextStyle toBold(TextStyle style)
{
    style.font.setWeight(QFont::Bold); // 700
    return style;
}

inline TextStyle toJetBrainsMono(TextStyle style)
{
    style.font.setFamilies({QStringLiteral("JetBrainsMono")});
    return style;
}

} // namespace vesk
