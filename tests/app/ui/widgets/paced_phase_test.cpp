#include "ui/widgets/paced_phase.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(PacedPhase, PhaseLoopsOrGoesBackAndForth)
{
    struct Case {
        qint64 elapsed;
        bool mirrored;
        double phase;
    };
    for (const Case c : {Case{0, false, 0}, Case{250, false, 0.25}, Case{1000, false, 0}, Case{1250, false, 0.25},
                         Case{-5, false, 0}, Case{250, true, 0.25}, Case{1000, true, 1}, Case{1500, true, 0.5},
                         Case{2000, true, 0}, Case{2250, true, 0.25}}) {
        SCOPED_TRACE(testing::Message() << c.elapsed << (c.mirrored ? " mirrored" : ""));
        EXPECT_DOUBLE_EQ(PacedPhase::phaseAt(c.elapsed, 1000, c.mirrored), c.phase);
    }
    EXPECT_DOUBLE_EQ(PacedPhase::phaseAt(500, 0, false), 0);
}

// Each change of the phase costs the window a frame: a second of running may cost no more than its steps, and a
// phase that does not run costs none.
TEST(PacedPhase, MovesAtItsPaceAndRestsWhenStopped)
{
    test::VirtualClock clock;
    PacedPhase phase;
    phase.setPeriod(2600);
    QSignalSpy moves(&phase, &PacedPhase::valueChanged);
    clock.advance(1s);
    EXPECT_EQ(moves.count(), 0);

    phase.setRunning(true);
    clock.advance(1s);
    EXPECT_GE(moves.count(), PacedPhase::kDefaultStepsPerSecond - 1);
    EXPECT_LE(moves.count(), PacedPhase::kDefaultStepsPerSecond);
    EXPECT_NEAR(phase.value(), 1000.0 / 2600, 0.07);

    phase.setRunning(false);
    EXPECT_DOUBLE_EQ(phase.value(), 0);
    moves.clear();
    clock.advance(1s);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A run with a number of cycles ends by itself: the phase rests at 0 and nothing ticks any more, though it is still
// set running; a new start plays it again.
TEST(PacedPhase, ARunOfSomeCyclesEndsByItself)
{
    test::VirtualClock clock;
    PacedPhase phase;
    phase.setPeriod(1000);
    phase.setCycles(3);
    phase.setRunning(true);
    clock.advance(2500ms);
    EXPECT_NEAR(phase.value(), 0.5, 0.1);
    clock.advance(600ms);
    EXPECT_DOUBLE_EQ(phase.value(), 0);
    EXPECT_TRUE(phase.running());
    QSignalSpy moves(&phase, &PacedPhase::valueChanged);
    clock.advance(10s);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);

    phase.setRunning(false);
    phase.setRunning(true);
    clock.advance(500ms);
    EXPECT_GT(moves.count(), 0) << "a new start plays it again";
    EXPECT_NEAR(phase.value(), 0.5, 0.1);
    phase.setRunning(false);
}

} // namespace
} // namespace vesk
