#pragma once

#include <QDateTime>
#include <QPointer>
#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace vesk {

// The one source of "now" and of timers in the client. The product runs on Qt's timers; tests
// install a virtual clock whose time only moves when the test advances it.
class Clock {
public:
    using TimerId = quint64;

    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Wall-clock time (local time zone).
    virtual QDateTime now() const = 0;
    // Milliseconds on a monotonic clock with an arbitrary origin.
    virtual qint64 monotonicMs() const = 0;

    // Starts a timer that calls `fn` after `delayMs`, and again every `delayMs` when `repeat` is
    // set. Callbacks run on the event loop through runGuarded. Returns a non-zero id.
    virtual TimerId startTimer(qint64 delayMs, bool repeat, std::function<void()> fn) = 0;
    // Stops a timer; unknown or finished ids are ignored.
    virtual void stopTimer(TimerId id) = 0;
    virtual bool isTimerActive(TimerId id) const = 0;

    static Clock &instance();
    // Installs a clock for the whole process; nullptr restores the real one. Not owned.
    static void setInstance(Clock *clock);

    // Expires with this clock, so a Timer that outlives it knows its id means nothing any more.
    std::weak_ptr<const void> lifetime() const { return alive; }

private:
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};

// A timer bound to its owner's lifetime: destroying it stops it.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer &&other) noexcept;
    Timer &operator=(Timer &&other) noexcept;
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // Single shot; restarting replaces the pending shot.
    void start(std::chrono::milliseconds delay, std::function<void()> fn);
    void startPeriodic(std::chrono::milliseconds interval, std::function<void()> fn);
    void stop();
    bool isActive() const;

private:
    void startImpl(qint64 ms, bool repeat, std::function<void()> fn);
    bool clockAlive() const;

    Clock *clock = nullptr;
    std::weak_ptr<const void> clockLifetime;
    Clock::TimerId id = 0;
};

// Calls `fn` once after `delay`; not at all when `context` is gone by then.
void singleShot(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn);

// co_await sleepFor(5s) inside a vesk::Task suspends it on the current clock.
class SleepAwaiter {
public:
    explicit SleepAwaiter(qint64 ms) : ms(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

private:
    qint64 ms;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds delay)
{
    return SleepAwaiter(delay.count());
}

} // namespace vesk
