/*
 * Holds the light and dark colour schemes and works out card, border and dialog colours from them.
 * The free functions decide by card type, selection and interaction state, using only their
 * arguments. KitColors keeps the active scheme with its dark flag and passes both on, so QML-style
 * integer types and separate state flags end up in the same rules.
 */
#include "widgets/card.h"

#include "common/color_extension.h"

namespace vesk {

ColorScheme ColorScheme::light()
{
    // The colours are matched to the scheme's fields by position, so their order must follow the
    // declaration. Each number is read as alpha, red, green, blue: the last one is black at alpha
    // 0x1F, about 12 percent.
    return {QColor::fromRgba(0xFF6750A4), QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFEADDFF),
            QColor::fromRgba(0xFFD0BCFF), QColor::fromRgba(0xFFFEF7FF), QColor::fromRgba(0xFFF7F2FA),
            QColor::fromRgba(0xFFF3EDF7), QColor::fromRgba(0xFFE6E0E9), QColor::fromRgba(0xFF1D1B20),
            QColor::fromRgba(0xFF49454F), QColor::fromRgba(0xFF79747E), QColor::fromRgba(0x1F000000)};
}

ColorScheme ColorScheme::dark()
{
    // Uses the same field order as the light scheme; the last colour is white at the same low
    // alpha.
    return {QColor::fromRgba(0xFFD0BCFF), QColor::fromRgba(0xFF381E72), QColor::fromRgba(0xFF4F378B),
            QColor::fromRgba(0xFF6750A4), QColor::fromRgba(0xFF141218), QColor::fromRgba(0xFF1D1B20),
            QColor::fromRgba(0xFF211F26), QColor::fromRgba(0xFF36343B), QColor::fromRgba(0xFFE6E0E9),
            QColor::fromRgba(0xFFCAC4D0), QColor::fromRgba(0xFF938F99), QColor::fromRgba(0x1FFFFFFF)};
}

QColor cardBackgroundColor(CommonCardType type, bool selected, bool dark, const ColorScheme &scheme)
{
    // Only dark mode takes the selected colour from the scheme, with primary standing in for an
    // unset container; light mode uses a fixed colour whatever the scheme holds.
    const QColor base = dark ? (scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary)
                             : QColor::fromRgba(0xFFE3F2FD);
    // An unset scheme colour is an invalid QColor, and then the plain surface is used.
    const auto or_surface = [&](const QColor &c) { return c.isValid() ? c : scheme.surface; };
    if (type == CommonCardType::filled) {
        return selected ? opacity80(base) : or_surface(scheme.surfaceContainer);
    }
    return selected ? base : or_surface(scheme.surfaceContainerLow);
}

QColor cardBorderColor(CommonCardType type, bool selected, CardStates states, const ColorScheme &scheme)
{
    if (type == CommonCardType::filled) {
        return Qt::transparent;
    }
    // Interaction is tested before selection, so a selected card under the pointer gets the
    // opacity80 form of primary, and full primary only when idle.
    if (states.hovered || states.focused || states.pressed) {
        return selected ? opacity80(scheme.primary) : opacity60(scheme.primary);
    }
    if (selected) {
        return scheme.primary;
    }
    return scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
}

KitColors::KitColors(QObject *parent) : QObject(parent), current(ColorScheme::light()) {}

void KitColors::setDark(bool value)
{
    if (value == isDark) {
        return;
    }
    // Flag and scheme change together before the signal, so a listener that reads colours back
    // gets a matching pair.
    isDark = value;
    current = value ? ColorScheme::dark() : ColorScheme::light();
    emit changed();
}

QColor KitColors::dialogBackground() const
{
    return isDark ? current.surfaceContainer : QColor(Qt::white);
}

QColor KitColors::searchBarBackground() const
{
    return isDark ? QColor::fromRgba(0xFF212121) : QColor(Qt::white);
}

QColor KitColors::cardBackground(int type, bool selected) const
{
    // Only 1 means filled; every other number is treated as plain.
    return cardBackgroundColor(type == 1 ? CommonCardType::filled : CommonCardType::plain, selected, isDark, current);
}

QColor KitColors::cardBorder(int type, bool selected, bool hovered, bool focused, bool pressed) const
{
    return cardBorderColor(type == 1 ? CommonCardType::filled : CommonCardType::plain, selected,
                           {hovered, focused, pressed}, current);
}

QColor KitColors::alpha(const QColor &color, int value) const
{
    return withAlpha(color, value);
}

} // namespace vesk
