/*
 * Checks that ConnectivityManager holds back network change events until they have been quiet for
 * 800 ms, then calls back once with the latest list. Tests emit signals on a fake source owned by
 * the manager and move a virtual clock, so the delay is exact. Errors from the source must end in
 * the log, and destroying the manager must drop a waiting call.
 */
#include "desktop/connectivity_manager.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

class FakeSource final : public ConnectivitySource {
public:
    int starts = 0;
    void start() override { ++starts; }
};

struct Calls {
    QList<QList<ConnectivityKind>> received;
};

TEST(ConnectivityManager, ABurstOfEventsGivesOneCallWithTheLastList)
{
    test::VirtualClock clock;
    Calls calls;
    auto source = std::make_unique<FakeSource>();
    // Taken before the move, as the manager then owns the source; the pointer is good while the
    // manager lives.
    FakeSource *events = source.get();
    ConnectivityManager manager([&](const QList<ConnectivityKind> &kinds) { calls.received << kinds; },
                                std::move(source));
    manager.start();
    EXPECT_EQ(events->starts, 1);
    emit events->changed({ConnectivityKind::wifi});
    clock.advance(300ms);
    emit events->changed({ConnectivityKind::none});
    clock.advance(300ms);
    emit events->changed({ConnectivityKind::ethernet, ConnectivityKind::vpn});
    // Events came at 0, 300 and 600 ms and each restarts the 800 ms wait, so the call is due at
    // 1400 ms and not at 1399.
    clock.advance(799ms);
    EXPECT_TRUE(calls.received.isEmpty());
    clock.advance(1ms);
    ASSERT_EQ(calls.received.size(), 1);
    EXPECT_EQ(calls.received.front(), (QList<ConnectivityKind>{ConnectivityKind::ethernet, ConnectivityKind::vpn}));
    clock.advance(5s);
    EXPECT_EQ(calls.received.size(), 1);
}

TEST(ConnectivityManager, StreamErrorsAreLoggedAndLaterEventsStillWork)
{
    test::VirtualClock clock;
    test::clearCapturedQtMessages();
    int calls = 0;
    auto source = std::make_unique<FakeSource>();
    FakeSource *events = source.get();
    ConnectivityManager manager([&](const QList<ConnectivityKind> &) { ++calls; }, std::move(source));
    manager.start();
    emit events->failed(QStringLiteral("backend gone"));
    EXPECT_TRUE(test::capturedQtMessages().join(u'\n').contains(
        QStringLiteral("[connectivity] 网络状态监听报错(已忽略,换网重连降级为兜底路径): backend gone")));
    emit events->changed({ConnectivityKind::wifi});
    clock.advance(800ms);
    EXPECT_EQ(calls, 1);
}

TEST(ConnectivityManager, DisposalCancelsThePendingCall)
{
    test::VirtualClock clock;
    int calls = 0;
    auto source = std::make_unique<FakeSource>();
    FakeSource *events = source.get();
    auto manager =
        std::make_unique<ConnectivityManager>([&](const QList<ConnectivityKind> &) { ++calls; }, std::move(source));
    manager->start();
    emit events->changed({ConnectivityKind::wifi});
    manager.reset();
    clock.advance(2s);
    EXPECT_EQ(calls, 0);
    // Shows that the timer itself is gone, not just that its callback was ignored.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace
} // namespace vesk
