/*
 * Computes the figures the connect button is drawn with and hands them to QML. rippleRings and
 * disconnectedDiscColors do the arithmetic on plain values, and the BoardConnectButtonStyle
 * methods rings and discColors repack their results as variant lists. Nothing is kept between
 * calls, so the caller supplies the progress and sizes for each frame.
 */
#include "ui/account/subscription/board_connect_button.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vesk::account {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The colour at `alpha` laid over white, as an opaque colour.
QColor overWhite(const QColor &colour, double alpha)
{
    // Blends one channel towards 255: cyan's red, 41, at alpha 0.26 gives 41 * 0.26 + 255 * 0.74 =
    // 199.36, so 199.
    const auto mix = [alpha](int channel) {
        return static_cast<int>(std::lround(channel * alpha + 255 * (1 - alpha)));
    };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

} // namespace

RipplePaint rippleRings(double progress, double canvasWidth, double innerRadius, double outerRadius, int count)
{
    RipplePaint paint;
    const double band = std::max(outerRadius - innerRadius, 0.0);
    if (band <= 0 || count <= 0) {
        return paint;
    }
    paint.strokeWidth = std::clamp(canvasWidth * 0.012, 1.2, 3.0);
    for (int i = 0; i < count; ++i) {
        // With three rings, progress 0.5 puts them at t = 0.5, 0.83 and, wrapped round, 0.17.
        double t = std::fmod(static_cast<double>(i) / count + progress, 1.0);
        // fmod keeps the sign of its input, so a negative progress needs this shift back into
        // range.
        if (t < 0) {
            t += 1.0;
        }
        const double opacity = (1 - t) * 0.5;
        // Reached from t = 0.96 on, just before the ring would wrap.
        if (opacity <= 0.02) {
            continue;
        }
        paint.rings << RippleRing{innerRadius + band * t, opacity};
    }
    return paint;
}

QList<QColor> disconnectedDiscColors(bool dark)
{
    const QColor cyan = BoardConnectButtonStyle::accent();
    const QColor violet = BoardConnectButtonStyle::violet();
    if (dark) {
        return {withAlpha(cyan, 0.32), withAlpha(violet, 0.16), withAlpha(cyan, 0.03)};
    }
    return {overWhite(cyan, 0.26), overWhite(violet, 0.12), QColor(Qt::white)};
}

QVariantList BoardConnectButtonStyle::rings(double progress, double canvasWidth, double innerRadius,
                                            double outerRadius) const
{
    QVariantList out;
    for (const RippleRing &ring : rippleRings(progress, canvasWidth, innerRadius, outerRadius).rings) {
        out << QVariantMap{{QStringLiteral("radius"), ring.radius}, {QStringLiteral("opacity"), ring.opacity}};
    }
    return out;
}

double BoardConnectButtonStyle::rippleStroke(double canvasWidth) const
{
    // Same formula as strokeWidth in rippleRings; change both together.
    return std::clamp(canvasWidth * 0.012, 1.2, 3.0);
}

QVariantList BoardConnectButtonStyle::discColors(bool dark) const
{
    QVariantList out;
    for (const QColor &colour : disconnectedDiscColors(dark)) {
        out << QVariant::fromValue(colour);
    }
    return out;
}

} // namespace vesk::account
