/*
 * Checks a serializer that runs one request at a time and keeps only the newest of those that
 * arrive meanwhile. The fixture submits requests that each take 100 ms of virtual time and logs
 * every start with its time, so a test can tell which requests ran and when. Awaiting a result
 * moves the shared clock, which makes the order of the awaits part of each expected timeline.
 */
#include "runtime/clock.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

// A set-up that takes 100 ms of virtual time, records when it starts and fails for requests
// starting with "fail".
class Serializer : public ::testing::Test {
protected:
    Task<QString> submit(const QString &request)
    {
        return serializer.run(request, [this](const QString &params) -> Task<QString> {
            // Logged before the first suspension, so the time is the moment the serializer started
            // the request, not when it was submitted.
            started.append(params + QLatin1Char('@') + QString::number(clock.monotonicMs()));
            co_await vesk::sleepFor(100ms);
            if (params.startsWith(QStringLiteral("fail"))) {
                throw std::runtime_error(("FormatException: " + params).toStdString());
            }
            co_return params + QStringLiteral(" done");
        });
    }

    // Turns a failure into its message, so that results and errors can be compared in the same
    // way.
    QString resultOf(Task<QString> task)
    {
        try {
            return vesk::test::await(std::move(task), &clock);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // Declared before the serializer, so it is destroyed after it.
    VirtualClock clock;
    vesk::LatestWinsSerializer<QString, QString> serializer;
    QStringList started;
};

} // namespace

TEST_F(Serializer, ReplacedRequestNeverRunsAndItsCallersGetTheNewestResult)
{
    Task<QString> a = submit("A");
    clock.advance(30ms);
    // A runs from 0 to 100 ms. B waits from 30 ms and is replaced by C at 60 ms, so C runs from
    // 100 to 200 ms and answers all three callers.
    Task<QString> b = submit("B");
    Task<QString> b2 = submit("B");
    clock.advance(30ms);
    Task<QString> c = submit("C");
    EXPECT_TRUE(serializer.hasPending());

    EXPECT_EQ(resultOf(std::move(a)), QStringLiteral("A done"));
    EXPECT_EQ(resultOf(std::move(b)), QStringLiteral("C done"));
    EXPECT_EQ(resultOf(std::move(b2)), QStringLiteral("C done"));
    EXPECT_EQ(resultOf(std::move(c)), QStringLiteral("C done"));
    // C starts the moment A ends.
    EXPECT_EQ(started, (QStringList{"A@0", "C@100"}));
    EXPECT_FALSE(serializer.isRunning());
    EXPECT_FALSE(serializer.hasPending());

    // Idle again: the next request runs at once.
    Task<QString> d = submit("D");
    // The awaits above left the clock at 200 ms, when C ended.
    EXPECT_EQ(started.last(), QStringLiteral("D@200"));
    EXPECT_EQ(resultOf(std::move(d)), QStringLiteral("D done"));
}

TEST_F(Serializer, ErrorsGoToTheCallersOfTheTaskThatFailed)
{
    Task<QString> a = submit("fail A");
    clock.advance(10ms);
    Task<QString> b = submit("B");
    Task<QString> c = submit("C");
    EXPECT_EQ(resultOf(std::move(a)), QStringLiteral("FormatException: fail A"));
    EXPECT_EQ(resultOf(std::move(b)), QStringLiteral("C done"));
    EXPECT_EQ(resultOf(std::move(c)), QStringLiteral("C done"));

    // A pending request that fails hands its error to everyone who waited for it.
    Task<QString> d = submit("D");
    Task<QString> e = submit("E");
    Task<QString> f = submit("fail F");
    EXPECT_EQ(resultOf(std::move(d)), QStringLiteral("D done"));
    EXPECT_EQ(resultOf(std::move(e)), QStringLiteral("FormatException: fail F"));
    EXPECT_EQ(resultOf(std::move(f)), QStringLiteral("FormatException: fail F"));
    EXPECT_EQ(started, (QStringList{"fail A@0", "C@100", "D@200", "fail F@300"}));
}

TEST_F(Serializer, TaskThatFinishesWithoutWaitingLeavesTheSerializerIdle)
{
    auto immediate = [](const QString &params) -> Task<QString> { co_return params.toUpper(); };
    Task<QString> x = serializer.run(QStringLiteral("x"), immediate);
    // Ready before the clock has moved: the task starts inside run() and completes there, so the
    // serializer must not be marked as running after that.
    EXPECT_TRUE(x.isReady());
    EXPECT_FALSE(serializer.isRunning());
    EXPECT_EQ(resultOf(std::move(x)), QStringLiteral("X"));
}
