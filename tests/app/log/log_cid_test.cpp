#include "app/log/log_test_support.h"
#include "log/file_log_sink.h"
#include "log/log_cid.h"
#include "log/log_cid_scope.h"
#include "runtime/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vesk::Task;

namespace {

QString cidOrNone()
{
    return vesk::currentLogCid().value_or(QStringLiteral("none"));
}

using LogCid = vesk::test::LogSinkTest;

} // namespace

TEST_F(LogCid, NewIdsCountUpInBase36WithTheTimeModulo36Cubed)
{
    clock.setWallClock(QDateTime::fromMSecsSinceEpoch(46656LL * 1000 + 372)); // 372 = "ac" in base 36
    const QString a = vesk::newLogCid(QStringLiteral("connect"));
    const QString b = vesk::newLogCid(QStringLiteral("connect"));
    const QStringList pa = a.split(QLatin1Char('-'));
    const QStringList pb = b.split(QLatin1Char('-'));
    ASSERT_EQ(pa.size(), 3);
    ASSERT_EQ(pb.size(), 3);
    EXPECT_EQ(pa[0], QStringLiteral("connect"));
    EXPECT_EQ(pa[2], QStringLiteral("ac"));
    EXPECT_EQ(pb[2], pa[2]);
    EXPECT_EQ(pb[1].toLongLong(nullptr, 36), pa[1].toLongLong(nullptr, 36) + 1);
}

TEST_F(LogCid, NestedRunsSeeTheirOwnIdAndNothingOutside)
{
    EXPECT_EQ(vesk::currentLogCid(), std::nullopt);
    QStringList seen;
    auto outer = [&]() -> Task<void> {
        seen.append(cidOrNone());
        co_await vesk::runWithLogCid(QStringLiteral("inner"), [&]() -> Task<void> {
            co_await vesk::sleepFor(10ms);
            seen.append(cidOrNone());
        });
        seen.append(cidOrNone());
    };
    vesk::test::await(vesk::runWithLogCid(QStringLiteral("outer"), outer), &clock);
    EXPECT_EQ(seen, QStringList({QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("outer")}));
    EXPECT_EQ(vesk::currentLogCid(), std::nullopt);
    EXPECT_EQ(vesk::runWithLogCid(QStringLiteral("sync"), [] { return cidOrNone(); }), QStringLiteral("sync"));
}

// Two operations interleaved on the one loop: every file line carries the id of the operation
// that wrote it, and a line written by neither carries none.
TEST_F(LogCid, InterleavedTasksKeepTheirOwnIdsInTheFile)
{
    initSink();
    auto op = [this](QString name, std::chrono::milliseconds step) {
        return [this, name, step]() -> Task<int> {
            for (int i = 0; i < 3; ++i) {
                co_await vesk::sleepFor(step);
                sink->write(name + QString::number(i));
            }
            co_return 7;
        };
    };
    Task<int> a = vesk::runWithLogCid(QStringLiteral("connect-1-a0b"), op(QStringLiteral("a"), 7ms));
    Task<int> b = vesk::runWithLogCid(QStringLiteral("disconnect-2-a0c"), op(QStringLiteral("b"), 5ms));
    sink->write(QStringLiteral("plain"));
    EXPECT_EQ(vesk::test::await(std::move(a), &clock), 7);
    EXPECT_EQ(vesk::test::await(std::move(b), &clock), 7);
    clock.advance(100ms);

    QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 8);
    lines.removeFirst();
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('a'))) {
            EXPECT_TRUE(line.endsWith(QStringLiteral(" [cid=connect-1-a0b]"))) << line.toStdString();
        } else if (line.startsWith(QLatin1Char('b'))) {
            EXPECT_TRUE(line.endsWith(QStringLiteral(" [cid=disconnect-2-a0c]"))) << line.toStdString();
        } else {
            EXPECT_EQ(line, QStringLiteral("plain"));
        }
    }
    // The steps really interleaved.
    QStringList order;
    for (const QString &line : lines) {
        order.append(line.section(QLatin1Char(' '), 0, 0));
    }
    EXPECT_EQ(order.join(QLatin1Char(',')), QStringLiteral("plain,b0,a0,b1,a1,b2,a2"));
}

namespace {

int sharers(QString &text)
{
    return text.data_ptr().d_ptr()->ref_.loadRelaxed();
}

} // namespace

// What a body captures is released exactly once, also when the run is awaited inside another task: released twice,
// it frees text that its owner still holds.
TEST_F(LogCid, ABodysCapturesAreReleasedExactlyOnce)
{
    QString text = QStringLiteral("secret-%1").arg(42);
    const QString holder = text;
    int seen = 0;
    const auto outer = [&]() -> Task<void> {
        std::function<Task<void>()> body = [text, &seen]() -> Task<void> {
            co_await vesk::sleepFor(5ms);
            seen = static_cast<int>(text.size());
        };
        co_await vesk::runWithNewLogCid(QStringLiteral("login"), std::move(body));
    };
    vesk::test::await(outer(), &clock);
    EXPECT_EQ(seen, 9);
    EXPECT_EQ(sharers(text), 2);
}
