/*
 * Drives DesktopHelperLauncher in virtual time against a scripted helper and controller. The
 * helper accepts or refuses the start; once it accepts, the launcher probes /version through the
 * controller until it gets an answer or ten seconds have passed, and keeps probing while the core
 * runs. The tests switch `accepts` and `alive` to cause failures, then read the state, last error,
 * diagnostic tags and probe counts.
 */
#include "core/desktop_core_launcher.h"
#include "core/mihomo_controller.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vesk::DesktopHelperLauncher;
using vesk::MihomoState;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

// A core that answers /version while `alive` and refuses connections otherwise; counts probes.
class LauncherController final : public vesk::MihomoController {
public:
    LauncherController() : MihomoController(QStringLiteral("127.0.0.1"), 1, QStringLiteral("s")) {}
    Task<Reply> request(QByteArray, QString path, vesk::QueryItems, std::optional<vesk::Json>,
                        std::chrono::milliseconds) override
    {
        // Counted before the `alive` check, so refused probes are included. The comparison with
        // core_probe_attempts relies on that.
        if (path == QStringLiteral("/version")) {
            ++probes;
        }
        if (!alive) {
            throw vesk::ControllerRequestError(vesk::HttpClientException::Kind::connectionError,
                                               QStringLiteral("Connection refused"));
        }
        co_return Reply{200, vesk::Json{{"version", "v1"}}};
    }

    bool alive = true;
    int probes = 0;
};

class LauncherHelper final : public vesk::CoreHelperClient {
public:
    Task<bool> pingHelper() override { co_return true; }
    Task<bool> startCoreByHelper(const QStringList &arguments) override
    {
        started = arguments;
        co_return accepts;
    }
    Task<void> stopCoreByHelper() override
    {
        ++stops;
        co_return;
    }
    bool accepts = true;
    QStringList started;
    int stops = 0;
};

} // namespace

TEST(DesktopHelperLauncher, RefusalFailsAtOnceWithoutProbing)
{
    VirtualClock clock;
    LauncherHelper helper;
    helper.accepts = false;
    auto controller = std::make_shared<LauncherController>();
    DesktopHelperLauncher launcher(QStringLiteral("/home/x"), controller, helper);
    EXPECT_FALSE(vesk::test::await(launcher.start(QStringLiteral("/home/x/running_config.yaml")), &clock));
    // The directory after -d comes from the constructor and the file after -f from start().
    EXPECT_EQ(helper.started, (QStringList{"-d", "/home/x", "-f", "/home/x/running_config.yaml"}));
    EXPECT_EQ(controller->probes, 0);
    EXPECT_EQ(launcher.state(), MihomoState::crashed);
    EXPECT_EQ(launcher.lastError(),
              QStringLiteral("root helper 拒绝/未能拉起内核(核 SHA256 不匹配 baked TOKEN、helper 未授权、或提权失败)"));
    EXPECT_EQ(launcher.diagnosticTags().value("core_spawned_by"), QStringLiteral("helper"));
}

TEST(DesktopHelperLauncher, ACoreThatNeverAnswersFailsAfterTenSeconds)
{
    VirtualClock clock;
    LauncherHelper helper;
    auto controller = std::make_shared<LauncherController>();
    controller->alive = false;
    DesktopHelperLauncher launcher(QStringLiteral("/h"), controller, helper);
    // The task is held instead of awaited, so the state can be checked while the start is still
    // waiting. The await below then covers the last 100 ms of the ten seconds.
    auto starting = launcher.start(QStringLiteral("/h/c"));
    clock.advance(9'900ms);
    EXPECT_EQ(launcher.state(), MihomoState::starting);
    EXPECT_FALSE(vesk::test::await(std::move(starting), &clock));
    EXPECT_TRUE(launcher.lastError().value_or("").contains(QStringLiteral("10s 内控制面(external-controller)未就绪")));
    EXPECT_EQ(launcher.diagnosticTags().value("core_last_probe_error"), QStringLiteral("connection_refused"));
    EXPECT_EQ(launcher.diagnosticTags().value("core_probe_attempts").toInt(), controller->probes);
}

TEST(DesktopHelperLauncher, ThreeMissedHealthProbesMeanCrashedAndStopClosesTheStream)
{
    VirtualClock clock;
    LauncherHelper helper;
    auto controller = std::make_shared<LauncherController>();
    DesktopHelperLauncher launcher(QStringLiteral("/h"), controller, helper);
    ASSERT_TRUE(vesk::test::await(launcher.start(QStringLiteral("/h/c")), &clock));
    clock.advance(3s); // one good health probe
    controller->alive = false;
    // The clock stands at the moment of the last good probe. With probes 3 s apart the misses fall
    // 3, 6 and 9 s later, so at 8.9 s there are only two and the state is still running.
    const qint64 lastAnswer = clock.monotonicMs();
    clock.advance(8'900ms);
    EXPECT_EQ(launcher.state(), MihomoState::running);
    clock.advance(100ms);
    EXPECT_EQ(launcher.state(), MihomoState::crashed);
    EXPECT_EQ(clock.monotonicMs() - lastAnswer, 9'000);
    EXPECT_EQ(launcher.lastError(), QStringLiteral("helper 起的内核已退出(连续 3 次探活失败)"));
    const int probes = controller->probes;
    clock.advance(30s);
    EXPECT_EQ(controller->probes, probes) << "the watch kept probing a crashed core";

    // Attached after the crash, so it counts only the state changes that stop() makes. Stopping a
    // crashed core still goes through the helper.
    QSignalSpy states(&launcher, &vesk::CoreLauncher::stateChanged);
    vesk::test::await(launcher.stop(), &clock);
    EXPECT_EQ(helper.stops, 1);
    EXPECT_EQ(states.size(), 2);
    EXPECT_TRUE(launcher.isStreamClosed());
}
