#include "ui/widgets/paced_phase.h"

#include <algorithm>
#include <chrono>

namespace vesk {

double PacedPhase::phaseAt(qint64 elapsedMs, int periodMs, bool mirrored)
{
    if (periodMs <= 0 || elapsedMs <= 0) {
        return 0;
    }
    if (!mirrored) {
        return double(elapsedMs % periodMs) / periodMs;
    }
    const qint64 at = elapsedMs % (2 * qint64(periodMs));
    return at <= periodMs ? double(at) / periodMs : double(2 * qint64(periodMs) - at) / periodMs;
}

void PacedPhase::setPeriod(int ms)
{
    ms = std::max(ms, 1);
    if (ms == periodMs) {
        return;
    }
    periodMs = ms;
    emit periodChanged();
}

void PacedPhase::setStepsPerSecond(int perSecond)
{
    perSecond = std::clamp(perSecond, 1, 60);
    if (perSecond == steps) {
        return;
    }
    steps = perSecond;
    if (isRunning) {
        restartTicks();
    }
    emit stepsPerSecondChanged();
}

void PacedPhase::setMirrored(bool on)
{
    if (on == isMirrored) {
        return;
    }
    isMirrored = on;
    emit mirroredChanged();
}

void PacedPhase::setRunning(bool on)
{
    if (on == isRunning) {
        return;
    }
    isRunning = on;
    if (on) {
        startedAtMs = Clock::instance().monotonicMs();
        restartTicks();
    } else {
        ticks.stop();
        setValue(0);
    }
    emit runningChanged();
}

void PacedPhase::restartTicks()
{
    ticks.startPeriodic(std::chrono::milliseconds(1000 / steps), [this] { step(); });
}

void PacedPhase::step()
{
    setValue(phaseAt(Clock::instance().monotonicMs() - startedAtMs, periodMs, isMirrored));
}

void PacedPhase::setValue(double next)
{
    if (next == current) {
        return;
    }
    current = next;
    emit valueChanged();
}

} // namespace vesk
