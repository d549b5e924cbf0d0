/*
 * Drives a looping value from a coarse timer. Starting notes the clock time and starts the ticks;
 * each tick recomputes the phase from the time elapsed, so late or lost ticks do not slow the
 * movement. Stopping, or reaching the cycle limit, ends the ticks and returns the value to 0.
 */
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
    // A swing out and back takes two periods: with a period of 1000, 1300 ms gives (2000 - 1300) /
    // 1000 = 0.7. The 64-bit product keeps a long period from overflowing.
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
    // The lower bound prevents a division by zero in restartTicks(), and the upper one keeps ticks
    // at least 16 ms apart.
    perSecond = std::clamp(perSecond, 1, 60);
    if (perSecond == steps) {
        return;
    }
    steps = perSecond;
    if (isRunning) {
        // The start time is kept, so a new rate does not make the phase jump.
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

void PacedPhase::setCycles(int count)
{
    count = std::max(count, 0);
    if (count == cycleLimit) {
        return;
    }
    cycleLimit = count;
    emit cyclesChanged();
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
    const qint64 elapsed = Clock::instance().monotonicMs() - startedAtMs;
    if (cycleLimit > 0 && elapsed >= qint64(cycleLimit) * periodMs) {
        // The run is over; `running` stays as it was set, so that only a new start plays it again.
        ticks.stop();
        setValue(0);
        return;
    }
    setValue(phaseAt(elapsed, periodMs, isMirrored));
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
