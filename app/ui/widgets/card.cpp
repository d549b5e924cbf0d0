/*
 * Builds a full set of widget colours from one seed and a brightness, and picks card fills and
 * outlines from it. KitColors holds the seed, the brightness and the scheme made from them; both
 * setters rebuild the scheme before they emit changed(), so bindings read colours that match. The
 * card functions take the scheme as an argument, and KitColors passes its current one.
 */
#include "ui/widgets/card.h"

#include "common/color_extension.h"
#include "ui/widgets/brand_color.h"

#include <algorithm>

namespace vesk {

MaterialColorScheme MaterialColorScheme::fromSeed(const QColor &seed, bool dark)
{
    const Hsl hsl = Hsl::fromColor(seed);
    // Neutrals: the seed's hue at a low saturation, so surfaces lean towards the brand without colouring text.
    const auto neutral = [&](double saturation, double lightness) {
        // The given saturation is only a cap: a seed at 0.9 is cut to 0.2, one at 0.05 keeps 0.05,
        // and a grey seed gives pure greys. Lightness ignores the seed, so text and surfaces stay
        // equally far apart for any brand.
        return Hsl{hsl.hue, std::min(hsl.saturation, saturation), lightness, 1.0}.toColor();
    };
    MaterialColorScheme scheme;
    if (dark) {
        scheme.primary = VeskBrand::readableOnDark(seed);
        scheme.primaryContainer = blendOver(seed, 0.35, QColor::fromRgba(VeskBrand::darkSurface));
        // Uses the rule of the opposite brightness, so it equals the light scheme's primary for
        // the same seed.
        scheme.inversePrimary = VeskBrand::readableOnWhite(seed);
        // In the dark scheme containers get lighter as they stand out more, from 0.075 to 0.21; in
        // the light one they get darker, from 0.985 to 0.9.
        scheme.surface = neutral(0.2, 0.075);
        scheme.surfaceContainerLow = neutral(0.18, 0.1);
        scheme.surfaceContainer = neutral(0.16, 0.12);
        scheme.surfaceContainerHighest = neutral(0.12, 0.21);
        scheme.onSurface = neutral(0.12, 0.9);
        scheme.onSurfaceVariant = neutral(0.1, 0.79);
        scheme.outline = neutral(0.06, 0.58);
        // Quieter than the outline, for decoration (handles, inactive connectors) rather than for boundaries.
        scheme.outlineVariant = neutral(0.06, 0.3);
        // Alpha 0x1F is 31 of 255, about 12 percent, so the line takes its tone from the surface
        // below it.
        scheme.divider = QColor::fromRgba(0x1FFFFFFF);
        scheme.error = QColor::fromRgba(0xFFF2B8B5);
    } else {
        scheme.primary = VeskBrand::readableOnWhite(seed);
        scheme.primaryContainer = blendOver(seed, 0.24, Qt::white);
        scheme.inversePrimary = VeskBrand::readableOnDark(seed);
        scheme.surface = neutral(0.4, 0.985);
        scheme.surfaceContainerLow = neutral(0.3, 0.965);
        scheme.surfaceContainer = neutral(0.25, 0.95);
        scheme.surfaceContainerHighest = neutral(0.18, 0.9);
        scheme.onSurface = neutral(0.15, 0.11);
        scheme.onSurfaceVariant = neutral(0.1, 0.3);
        scheme.outline = neutral(0.06, 0.47);
        scheme.outlineVariant = neutral(0.06, 0.8);
        scheme.divider = QColor::fromRgba(0x1F000000);
        scheme.error = QColor::fromRgba(0xFFB3261E);
    }
    // Chosen from the adjusted primary and not the seed, because the change in lightness can flip
    // which ink contrasts more; it must therefore follow both branches.
    scheme.onPrimary = VeskBrand::onColor(scheme.primary);
    return scheme;
}

MaterialColorScheme MaterialColorScheme::light()
{
    return fromSeed(VeskBrand::primary(), false);
}

MaterialColorScheme MaterialColorScheme::dark()
{
    return fromSeed(VeskBrand::primary(), true);
}

QColor cardBackgroundColor(CommonCardType type, bool selected, bool dark, const MaterialColorScheme &scheme)
{
    // A default QColor is invalid, so a scheme with only some roles set still gives a fill: the
    // container falls back to the primary here, and the surfaces to `surface` below.
    const QColor base = dark ? (scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary)
                             : QColor::fromRgba(0xFFE3F2FD);
    const auto or_surface = [&](const QColor &c) { return c.isValid() ? c : scheme.surface; };
    if (type == CommonCardType::filled) {
        return selected ? opacity80(base) : or_surface(scheme.surfaceContainer);
    }
    return selected ? base : or_surface(scheme.surfaceContainerLow);
}

QColor cardBorderColor(CommonCardType type, bool selected, CardStates states, const MaterialColorScheme &scheme)
{
    if (type == CommonCardType::filled) {
        return Qt::transparent;
    }
    // Interaction is tested before selection: a selected card's outline drops from the full
    // primary to a translucent one, while an unselected card gains a fainter primary.
    if (states.hovered || states.focused || states.pressed) {
        return selected ? opacity80(scheme.primary) : opacity60(scheme.primary);
    }
    if (selected) {
        return scheme.primary;
    }
    return scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
}

// `current` is built from seedColor, which works because the class declares seedColor first.
KitColors::KitColors(QObject *parent)
    : QObject(parent), seedColor(VeskBrand::primary()), current(MaterialColorScheme::fromSeed(seedColor, false))
{
}

void KitColors::setDark(bool value)
{
    // Setting the same value emits nothing, which spares every bound colour a needless update.
    if (value == isDark) {
        return;
    }
    isDark = value;
    current = MaterialColorScheme::fromSeed(seedColor, isDark);
    emit changed();
}

void KitColors::setSeed(const QColor &value)
{
    // An invalid colour (the theme names none) goes back to the brand colour.
    const QColor next = value.isValid() ? value.toRgb() : VeskBrand::primary();
    // QColor's comparison includes the colour spec, so the value is brought to RGB first;
    // otherwise the same colour in HSL form would count as a new seed.
    if (next == seedColor) {
        return;
    }
    seedColor = next;
    current = MaterialColorScheme::fromSeed(seedColor, isDark);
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
    // Any number other than 1 counts as plain.
    return cardBackgroundColor(type == 1 ? CommonCardType::filled : CommonCardType::plain, selected, isDark, current);
}

QColor KitColors::cardBorder(int type, bool selected, bool hovered, bool focused, bool pressed) const
{
    // The braces fill CardStates by position, so the three flags must keep the order of its
    // fields; swapping them would still compile.
    return cardBorderColor(type == 1 ? CommonCardType::filled : CommonCardType::plain, selected,
                           {hovered, focused, pressed}, current);
}

QColor KitColors::alpha(const QColor &color, int value) const
{
    return withAlpha(color, value);
}

} // namespace vesk
