#pragma once

#include "runtime/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The phase of a looping animation (0 to 1 over `period` ms, or 0 to 1 and back when `mirrored`) that moves a
// few times a second instead of every frame. Each move makes the window draw one frame; on a software-rendered
// display a frame repaints the whole window, so a slow ripple or bob driven by a frame-rate animation kept one to
// two processor cores busy for a movement of a pixel or less per step. Not running, the phase rests at 0 and
// nothing ticks. With `cycles` set, a run ends by itself after that many periods (the phase back at 0): an
// animation that only draws the eye need not cost a window at rest its frames for as long as it is shown.
class PacedPhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged FINAL)
    Q_PROPERTY(int stepsPerSecond READ stepsPerSecond WRITE setStepsPerSecond NOTIFY stepsPerSecondChanged FINAL)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged FINAL)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged FINAL)
    // Periods a run lasts; 0 (the default) runs until `running` turns false.
    Q_PROPERTY(int cycles READ cycles WRITE setCycles NOTIFY cyclesChanged FINAL)
    Q_PROPERTY(double value READ value NOTIFY valueChanged FINAL)

public:
    static constexpr int kDefaultStepsPerSecond = 12;

    using QObject::QObject;

    int period() const { return periodMs; }
    void setPeriod(int ms);
    int stepsPerSecond() const { return steps; }
    void setStepsPerSecond(int perSecond);
    bool mirrored() const { return isMirrored; }
    void setMirrored(bool on);
    bool running() const { return isRunning; }
    void setRunning(bool on);
    int cycles() const { return cycleLimit; }
    void setCycles(int count);
    double value() const { return current; }

    // The phase `elapsedMs` after the start.
    static double phaseAt(qint64 elapsedMs, int periodMs, bool mirrored);

signals:
    void periodChanged();
    void stepsPerSecondChanged();
    void mirroredChanged();
    void runningChanged();
    void cyclesChanged();
    void valueChanged();

private:
    void restartTicks();
    void step();
    void setValue(double next);

    int periodMs = 1000;
    int steps = kDefaultStepsPerSecond;
    bool isMirrored = false;
    bool isRunning = false;
    int cycleLimit = 0;
    double current = 0;
    qint64 startedAtMs = 0;
    Timer ticks;
};

} // namespace vesk
