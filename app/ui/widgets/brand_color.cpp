/*
 * Turns the optional brand text into colours and does the colour arithmetic behind them. parse()
 * decides whether the text counts: primary() and secondary() use built-in colours when it gives
 * none, and onWhite(), onPrimary() and accentFor() start from primary(). Hsl converts from and to
 * RGB so that shades can be changed by lightness or hue, while relativeLuminance() and contrast()
 * tell the readable variants when to stop.
 */
#include "ui/widgets/brand_color.h"

#include "common/build_settings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vesk {
namespace {

// Turns an 8-bit sRGB channel into linear light, as the WCAG luminance formula needs. Values up to
// 10 take the straight part of the curve (10 / 255 is about 0.0392), 11 and above the power part.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int to8Bit(double unit)
{
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

int lerp(int a, int b, double t)
{
    return static_cast<int>(std::lround(a + (b - a) * t));
}

} // namespace

QColor mixColor(const QColor &color, const QColor &target, double t)
{
    const QColor a = color.toRgb();
    const QColor b = target.toRgb();
    t = std::clamp(t, 0.0, 1.0);
    QColor mixed(lerp(a.red(), b.red(), t), lerp(a.green(), b.green(), t), lerp(a.blue(), b.blue(), t));
    mixed.setAlpha(a.alpha());
    return mixed;
}

QColor blendOver(const QColor &color, double alpha, const QColor &base)
{
    // Painting over an opaque base equals moving the base `alpha` of the way to the colour, hence
    // the swapped arguments. The colour's own alpha plays no part.
    QColor blended = mixColor(base, color, alpha);
    blended.setAlpha(255);
    return blended;
}

Hsl Hsl::fromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const double r = rgb.red() / 255.0;
    const double g = rgb.green() / 255.0;
    const double b = rgb.blue() / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double hue = 0;
    if (delta > 0) {
        // The largest channel picks the sector. Adding 6 before the fmod keeps the red sector from
        // going negative: for magenta (0 - 1) / 1 + 6 = 5, which is 300 degrees.
        if (max == r)
            hue = 60.0 * std::fmod((g - b) / delta + 6.0, 6.0);
        else if (max == g)
            hue = 60.0 * ((b - r) / delta + 2.0);
        else
            hue = 60.0 * ((r - g) / delta + 4.0);
    }
    const double lightness = (max + min) / 2.0;
    // Greys, black and white have no spread and get 0 here, which also avoids dividing 0 by 0 at
    // either end of the lightness range.
    const double saturation =
        lightness >= 1.0 || delta == 0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * lightness - 1.0)), 0.0, 1.0);
    return {hue, saturation, lightness, rgb.alphaF()};
}

QColor Hsl::toColor() const
{
    // Chroma is the spread between the largest and smallest channel, `second` the middle one and
    // `match` the amount added to all three. Hue 60 at saturation 1 and lightness 0.5 gives chroma
    // 1, second 1 and match 0: yellow.
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double h = hue / 60.0;
    const double second = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    const double match = lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma, g = second;
    } else if (h < 2) {
        r = second, g = chroma;
    } else if (h < 3) {
        g = chroma, b = second;
    } else if (h < 4) {
        g = second, b = chroma;
    } else if (h < 5) {
        r = second, b = chroma;
    } else {
        r = chroma, b = second;
    }
    QColor color(to8Bit(r + match), to8Bit(g + match), to8Bit(b + match));
    color.setAlpha(to8Bit(alpha));
    return color;
}

QString VeskBrand::buildText()
{
    // Read up to the first zero byte, so the array must contain one.
    return QString::fromUtf8(reinterpret_cast<const char *>(build::brandColor));
}

std::optional<QColor> VeskBrand::parse(QStringView text)
{
    QString digits = text.trimmed().toString();
    // The first "#" goes wherever it stands; a second one leaves the text invalid.
    if (const qsizetype hash = digits.indexOf(u'#'); hash >= 0)
        digits.remove(hash, 1);
    static const QRegularExpression sixHexDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!sixHexDigits.match(digits).hasMatch())
        return std::nullopt;
    // The pattern has already ensured six hex digits, so the conversion cannot fail or overflow;
    // the top byte makes the colour opaque.
    return QColor::fromRgb(0xFF000000u | digits.toUInt(nullptr, 16));
}

bool VeskBrand::isCustom(QStringView text)
{
    return parse(text).has_value();
}

QColor VeskBrand::primary(QStringView text)
{
    return parse(text).value_or(QColor::fromRgba(defaultPrimary));
}

QColor VeskBrand::secondary(QStringView text)
{
    const auto brand = parse(text);
    return brand ? derive(*brand) : QColor::fromRgba(defaultSecondary);
}

QColor VeskBrand::onWhite(QStringView text)
{
    return readableOnWhite(primary(text));
}

QColor VeskBrand::onPrimary(QStringView text)
{
    return onColor(primary(text));
}

QColor VeskBrand::accentFor(bool dark, QStringView text)
{
    return dark ? readableOnDark(primary(text)) : onWhite(text);
}

QColor VeskBrand::onColor(const QColor &color)
{
    const QColor white(Qt::white);
    const QColor ink = QColor::fromRgba(darkInk);
    return contrast(color, white) >= contrast(color, ink) ? white : ink;
}

double VeskBrand::relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

double VeskBrand::contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 terms keep black from dividing by zero. The order of the arguments does not matter,
    // and the ratio runs from 1 to 21 (1.05 / 0.05 for white on black).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor VeskBrand::readableOnWhite(const QColor &color)
{
    Hsl h = Hsl::fromColor(color);
    // Luminance 0.3 means a contrast of 1.05 / 0.35 = 3 against white. The lightness bound ends
    // the loop in any case.
    while (relativeLuminance(h.toColor()) > 0.3 && h.lightness > 0.05)
        h.lightness -= 0.03;
    return h.toColor();
}

QColor VeskBrand::readableOnDark(const QColor &color)
{
    const QColor surface = QColor::fromRgba(darkSurface);
    Hsl h = Hsl::fromColor(color);
    // The counterpart for dark backgrounds: lightness rises until the contrast with darkSurface
    // reaches 3, or stops at 0.95 or above.
    while (contrast(h.toColor(), surface) < 3.0 && h.lightness < 0.95)
        h.lightness = std::clamp(h.lightness + 0.03, 0.0, 1.0);
    return h.toColor();
}

QColor VeskBrand::derive(const QColor &color)
{
    Hsl h = Hsl::fromColor(color);
    // Adding 360 keeps the hue positive: 10 becomes 350, and 190 becomes 170.
    h.hue = std::fmod(h.hue - 20.0 + 360.0, 360.0);
    // Lightness 0.5 becomes 0.39; 0.9 would give 0.702 and is held at 0.6, while 0.1 is raised to
    // 0.18.
    h.lightness = std::clamp(h.lightness * 0.78, 0.18, 0.6);
    return h.toColor();
}

} // namespace vesk
