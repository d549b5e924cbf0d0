/*
 * Runs vesk::waitForSignalFor to each of its three ends: the signal arrives, the limit passes, or
 * the sender is destroyed. A virtual clock gives the exact moment at which each wait ends.
 */
#include "runtime/clock.h"
#include "runtime/signal_wait.h"
#include "runtime/task.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

// Emits its signal when told to, or deletes itself, partway through a wait.
class Beacon : public QObject {
    Q_OBJECT
signals:
    void ping();
};

} // namespace

TEST(WaitForSignalFor, EndsAtTheSignalTheLimitOrTheSendersEnd)
{
    enum class Event { signal, limit, destroyed };
    struct Case {
        const char *name;
        Event event;
        bool expected;
        qint64 elapsedMs;
    };
    const Case cases[] = {
        {"signal before the limit", Event::signal, true, 50},
        {"the limit passes", Event::limit, false, 200},
        {"the sender is destroyed", Event::destroyed, false, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        auto *beacon = new Beacon;
        Task<bool> waiting = vesk::waitForSignalFor(beacon, &Beacon::ping, 200ms);
        EXPECT_FALSE(waiting.isReady());
        if (c.event != Event::limit) {
            // With a 200 ms limit, an event at 50 ms shows that the wait ends at the event and
            // does not sit out the limit. The null context ties this shot to no object, so it does
            // not depend on the beacon.
            vesk::singleShot(50ms, nullptr, [&] {
                if (c.event == Event::signal)
                    emit beacon->ping();
                else
                    delete std::exchange(beacon, nullptr);
            });
        }
        EXPECT_EQ(vesk::test::await(std::move(waiting), &clock), c.expected);
        EXPECT_EQ(clock.monotonicMs(), c.elapsedMs);
        // After the destroyed case the pointer is already null, because the callback captured it
        // by reference and exchanged it, so this delete does nothing.
        delete beacon;
    }
}

#include "signal_wait_test.moc"
