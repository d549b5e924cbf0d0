/*
 * Checks when drawing stops and starts again: a pause takes effect five seconds after it is asked
 * for, while a resume acts at once. The Render tests put RecordingFrames in place of a real window
 * and move a VirtualClock, so the order of calls can be compared without waiting. The last test
 * sends update requests to a real QQuickWindow to see which ones QuickWindowFrames lets through.
 */
#include "runtime/function.h"
#include "runtime/render.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using vesk::Render;
using vesk::test::VirtualClock;

namespace {

class RecordingFrames final : public vesk::FrameDispatcher {
public:
    explicit RecordingFrames(QStringList &calls) : calls(calls) {}
    void suspendFrames() override { calls.append("suspend"); }
    void resumeFrames() override { calls.append("resume"); }
    void scheduleFrame() override { calls.append("schedule"); }

private:
    // A reference, because Render owns this object through a unique_ptr and the test still has to
    // read the calls. The list must outlive the Render.
    QStringList &calls;
};

class RenderTest : public ::testing::Test {
protected:
    RenderTest()
    {
        // The logger captures this, so the destructor puts the previous one back before the
        // members, logged among them, are destroyed.
        previousLogger = vesk::setRenderLogger([this](const QString &line) { logged.append(line); });
    }
    ~RenderTest() override { vesk::setRenderLogger(previousLogger); }

    VirtualClock clock;
    vesk::Throttler throttler;
    QStringList frames;
    QStringList logged;
    // Declared after frames and throttler, so it is destroyed before them; it uses both.
    Render render{std::make_unique<RecordingFrames>(frames), throttler};
    vesk::RenderLogger previousLogger;
};

} // namespace

TEST_F(RenderTest, ResumeWithinTheDelayNeverStopsDrawingAndLogsNothing)
{
    render.pause();
    // One millisecond short of the delay. The resume also has to cancel the waiting pause, or it
    // would fire during the minute that follows.
    clock.advance(4999ms);
    render.resume();
    clock.advance(1min);
    EXPECT_FALSE(render.isPaused());
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(RenderTest, PauseIsThrottledNotPostponedAndResumeDrawsAgain)
{
    render.pause();
    clock.advance(3s);
    render.pause(); // a second hide must not postpone the first
    // Five seconds after the first call but two after the second, so a restarted delay would still
    // be running.
    clock.advance(2s);
    EXPECT_TRUE(render.isPaused());
    EXPECT_EQ(frames, QStringList{"suspend"});
    EXPECT_EQ(logged, QStringList{"pause"});

    render.pause(); // already paused: nothing more happens
    clock.advance(10s);
    EXPECT_EQ(logged, QStringList{"pause"});

    render.resume();
    render.resume(); // already drawing: nothing more happens
    EXPECT_FALSE(render.isPaused());
    // Resume comes before schedule, since a frame asked for while suspended would be held back.
    EXPECT_EQ(frames, (QStringList{"suspend", "resume", "schedule"}));
    EXPECT_EQ(logged, (QStringList{"pause", "resume"}));
}

TEST_F(RenderTest, ActiveDrawsNowAndPausesAgainAfterTheDelay)
{
    render.pause();
    clock.advance(5s);
    render.active();
    EXPECT_FALSE(render.isPaused());
    EXPECT_EQ(logged, (QStringList{"pause", "resume"}));
    clock.advance(5s);
    EXPECT_TRUE(render.isPaused());
    EXPECT_EQ(logged, (QStringList{"pause", "resume", "pause"}));
}

TEST(Render, PendingPauseDiesWithTheRenderAndTheDefaultLogIsQtInfo)
{
    VirtualClock clock;
    vesk::Throttler throttler;
    QStringList frames;
    {
        Render render(std::make_unique<RecordingFrames>(frames), throttler);
        render.pause();
    }
    // Destroying the Render has to withdraw its pause from the shared throttler, which lives on
    // and would otherwise run it on a dead object.
    EXPECT_FALSE(throttler.isPending(vesk::FunctionTag::renderPause));
    clock.advance(10s);
    EXPECT_TRUE(frames.isEmpty());

    // Built outside the RenderTest fixture, so no test logger is set and the lines go to Qt's own
    // message output.
    Render render(std::make_unique<RecordingFrames>(frames), throttler);
    render.pause();
    clock.advance(5s);
    render.resume();
    const QStringList messages = vesk::test::capturedQtMessages();
    EXPECT_TRUE(messages.contains("pause"));
    EXPECT_TRUE(messages.contains("resume"));
}

TEST(QuickWindowFrames, HoldsBackUpdateRequestsOnlyWhileSuspended)
{
    QQuickWindow window;
    // Sees what reaches the window after the frames' own filter (filters run newest first).
    struct Counter : QObject {
        int updateRequests = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            updateRequests += event->type() == QEvent::UpdateRequest ? 1 : 0;
            // Returning false passes the event on; the counter just watches.
            return false;
        }
    } counter;
    window.installEventFilter(&counter);
    vesk::QuickWindowFrames frames(&window);
    auto request = [&] {
        QEvent event(QEvent::UpdateRequest);
        // sendEvent delivers before it returns, so the count can be checked right away.
        QCoreApplication::sendEvent(&window, &event);
    };

    request();
    EXPECT_EQ(counter.updateRequests, 1);
    frames.suspendFrames();
    request();
    request();
    EXPECT_EQ(counter.updateRequests, 1);
    frames.resumeFrames();
    frames.scheduleFrame();
    request();
    // One before the pause and one after it: the two held back are not replayed.
    EXPECT_EQ(counter.updateRequests, 2);
}
