#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// Curve values for effects that combine a curve with other arithmetic (an animation alone uses
// Easing.Bezier with the same control points).
class Curves : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Curves(QObject *parent = nullptr) : QObject(parent) {}
    // The cubic Bézier from (0, 0) to (1, 1) through (x1, y1) and (x2, y2) at progress t.
    Q_INVOKABLE double cubic(double x1, double y1, double x2, double y2, double t) const;
};

} // namespace vesk
