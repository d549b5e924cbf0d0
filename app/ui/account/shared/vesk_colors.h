#pragma once

#include "enum/enum.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRgb>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vesk::account {

// The account area's palette. Every getter reads the process-wide dark flag when it is called, so whatever is
// built after a mode change gets the new values. Only the application's root sets the flag; until then the light
// values apply.
class VeskColors {
public:
    VeskColors() = delete;

    // The colours that are the same in both modes: the accent, the second colour of accent gradients and glows,
    // and the ink drawn on the cyan-to-violet gradient.
    static constexpr QRgb brandCyan = 0xFF29C9F2;
    static constexpr QRgb brandViolet = 0xFF7C5CFF;
    static constexpr QRgb ink = 0xFF041019;

    static bool dark();
    static void setDark(bool dark);

    static QColor bgTop();
    static QColor bgBottom();
    static QColor surface();
    static QColor surfaceAlt();
    static QColor border();
    static QColor borderStrong();
    static QColor textPrimary();
    static QColor textSecondary();
    static QColor textDim();
    static QColor primaryDark();
    static QColor success();
    static QColor warning();
    static QColor danger();
};

// The dark flag for a theme mode and the platform brightness the application tracks (none known counts as light).
bool veskDarkFlag(models::ThemeMode mode, std::optional<models::Brightness> platform);

// A linear gradient in item-relative coordinates (0..1 on both axes), its colours evenly spread.
struct HomeGradient {
    QPointF start;
    QPointF end;
    QList<QColor> colors;

    bool operator==(const HomeGradient &) const = default;
};

HomeGradient kHomeBgGradient(bool dark);
HomeGradient kHomeModuleGradient(bool dark, const QColor &accent);
HomeGradient kHomeSpeedGradient(bool dark);

// The accent made translucent: the preset for the brand cyan, else the colour with its alpha replaced.
QColor homeGlass(const QColor &color, const QColor &preset, int alpha);
// A light wash of the accent: a fixed pale blue for the brand cyan, else a tenth of the way from white to it.
QColor homeTint(const QColor &color);

// The palette for QML, as the singleton `VeskColors`. Its colours notify whenever the dark flag changes, so the
// bindings that read them rebuild with the new mode.
class VeskColorsObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskColors)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
    Q_PROPERTY(QColor bgTop READ bgTop NOTIFY changed FINAL)
    Q_PROPERTY(QColor bgBottom READ bgBottom NOTIFY changed FINAL)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed FINAL)
    Q_PROPERTY(QColor surfaceAlt READ surfaceAlt NOTIFY changed FINAL)
    Q_PROPERTY(QColor border READ border NOTIFY changed FINAL)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed FINAL)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed FINAL)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed FINAL)
    Q_PROPERTY(QColor textDim READ textDim NOTIFY changed FINAL)
    Q_PROPERTY(QColor primaryDark READ primaryDark NOTIFY changed FINAL)
    Q_PROPERTY(QColor success READ success NOTIFY changed FINAL)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed FINAL)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed FINAL)
    Q_PROPERTY(QColor brandCyan READ brandCyan CONSTANT FINAL)
    Q_PROPERTY(QColor brandViolet READ brandViolet CONSTANT FINAL)
    Q_PROPERTY(QColor ink READ ink CONSTANT FINAL)

public:
    static VeskColorsObject &instance();
    static VeskColorsObject *create(QQmlEngine *, QJSEngine *);

    bool dark() const { return VeskColors::dark(); }
    QColor bgTop() const { return VeskColors::bgTop(); }
    QColor bgBottom() const { return VeskColors::bgBottom(); }
    QColor surface() const { return VeskColors::surface(); }
    QColor surfaceAlt() const { return VeskColors::surfaceAlt(); }
    QColor border() const { return VeskColors::border(); }
    QColor borderStrong() const { return VeskColors::borderStrong(); }
    QColor textPrimary() const { return VeskColors::textPrimary(); }
    QColor textSecondary() const { return VeskColors::textSecondary(); }
    QColor textDim() const { return VeskColors::textDim(); }
    QColor primaryDark() const { return VeskColors::primaryDark(); }
    QColor success() const { return VeskColors::success(); }
    QColor warning() const { return VeskColors::warning(); }
    QColor danger() const { return VeskColors::danger(); }
    static QColor brandCyan() { return QColor::fromRgba(VeskColors::brandCyan); }
    static QColor brandViolet() { return QColor::fromRgba(VeskColors::brandViolet); }
    static QColor ink() { return QColor::fromRgba(VeskColors::ink); }

    // The home gradients' colours, first to last (their directions are fixed by the components that draw them).
    Q_INVOKABLE QList<QColor> homeBgColors(bool dark) const { return kHomeBgGradient(dark).colors; }
    Q_INVOKABLE QList<QColor> homeModuleColors(bool dark, const QColor &accent) const
    {
        return kHomeModuleGradient(dark, accent).colors;
    }
    Q_INVOKABLE QList<QColor> homeSpeedColors(bool dark) const { return kHomeSpeedGradient(dark).colors; }
    // The colour at that opacity (0 to 1), for shadows, borders and washes.
    Q_INVOKABLE QColor alpha(const QColor &color, double opacity) const;

signals:
    void changed();

private:
    explicit VeskColorsObject(QObject *parent);
};

} // namespace vesk::account
