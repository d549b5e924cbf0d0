#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

// A colour in hue (degrees, 0 to under 360), saturation and lightness (0 to 1), with its alpha.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    double alpha = 1;

    static Hsl fromColor(const QColor &color);
    // Each channel to the nearest 8-bit value.
    QColor toColor() const;

    bool operator==(const Hsl &) const = default;
};

// `color` mixed `t` of the way towards `target` (alpha kept), and `color` at `alpha` blended over an opaque `base`.
QColor mixColor(const QColor &color, const QColor &target, double t);
QColor blendOver(const QColor &color, double alpha, const QColor &base);

// Every colour the skins derive from the one optional build-time brand colour. Each member reads the brand text
// anew (the build-time text unless a test hands one in), so nothing is cached and nothing can go stale.
class VeskBrand {
public:
    static constexpr QRgb defaultPrimary = 0xFF29C9F2;
    static constexpr QRgb defaultSecondary = 0xFF7C5CFF;
    static constexpr QRgb darkInk = 0xFF1B2140;
    static constexpr QRgb darkSurface = 0xFF0B1024;

    // The brand colour text this client was built with.
    static QString buildText();

    static std::optional<QColor> parse(QStringView text = buildText());
    static bool isCustom(QStringView text = buildText());
    static QColor primary(QStringView text = buildText());
    // Derived from the brand colour; the built-in violet without one (the default cyan is not derived).
    static QColor secondary(QStringView text = buildText());
    static QColor onWhite(QStringView text = buildText());
    static QColor onPrimary(QStringView text = buildText());
    static QColor accentFor(bool dark, QStringView text = buildText());

    // White or the dark ink, whichever contrasts more with the colour; white on a tie.
    static QColor onColor(const QColor &color);
    static double relativeLuminance(const QColor &color);
    static double contrast(const QColor &a, const QColor &b);
    static QColor readableOnWhite(const QColor &color);
    static QColor readableOnDark(const QColor &color);
    static QColor derive(const QColor &color);
};

// The brand colours for QML, as `VeskBrand.primary`, `VeskBrand.accentFor(dark)` and so on.
class VeskBrandObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskBrand)
    QML_SINGLETON
    Q_PROPERTY(bool isCustom READ isCustom CONSTANT FINAL)
    Q_PROPERTY(QColor primary READ primary CONSTANT FINAL)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT FINAL)
    Q_PROPERTY(QColor onWhite READ onWhite CONSTANT FINAL)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT FINAL)

public:
    using QObject::QObject;

    bool isCustom() const { return VeskBrand::isCustom(); }
    QColor primary() const { return VeskBrand::primary(); }
    QColor secondary() const { return VeskBrand::secondary(); }
    QColor onWhite() const { return VeskBrand::onWhite(); }
    QColor onPrimary() const { return VeskBrand::onPrimary(); }

    Q_INVOKABLE QColor accentFor(bool dark) const { return VeskBrand::accentFor(dark); }
    Q_INVOKABLE QColor onColor(const QColor &color) const { return VeskBrand::onColor(color); }
    Q_INVOKABLE double contrast(const QColor &a, const QColor &b) const { return VeskBrand::contrast(a, b); }
    Q_INVOKABLE QColor readableOnWhite(const QColor &color) const { return VeskBrand::readableOnWhite(color); }
    Q_INVOKABLE QColor readableOnDark(const QColor &color) const { return VeskBrand::readableOnDark(color); }
    Q_INVOKABLE QColor derive(const QColor &color) const { return VeskBrand::derive(color); }
};

} // namespace vesk
