/*
 * Turns delays into callbacks on whichever clock is installed, by default one built on QTimer.
 * Timer, singleShot and SleepAwaiter hand the current clock a callback and get a numbered timer;
 * the real clock maps those numbers to QTimers and runs the callbacks from the event loop. A Timer
 * also remembers which clock issued its number, so installing another clock between start and stop
 * does not send the number to the wrong one.
 */
#include "runtime/clock.h"

#include "runtime/launch.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace vesk {
namespace {

class RealClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    qint64 monotonicMs() const override
    {
        // The first call fixes the origin, so readings count from then and mean something only as
        // differences.
        static QElapsedTimer origin = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return origin.elapsed();
    }

    TimerId startTimer(qint64 delayMs, bool repeat, std::function<void()> fn) override
    {
        // Ids begin at 1, which leaves 0 free to mean "no timer" in Timer.
        const TimerId id = ++lastId;
        const qint64 delay = std::max<qint64>(0, delayMs);
        // QTimer counts in int milliseconds: a longer delay runs as a chain of shots, each checking
        // whether the due time has come.
        const bool chained = delay > longestShot;
        auto *timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeat || chained);
        timer->setInterval(shot(delay));
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [this, id, repeat, chained, delay, timer, due = monotonicMs() + delay, fn = std::move(fn)]() mutable {
                if (chained) {
                    // A 30-day delay of 2,592,000,000 ms first fires after 2,147,483,647 ms, finds
                    // about 444,516,353 ms left and waits once more for that.
                    if (const qint64 left = due - monotonicMs(); left > 0) {
                        timer->start(shot(left));
                        return;
                    }
                    if (repeat) {
                        // Counting from the old due time, not from now, keeps one late shot from
                        // pushing back all later runs.
                        due += delay;
                        timer->start(shot(delay));
                    }
                }
                if (!repeat) {
                    // The callback may start new timers or stop this one: forget it first.
                    stopTimer(id);
                }
                runGuarded(QStringLiteral("timer"), fn);
            });
        timers.emplace(id, timer);
        timer->start();
        return id;
    }

    void stopTimer(TimerId id) override
    {
        const auto it = timers.find(id);
        if (it == timers.end()) {
            return;
        }
        QTimer *timer = it->second;
        timers.erase(it);
        timer->stop();
        // This may be called from the timer's own timeout handler, whose captures, the callback
        // among them, belong to the connection; deferred deletion keeps them until the handler
        // returns.
        timer->deleteLater();
    }

    bool isTimerActive(TimerId id) const override { return timers.contains(id); }

private:
    static constexpr qint64 longestShot = std::numeric_limits<int>::max();
    static int shot(qint64 ms) { return static_cast<int>(std::min(ms, longestShot)); }

    TimerId lastId = 0;
    std::unordered_map<TimerId, QTimer *> timers;
};

Clock *installed = nullptr;

} // namespace

Clock &Clock::instance()
{
    static RealClock real;
    return installed ? *installed : real;
}

void Clock::setInstance(Clock *clock)
{
    // Timers already running stay on the clock that started them; only later starts use the new
    // one.
    installed = clock;
}

Timer::~Timer()
{
    stop();
}

// The source is left without a clock or id, so its destructor cannot stop the timer that moved
// here.
Timer::Timer(Timer &&other) noexcept
    : clock(std::exchange(other.clock, nullptr)), clockLifetime(std::move(other.clockLifetime)),
      id(std::exchange(other.id, 0))
{
}

Timer &Timer::operator=(Timer &&other) noexcept
{
    if (this != &other) {
        // The timer held so far must stop before its id is overwritten, or it would still fire
        // with nobody able to stop it.
        stop();
        clock = std::exchange(other.clock, nullptr);
        clockLifetime = std::move(other.clockLifetime);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void Timer::start(std::chrono::milliseconds delay, std::function<void()> fn)
{
    startImpl(delay.count(), false, std::move(fn));
}

void Timer::startPeriodic(std::chrono::milliseconds interval, std::function<void()> fn)
{
    startImpl(interval.count(), true, std::move(fn));
}

void Timer::startImpl(qint64 ms, bool repeat, std::function<void()> fn)
{
    // Has to run while the fields still name the clock that issued the old id.
    stop();
    clock = &Clock::instance();
    clockLifetime = clock->lifetime();
    id = clock->startTimer(ms, repeat, std::move(fn));
}

// A timer may outlive the clock it was started on (a test's virtual clock, under the process-wide
// debouncer): that clock took the timer with it, and its address may belong to another one by now.
bool Timer::clockAlive() const
{
    return clock && id && !clockLifetime.expired();
}

void Timer::stop()
{
    if (clockAlive()) {
        clock->stopTimer(id);
    }
    clock = nullptr;
    clockLifetime.reset();
    id = 0;
}

bool Timer::isActive() const
{
    // After a single shot has run, the id is still held here, so only the clock can tell that it
    // is finished.
    return clockAlive() && clock->isTimerActive(id);
}

void singleShot(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn)
{
    QPointer<const QObject> guard(context);
    // A null context and a destroyed one both leave the guard null; this flag tells them apart, so
    // a call without a context still runs.
    const bool hasContext = context != nullptr;
    Clock::instance().startTimer(delay.count(), false, [guard, hasContext, fn = std::move(fn)]() {
        if (hasContext && !guard) {
            return;
        }
        fn();
    });
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h)
{
    Clock::instance().startTimer(ms, false, [h]() { h.resume(); });
}

} // namespace vesk
