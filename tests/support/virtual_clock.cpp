/*
 * Keeps time as a count of virtual milliseconds that only advance moves. Timers store their due
 * time on that count, and the wall clock is an origin plus the count, so changing the wall time
 * leaves timers alone. Callbacks run inside advance, with events drained after each, so work they
 * post can start timers that the same call still fires.
 */
#include "support/virtual_clock.h"

#include "runtime/launch.h"

#include <QCoreApplication>

#include <algorithm>

namespace vesk::test {

VirtualClock::VirtualClock()
    : previous(&Clock::instance()), wallOrigin(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime())
{
    Clock::setInstance(this);
}

// Puts back the clock found at construction, so nested clocks must end in reverse order.
VirtualClock::~VirtualClock()
{
    Clock::setInstance(previous == this ? nullptr : previous);
}

QDateTime VirtualClock::now() const
{
    return wallOrigin.addMSecs(elapsed);
}

void VirtualClock::setWallClock(const QDateTime &wall)
{
    // With 5000 ms elapsed, setting 12:00:00 stores 11:59:55, so now() gives 12:00:00.
    wallOrigin = wall.addMSecs(-elapsed);
}

Clock::TimerId VirtualClock::startTimer(qint64 delayMs, bool repeat, std::function<void()> fn)
{
    const TimerId id = ++lastId;
    const qint64 delay = std::max<qint64>(0, delayMs);
    timers.emplace(id, Entry{elapsed + delay, delay, ++lastOrder, repeat, std::move(fn)});
    return id;
}

void VirtualClock::stopTimer(TimerId id)
{
    timers.erase(id);
}

bool VirtualClock::isTimerActive(TimerId id) const
{
    return timers.contains(id);
}

std::vector<qint64> VirtualClock::dueTimes() const
{
    std::vector<qint64> due;
    for (const auto &[id, entry] : timers) {
        due.push_back(entry.due);
    }
    std::sort(due.begin(), due.end());
    return due;
}

// The next timer is searched afresh each round, since callbacks may start or stop timers. From
// 100, advancing by 50 fires a 20 ms repeating timer at 120 and 140, then stops at 150.
void VirtualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = elapsed + std::max<qint64>(0, by.count());
    drainEvents();
    for (;;) {
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->second.due > target) {
                continue;
            }
            if (next == timers.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == timers.end()) {
            break;
        }
        elapsed = std::max(elapsed, next->second.due);
        // Copied because the entry may be erased, here or by the callback itself, before the call
        // ends.
        std::function<void()> fn = next->second.fn;
        if (next->second.repeat) {
            // At least 1 ms, or a repeating timer with no delay would keep this loop from ending.
            next->second.due += std::max<qint64>(1, next->second.interval);
            next->second.order = ++lastOrder;
        } else {
            timers.erase(next);
        }
        runGuarded(QStringLiteral("timer"), fn);
        drainEvents();
    }
    elapsed = target;
    drainEvents();
}

void drainEvents()
{
    // Bounded, so events that keep posting others cannot hang a test.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!QCoreApplication::instance() || !QCoreApplication::instance()->thread()) {
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace vesk::test
