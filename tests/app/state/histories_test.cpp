/*
 * Tests the bounded histories of logs, requests and traffic kept in the app state. Entries are
 * added through the notifiers, and once a history is full the oldest ones give way. The test data
 * is numbered, so comparing payloads or ids shows both which entries survived and their order.
 * Notifications are counted to make sure that a batch is told once.
 */
#include "state/histories.h"
#include "state_fixture.h"

using namespace vesk;

namespace {

using Histories = test::StateFixture;

// The number goes into the payload, which is what payloads() reads back.
models::Log logLine(int i)
{
    return models::Log{models::LogLevel::info, QString::number(i), {}};
}

// Both ends are included, so connections(1, 3) gives three entries. A from greater than to gives
// none.
QList<models::Connection> connections(int from, int to)
{
    QList<models::Connection> out;
    for (int i = from; i <= to; ++i) {
        models::Connection c;
        c.id = QString::number(i);
        out.push_back(c);
    }
    return out;
}

QStringList payloads(const FixedList<models::Log> &logs)
{
    QStringList out;
    for (const auto &log : logs.list())
        out << log.payload;
    return out;
}

QStringList ids(const QList<models::Connection> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.id;
    return out;
}

} // namespace

TEST_F(Histories, AppendingKeepsTheNewestUpToTheCapacity)
{
    int &told = count(logsProvider);
    QStringList expected;
    // One more than the capacity of 500: entry 1 is pushed out and 2 to 501 remain, which is why
    // expected starts at 2.
    for (int i = 1; i <= 501; ++i) {
        notifier(logsProvider).addLog(logLine(i));
        if (i > 1)
            expected << QString::number(i);
    }
    EXPECT_EQ(payloads(c.read(logsProvider)), expected);
    EXPECT_EQ(c.read(logsProvider).maxLength(), 500);
    // Adding to a full history is still a change, so the last append is told like the others.
    EXPECT_EQ(told, 501);
    // The global app state and the provider must show the same history.
    EXPECT_EQ(globalState().appState().logs, c.read(logsProvider));
}

TEST_F(Histories, AddRequestsIsOneChangeAndAnEmptyBatchIsNone)
{
    auto &requests = notifier(requestsProvider);
    int &told = count(requestsProvider);
    const auto before = c.read(requestsProvider);

    requests.addRequests({});
    EXPECT_EQ(told, 0);
    EXPECT_EQ(c.read(requestsProvider), before); // the same history object

    requests.addRequest(connections(0, 0).front());
    // Ids 0 to 600 make 601 entries for 500 places, so 101 to 600 stay. The batch of 600 is one
    // notification, and the single request before it is the other.
    requests.addRequests(connections(1, 600));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(ids(c.read(requestsProvider).list()), ids(connections(101, 600)));
}

TEST_F(Histories, ClearKeepsTheCapacity)
{
    auto &traffics = notifier(trafficsProvider);
    // Ten more than the 30 places of the traffic history, so it is full before it is cleared.
    for (int i = 0; i < 40; ++i)
        traffics.addTraffic(models::Traffic{i, {i}, {i}});
    ASSERT_EQ(c.read(trafficsProvider).size(), 30);

    int &told = count(trafficsProvider);
    traffics.clear();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(c.read(trafficsProvider).isEmpty());
    EXPECT_EQ(c.read(trafficsProvider).maxLength(), 30);
    // The cleared history still accepts entries.
    traffics.addTraffic(models::Traffic{99, {1}, {2}});
    EXPECT_EQ(c.read(trafficsProvider).size(), 1);
}

// What the controller does on a profile change and on a disconnect.
TEST_F(Histories, ResetsInstallEmptyHistoriesAndAZeroTotal)
{
    notifier(logsProvider).addLog(logLine(1));
    notifier(requestsProvider).addRequests(connections(1, 3));
    notifier(trafficsProvider).addTraffic(models::Traffic{1, {10}, {20}});
    notifier(totalTrafficProvider).setValue(models::Traffic{2, {100}, {200}});

    // setValue replaces the whole history, including its capacity, so the new list has to be built
    // with historyCapacity.
    notifier(logsProvider).setValue(FixedList<models::Log>(models::AppState::historyCapacity));
    notifier(requestsProvider).setValue(FixedList<models::Connection>(models::AppState::historyCapacity));
    notifier(trafficsProvider).clear();
    notifier(totalTrafficProvider).setValue(models::Traffic{});

    // Read through the app state as a whole, to show that the separate notifiers all write into
    // it.
    const auto &state = c.read(appStateProvider);
    EXPECT_TRUE(state.logs.isEmpty());
    EXPECT_EQ(state.logs.maxLength(), 500);
    EXPECT_TRUE(state.requests.isEmpty());
    EXPECT_EQ(state.requests.maxLength(), 500);
    EXPECT_TRUE(state.traffics.isEmpty());
    EXPECT_EQ(state.totalTraffic.up.value, 0);
    EXPECT_EQ(state.totalTraffic.down.value, 0);
}
