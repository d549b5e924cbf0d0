/*
 * Holds one process-wide dark flag and derives the palette, tints and gradients from colour
 * constants. The palette getters pick by that flag on every call, while the gradient builders take
 * the mode as an argument and ignore the flag. A mode change goes through setDark, which stores
 * the flag and then signals on the shared QML object, so bindings read the colours again.
 */
#include "ui/account/shared/vesk_colors.h"

#include "common/qml_singleton.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vesk::account {

namespace {

bool darkFlag = false;

QColor pick(QRgb dark, QRgb light)
{
    return QColor::fromRgba(darkFlag ? dark : light);
}

int lerpChannel(int from, int to, double t)
{
    // Rounds to the nearest step: from 255 towards 55 at 0.1 gives 235.
    return std::clamp(static_cast<int>(std::lround(from + (to - from) * t)), 0, 255);
}

} // namespace

bool VeskColors::dark()
{
    return darkFlag;
}

void VeskColors::setDark(bool dark)
{
    if (darkFlag == dark) {
        return;
    }
    // Stored before the signal, because bindings that react to it read the flag at once.
    darkFlag = dark;
    emit VeskColorsObject::instance().changed();
}

QColor VeskColors::bgTop() { return pick(0xFF0B1120, 0xFFF4F7FE); }
QColor VeskColors::bgBottom() { return pick(0xFF060910, 0xFFE7EDF9); }
QColor VeskColors::surface() { return pick(0xFF121A2B, 0xFFFFFFFF); }
QColor VeskColors::surfaceAlt() { return pick(0xFF19233A, 0xFFF0F4FB); }
QColor VeskColors::border() { return pick(0xFF223052, 0xFFE1E8F4); }
QColor VeskColors::borderStrong() { return pick(0xFF35486E, 0xFFC9D5E8); }
QColor VeskColors::textPrimary() { return pick(0xFFF3F6FC, 0xFF0E1524); }
QColor VeskColors::textSecondary() { return pick(0xFF8B95A5, 0xFF5A6379); }
QColor VeskColors::textDim() { return pick(0xFF5C6675, 0xFF8A93A8); }
QColor VeskColors::primaryDark() { return pick(0xFF45D6F5, 0xFF1189B6); }
QColor VeskColors::success() { return pick(0xFF34D07F, 0xFF12A150); }
QColor VeskColors::warning() { return pick(0xFFFF9F0A, 0xFFC77700); }
QColor VeskColors::danger() { return pick(0xFFF04438, 0xFFD92D20); }

bool veskDarkFlag(models::ThemeMode mode, std::optional<models::Brightness> platform)
{
    switch (mode) {
    case models::ThemeMode::dark:
        return true;
    case models::ThemeMode::light:
        return false;
    case models::ThemeMode::system:
        break;
    }
    // An unknown platform brightness compares unequal to dark, which gives light.
    return platform == models::Brightness::dark;
}

QColor homeGlass(const QColor &color, const QColor &preset, int alpha)
{
    // The comparison includes alpha, so a translucent brand cyan misses the preset and takes the
    // general path.
    if (color.rgba() == VeskColors::brandCyan) {
        return preset;
    }
    QColor out = color.toRgb();
    out.setAlpha(alpha);
    return out;
}

QColor homeTint(const QColor &color)
{
    if (color.rgba() == VeskColors::brandCyan) {
        return QColor::fromRgba(0xFFEAF6FD);
    }
    const QRgb c = color.rgba();
    constexpr double t = 0.1;
    // Alpha is blended from 255 as well, so a translucent accent still gives a nearly opaque wash:
    // alpha 155 becomes 245.
    return QColor(lerpChannel(255, qRed(c), t), lerpChannel(255, qGreen(c), t), lerpChannel(255, qBlue(c), t),
                  lerpChannel(255, qAlpha(c), t));
}

HomeGradient kHomeBgGradient(bool dark)
{
    // The first and last stops repeat the bgTop and bgBottom values of each mode; change them
    // together.
    const QList<QRgb> stops = dark ? QList<QRgb>{0xFF0B1120, 0xFF080C17, 0xFF060910}
                                   : QList<QRgb>{0xFFF4F7FE, 0xFFEEF2F9, 0xFFE7EDF9};
    HomeGradient out{QPointF(0.5, 0), QPointF(0.5, 1), {}};
    for (const QRgb stop : stops) {
        out.colors << QColor::fromRgba(stop);
    }
    return out;
}

HomeGradient kHomeModuleGradient(bool dark, const QColor &accent)
{
    HomeGradient out{QPointF(0, 0), QPointF(1, 1), {}};
    if (dark) {
        // The preset is the brand cyan at alpha 0x26, which is 38, so both paths give the same
        // strength.
        out.colors = {homeGlass(accent, QColor::fromRgba(0x2629C9F2), 38), QColor::fromRgba(0x14FFFFFF)};
    } else {
        out.colors = {QColor::fromRgba(0xFFFFFFFF), homeTint(accent)};
    }
    return out;
}

HomeGradient kHomeSpeedGradient(bool dark)
{
    HomeGradient out{QPointF(0, 0.5), QPointF(1, 0.5), {}};
    out.colors = dark ? QList<QColor>{QColor::fromRgba(0x3329C9F2), QColor::fromRgba(0x337C5CFF)}
                      : QList<QColor>{QColor::fromRgba(0xFFF1F4FA), QColor::fromRgba(0xFFFFFFFF)};
    return out;
}

VeskColorsObject::VeskColorsObject(QObject *parent) : QObject(parent) {}

// Qt prefers a default constructor to create(), which would give QML a second object that setDark
// never signals on.
static_assert(!std::is_default_constructible_v<VeskColorsObject>, "QML must take the singleton from create()");

VeskColorsObject &VeskColorsObject::instance()
{
    return sharedQmlSingleton<VeskColorsObject>([] { return new VeskColorsObject(nullptr); });
}

VeskColorsObject *VeskColorsObject::create(QQmlEngine *, QJSEngine *)
{
    return handToQmlEngine(instance());
}

QColor VeskColorsObject::alpha(const QColor &color, double opacity) const
{
    // The opacity replaces the colour's own alpha rather than scaling it: 0.5 on a
    // half-transparent colour stays 0.5.
    QColor out = color.toRgb();
    out.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return out;
}

} // namespace vesk::account
