#pragma once

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk {

// A cubic Bézier easing from (0, 0) to (1, 1) through the two control points.
QEasingCurve cubicCurve(double x1, double y1, double x2, double y2);

// A weighted sequence of linear tweens over [0, 1]: t falls in the item whose share (proportional to its
// weight, items in order) holds it, and that item is evaluated at t's place within its share.
class FlippableTweenSequence {
public:
    struct Item {
        double begin = 0;
        double end = 0;
        double weight = 0;
    };

    explicit FlippableTweenSequence(QList<Item> items);

    double transform(double t) const;
    // The same tweens in the same order with the weights in reverse order; made on first use and kept.
    const FlippableTweenSequence &flipped() const;
    const QList<Item> &items() const { return parts; }

private:
    QList<Item> parts;
    double total = 0;
    mutable std::shared_ptr<FlippableTweenSequence> flippedCopy;
};

// The container transform's fade type: the closed view stays opaque; the opened page is invisible for the
// first 20 %, fades in over the next 20 % and stays opaque for the last 60 %.
FlippableTweenSequence closedOpacitySequence();
FlippableTweenSequence openOpacitySequence();

// Where the container transform is at a raw animation value, following the route's status changes. A
// motion that changed direction before ending (interrupted) plays its forward curve and sequences
// backwards, so the page fades out along the path it faded in.
class OpenContainerMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(Status status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(double rectProgress READ rectProgress NOTIFY changed)
    Q_PROPERTY(double openOpacity READ openOpacity NOTIFY changed)
    Q_PROPERTY(double closedOpacity READ closedOpacity NOTIFY changed)
    Q_PROPERTY(bool interrupted READ interrupted NOTIFY changed)

public:
    enum class Status { None, Dismissed, Forward, Reverse, Completed };
    Q_ENUM(Status)

    explicit OpenContainerMotion(QObject *parent = nullptr);

    double value() const { return raw; }
    void setValue(double v);
    Status status() const { return current; }
    void setStatus(Status s);
    bool interrupted() const;
    // The rectangle tween's progress (0: the closed view's rectangle, 1: the whole page area).
    double rectProgress() const;
    double openOpacity() const;
    double closedOpacity() const;

signals:
    void changed();

private:
    bool useFlipped() const { return current == Status::Reverse && !interrupted(); }

    double raw = 0;
    Status last = Status::None;
    Status current = Status::None;
    QEasingCurve curve;
    FlippableTweenSequence closedSequence;
    FlippableTweenSequence openSequence;
};

} // namespace vesk
