#pragma once

#include "runtime/clock.h"
#include "runtime/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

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
    // When the pending timers are due (virtual milliseconds, earliest first): what a test waits for before it moves
    // time, so that time moves only once the code under test has started the timer it means.
    std::vector<qint64> dueTimes() const;
    // For tests whose peers answer over real sockets: `await` lets virtual time run at most this many times faster
    // than real time (0: as fast as it can), so that a busy machine's slow answer is not overtaken by a time-out that
    // virtual time reached first.
    void setPace(int timesRealTime) { paceLimit = timesRealTime; }
    int pace() const { return paceLimit; }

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
    int paceLimit = 0;
};

// Delivers posted events and deferred deletions until nothing is left (bounded).
void drainEvents();

// Drives the event loop (and the virtual clock, when given, in small steps) until the task ends;
// throws when it has not ended within `limit` of (virtual) time.
template <typename T>
T await(Task<T> task, VirtualClock *clock = nullptr, std::chrono::milliseconds limit = std::chrono::minutes(10))
{
    // Shared with the runner, which outlives this call when the task does not finish in time: it
    // owns the task and may still be resumed by it later.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        std::exception_ptr error;
        bool done = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    auto runner = [](Task<T> awaited, std::shared_ptr<Outcome> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await awaited;
            } else {
                out->result.emplace(co_await awaited);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    };
    Task<void> running = runner(std::move(task), outcome);
    const auto step = std::chrono::milliseconds(10);
    std::chrono::milliseconds spent(0);
    // Without a virtual clock the limit is real time: counting turns of the loop would end the wait early on a
    // loaded machine, where a worker thread's task takes longer while each turn with no events returns at once.
    QElapsedTimer real;
    real.start();
    drainEvents();
    while (!outcome->done) {
        if (clock ? spent > limit : real.elapsed() > limit.count()) {
            throw std::runtime_error("task did not finish in time");
        }
        if (clock && clock->pace() > 0 && spent.count() > real.elapsed() * clock->pace()) {
            // Ahead of the pace: wait for real events (processEvents with a time limit does not wait).
            QEventLoop pause;
            QTimer::singleShot(1, &pause, &QEventLoop::quit);
            pause.exec();
            drainEvents();
            continue;
        }
        if (clock) {
            clock->advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        drainEvents();
        spent += step;
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->result);
    }
}

} // namespace vesk::test
