/*
 * Checks the dashboard model and the function that turns samples into curve points. The sparkline
 * cases call that function directly; the others build a model with `open()`, on fake sources that
 * read the fixture's fields when they are asked. Traffic rates, totals and the curve reach the
 * model through providers, while memory, connections and today's traffic come with a refresh. Time
 * is virtual, so a test that waits for a refresh advances the clock and drains events before it
 * looks at the model.
 */
#include "app/state/state_fixture.h"
#include "state/histories.h"
#include "support/virtual_clock.h"
#include "ui/views/dashboard/dashboard_model.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// x is the index times width / (count - 1), y is height * (1 - value / largest): {0, 50, 100} on
// 200 x 80 gives x 0, 100, 200 and y 80, 40, 0. One value leaves no gap to divide the width by,
// and zeros leave no largest value to scale by.
TEST(Sparkline, PointsOnTheCanvas)
{
    struct Case {
        const char *what;
        std::vector<double> values;
        std::vector<QPointF> points;
    };
    const Case cases[] = {
        {"no values", {}, {}},
        {"one value draws nothing", {500}, {}},
        {"only zeros draw nothing", {0, 0, 0}, {}},
        {"the largest touches the top, 0 the bottom", {0, 50, 100}, {{0, 80}, {100, 40}, {200, 0}}},
        {"a flat line lies on the top edge", {7, 7}, {{0, 0}, {200, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sparklinePoints(c.values, 200, 80), c.points) << c.what;
}

TEST(Sparkline, ThirtySamplesSpanTheWidth)
{
    // 30 samples have 29 gaps, so 290 / 29 puts them 10 apart; a 10 is half of the largest value,
    // 20, and lies at y 40.
    std::vector<double> values(30, 10.0);
    values[29] = 20;
    const std::vector<QPointF> points = sparklinePoints(values, 290, 80);
    ASSERT_EQ(points.size(), 30u);
    EXPECT_DOUBLE_EQ(points[1].x() - points[0].x(), 10.0);
    EXPECT_DOUBLE_EQ(points.back().x(), 290.0);
    EXPECT_DOUBLE_EQ(points.back().y(), 0.0);
    EXPECT_DOUBLE_EQ(points[0].y(), 40.0);
}

class Dashboard : public test::StateFixture {
protected:
    // Set `slowMs` before this call to delay the first refresh, which starts on opening. At 0 the
    // drain lets that refresh finish, so its values can be checked straight away.
    std::unique_ptr<DashboardModel> open()
    {
        DashboardSources sources;
        sources.memory = [this]() -> Task<qint64> {
            // Counted before the wait, so this tells how many refreshes have started, not how many
            // have ended.
            ++memoryAsks;
            if (slowMs > 0)
                co_await sleepFor(std::chrono::milliseconds(slowMs));
            co_return memory;
        };
        sources.connectionCount = [this]() -> Task<int> { co_return connections; };
        sources.today = [this] { return today; };
        auto model = std::make_unique<DashboardModel>(&c, sources);
        test::drainEvents();
        return model;
    }
    void addSample(qint64 up, qint64 down) { notifier(trafficsProvider).addTraffic(models::Traffic::now(up, down)); }

    test::VirtualClock clock;
    qint64 memory = 0;
    int connections = 0;
    std::pair<qint64, qint64> today{0, 0};
    int memoryAsks = 0;
    int slowMs = 0;
};

TEST_F(Dashboard, AnEmptyHistoryShowsZeroRatesAndNoCurve)
{
    auto model = open();
    const QString zero = models::TrafficValue{0}.show();
    EXPECT_EQ(model->uploadRate(), zero);
    EXPECT_EQ(model->downloadRate(), zero);
    EXPECT_TRUE(model->curvePoints(300, 80).isEmpty());
    EXPECT_EQ(model->activeConnections(), "0") << "a stopped core shows no connections and no message";
    EXPECT_EQ(model->coreMemory(), zero);
}

TEST_F(Dashboard, RatesComeFromTheLastSampleAndTheCurveFromEveryDownload)
{
    auto model = open();
    const int before = model->curveRevision();
    addSample(1024, 0);
    addSample(2048, 3 * 1024 * 1024);
    EXPECT_GT(model->curveRevision(), before) << "the canvas repaints on every change of the history";
    EXPECT_EQ(model->uploadRate(), models::TrafficValue{2048}.show());
    EXPECT_EQ(model->downloadRate(), models::TrafficValue{3 * 1024 * 1024}.show());
    EXPECT_EQ(model->uploadRate().right(2), "KB") << "no per-second suffix";
    EXPECT_EQ(model->curveValues(), (std::vector<double>{0, 3 * 1024 * 1024}));

    notifier(totalTrafficProvider).setValue(models::Traffic::now(5000, 7000));
    EXPECT_EQ(model->totalUpload(), models::TrafficValue{5000}.show());
    EXPECT_EQ(model->totalDownload(), models::TrafficValue{7000}.show());
}

// A connection at rest sends a sample of nothing every second: the curve draws nothing before and after, so the
// canvas is not painted again; once something moves, it is.
TEST_F(Dashboard, SamplesOfNothingLeaveTheCanvasAlone)
{
    auto model = open();
    const int before = model->curveRevision();
    for (int i = 0; i < 5; ++i)
        addSample(0, 0);
    notifier(totalTrafficProvider).setValue(models::Traffic::now(0, 0));
    EXPECT_EQ(model->curveRevision(), before);
    addSample(0, 2048);
    const int moved = model->curveRevision();
    EXPECT_GT(moved, before);
    // This zero does change the curve, because the 2048 before it is still in the history.
    addSample(0, 0);
    EXPECT_GT(model->curveRevision(), moved) << "the curve moved on";
}

TEST_F(Dashboard, RefreshesOnceASecondWhileOpen)
{
    memory = 40 * 1024 * 1024;
    connections = 12;
    today = {1000, 2000};
    auto model = open();
    EXPECT_EQ(memoryAsks, 1) << "the first refresh runs at once";
    EXPECT_EQ(model->coreMemory(), models::TrafficValue{memory}.show());
    EXPECT_EQ(model->activeConnections(), "12");
    EXPECT_EQ(model->todayUpload(), models::TrafficValue{1000}.show());
    EXPECT_EQ(model->todayDownload(), models::TrafficValue{2000}.show());

    connections = 0;
    clock.advance(DashboardModel::refreshInterval);
    test::drainEvents();
    EXPECT_EQ(memoryAsks, 2);
    EXPECT_EQ(model->activeConnections(), "0");

    model.reset();
    // A timer that outlived the model would ask again during these five intervals.
    clock.advance(5 * DashboardModel::refreshInterval);
    test::drainEvents();
    EXPECT_EQ(memoryAsks, 2) << "the timer ends with the page";
}

TEST_F(Dashboard, SlowRefreshesOverlapAndOneEndingAfterThePageClosedChangesNothing)
{
    slowMs = 2500;
    connections = 3;
    auto model = open();
    // Refreshes start at 0, 1000 and 2000 ms and each waits 2500 ms for memory, so by 2000 ms
    // three have started and none has ended. The count therefore still reads 0, though its source
    // would answer 3.
    clock.advance(1000ms);
    clock.advance(1000ms);
    test::drainEvents();
    EXPECT_EQ(memoryAsks, 3) << "a refresh starts every second whether or not the previous one ended";
    EXPECT_EQ(model->activeConnections(), "0");
    // At 2600 ms only the first refresh has ended, at 2500 ms.
    clock.advance(600ms);
    test::drainEvents();
    EXPECT_EQ(model->activeConnections(), "3");
    model.reset();
    clock.advance(5000ms);
    test::drainEvents();
}

} // namespace
} // namespace vesk
