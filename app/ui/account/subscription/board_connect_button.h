#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk::account {

// One ring of the connect button's ripple.
struct RippleRing {
    double radius = 0;
    double opacity = 0;
    bool operator==(const RippleRing &) const = default;
};

struct RipplePaint {
    double strokeWidth = 0;
    QList<RippleRing> rings;
    bool operator==(const RipplePaint &) const = default;
};

// The rings at `progress` (0 to 1) of a period: three rings a third of a period apart grow from the inner radius to
// the outer one and fade out; nearly invisible rings are left out, and a band of no width draws nothing.
RipplePaint rippleRings(double progress, double canvasWidth, double innerRadius, double outerRadius, int count = 3);

// The three gradient stops of the disconnected disc.
QList<QColor> disconnectedDiscColors(bool dark);

// The button's drawing figures for QML.
class BoardConnectButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT FINAL)
    Q_PROPERTY(QColor violet READ violet CONSTANT FINAL)
    Q_PROPERTY(QColor ink READ ink CONSTANT FINAL)
    Q_PROPERTY(int ripplePeriod READ ripplePeriod CONSTANT FINAL)

public:
    using QObject::QObject;

    static QColor accent() { return QColor(0x29, 0xC9, 0xF2); }
    static QColor violet() { return QColor(0x7C, 0x5C, 0xFF); }
    // The icon on the connected disc.
    static QColor ink() { return QColor(0x04, 0x10, 0x19); }
    static int ripplePeriod() { return 2600; }

    // [{radius, opacity}, ...] of rippleRings.
    Q_INVOKABLE QVariantList rings(double progress, double canvasWidth, double innerRadius, double outerRadius) const;
    Q_INVOKABLE double rippleStroke(double canvasWidth) const;
    Q_INVOKABLE QVariantList discColors(bool dark) const;
};

} // namespace vesk::account
