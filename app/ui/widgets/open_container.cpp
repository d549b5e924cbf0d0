/*
 * Computes how far a container transform has come and how opaque its two views are. The raw value
 * and the route status are set from outside; the getters derive progress and opacities from them
 * on each call, so `changed` covers them all. Status history decides between the normal curve and
 * sequences and their flipped forms.
 */
#include "ui/widgets/open_container.h"

#include <QPointF>

#include <algorithm>

namespace vesk {

QEasingCurve cubicCurve(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

FlippableTweenSequence::FlippableTweenSequence(QList<Item> items) : parts(std::move(items))
{
    for (const Item &item : parts) {
        total += item.weight;
    }
}

double FlippableTweenSequence::transform(double t) const
{
    if (parts.isEmpty()) {
        return 0;
    }
    t = std::clamp(t, 0.0, 1.0);
    double start = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Item &item = parts.at(i);
        const double share = total > 0 ? item.weight / total : 0;
        // Added shares can fall just short of 1 through rounding, so the last item is made to
        // reach the end. With the opening weights 0.2, 0.2, 0.6, t = 0.3 is halfway through the
        // second item and gives 0.5.
        const double end = i + 1 == parts.size() ? 1.0 : start + share;
        if (t <= end || i + 1 == parts.size()) {
            const double local = share > 0 ? (t - start) / share : 1.0;
            return item.begin + (item.end - item.begin) * std::clamp(local, 0.0, 1.0);
        }
        start = end;
    }
    return parts.last().end;
}

const FlippableTweenSequence &FlippableTweenSequence::flipped() const
{
    if (!flippedCopy) {
        QList<Item> mirrored = parts;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Only the weights trade places. The opening sequence becomes 0.6, 0.2, 0.2: invisible
            // up to 0.6, fading until 0.8, then opaque.
            mirrored[i].weight = parts.at(parts.size() - 1 - i).weight;
        }
        flippedCopy = std::make_shared<FlippableTweenSequence>(std::move(mirrored));
    }
    return *flippedCopy;
}

FlippableTweenSequence closedOpacitySequence()
{
    return FlippableTweenSequence({{1.0, 1.0, 1.0}});
}

FlippableTweenSequence openOpacitySequence()
{
    return FlippableTweenSequence({{0.0, 0.0, 0.2}, {0.0, 1.0, 0.2}, {1.0, 1.0, 0.6}});
}

OpenContainerMotion::OpenContainerMotion(QObject *parent)
    : QObject(parent), curve(cubicCurve(0.4, 0.0, 0.2, 1.0)), closedSequence(closedOpacitySequence()),
      openSequence(openOpacitySequence())
{
}

void OpenContainerMotion::setValue(double v)
{
    raw = std::clamp(v, 0.0, 1.0);
    emit changed();
}

void OpenContainerMotion::setStatus(Status s)
{
    if (s == current) {
        return;
    }
    // Remembered only on a real change, because interrupted() compares the last two distinct
    // states: Forward then Reverse counts, Completed then Reverse does not.
    last = current;
    current = s;
    emit changed();
}

bool OpenContainerMotion::interrupted() const
{
    const auto moving = [](Status s) { return s == Status::Forward || s == Status::Reverse; };
    return moving(last) && moving(current);
}

double OpenContainerMotion::rectProgress() const
{
    if (useFlipped()) {
        // The curve turned by half a circle: it still runs from 0 to 1, but its easing at the two
        // ends is exchanged.
        return 1.0 - curve.valueForProgress(1.0 - raw);
    }
    return curve.valueForProgress(raw);
}

double OpenContainerMotion::openOpacity() const
{
    return (useFlipped() ? openSequence.flipped() : openSequence).transform(raw);
}

double OpenContainerMotion::closedOpacity() const
{
    return (useFlipped() ? closedSequence.flipped() : closedSequence).transform(raw);
}

} // namespace vesk
