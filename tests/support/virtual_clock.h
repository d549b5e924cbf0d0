#pragma once

#include "common/clock.h"
#include "common/task.h"

#include <QCoreApplication>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

namespace vesk::test {

// Virtual time for tests: installed as the process clock while it lives. Advancing it fires the
// due timers in order of their due time (then of their start), moving "now" to each one, and
// lets the event loop deliver what those callbacks posted, so waiting coroutines resume.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 monotonicMs() const override { return elapsed; }
    TimerId startTimer(qint64 delayMs, bool repeat, std::function<void()> fn) override;
    void stopTimer(TimerId id) override;
    bool isTimerActive(TimerId id) const override;

    void advance(std::chrono::milliseconds by);
    // Fires what is due now, without moving time.
    void settle() { advance(std::chrono::milliseconds(0)); }
    void setWallClock(const QDateTime &wall);
    int pendingTimers() const { return static_cast<int>(timers.size()); }

private:
    struct Entry {
        qint64 due = 0;
        qint64 interval = 0;
        quint64 order = 0;
        bool repeat = false;
        std::function<void()> fn;
    };

    Clock *previous = nullptr;
    QDateTime wallOrigin;
    qint64 elapsed = 0;
    TimerId lastId = 0;
    quint64 lastOrder = 0;
    std::map<TimerId, Entry> timers;
};

// Delivers posted events and deferred deletions until nothing is left (bounded).
void drainEvents();

// Drives the event loop (and the virtual clock, when given, in small steps) until the task ends;
// throws when it has not ended within `limit` of (virtual) time.
template <typename T>
T await(Task<T> task, VirtualClock *clock = nullptr, std::chrono::milliseconds limit = std::chrono::minutes(10))
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    Task<void> running = runner();
    const auto step = std::chrono::milliseconds(10);
    std::chrono::milliseconds spent(0);
    drainEvents();
    while (!done) {
        if (spent > limit) {
            throw std::runtime_error("task did not finish in time");
        }
        if (clock) {
            clock->advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        drainEvents();
        spent += step;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace vesk::test
