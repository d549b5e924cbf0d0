/*
 * Takes CoreService through start, crash recovery, stop and failed launches on virtual time. In
 * most tests the service's factory hands out fake launchers: the test crashes the newest one,
 * advances the clock, then reads the number of launches, the state and the recovery attempts.
 * Recovery waits on timers, so nothing is relaunched until the clock moves. The last test uses the
 * desktop launcher with a stub core process and compares the configuration on disk with the port
 * and secret the service reports.
 */
#include "core/core_service.h"
#include "core/desktop_core_launcher.h"
#include "fake_core_launcher.h"
#include "live_core.h"
#include "platform/stray_process_killer_fake.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vesk::CoreService;
using vesk::Json;
using vesk::MihomoState;
using vesk::test::FakeCoreLauncher;
using vesk::test::VirtualClock;

namespace {

// A service over fake launchers: every launch is recorded with its virtual start time; `nextSucceeds` decides
// how the launches after the first end.
class ServiceOverFakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_shared<CoreService>(
            [this](std::shared_ptr<vesk::MihomoController>) {
                auto launcher = std::make_shared<FakeCoreLauncher>();
                // The list is tested before this launcher joins it, so empty means the first
                // launch. Pushing earlier would make the first launch depend on nextSucceeds too,
                // and startService would fail in the crash tests.
                launcher->succeed = launchers.empty() || nextSucceeds;
                launchers.push_back(launcher);
                launchTimes.push_back(clock.monotonicMs());
                return launcher;
            },
            7777);
    }

    bool startService()
    {
        // A launch needs virtual time to finish, so await gets the clock to move while it waits.
        return vesk::test::await(
            service->start(Json{{"mode", "rule"}}, dir.filePath("running_config.yaml"), false, false), &clock);
    }

    // Declared ahead of the service and the launchers, so it is destroyed after them.
    VirtualClock clock;
    QTemporaryDir dir;
    std::shared_ptr<CoreService> service;
    std::vector<std::shared_ptr<FakeCoreLauncher>> launchers;
    std::vector<qint64> launchTimes;
    bool nextSucceeds = false;
};

} // namespace

TEST_F(ServiceOverFakes, ThreeFastCrashesStayCrashed)
{
    ASSERT_TRUE(startService());
    const qint64 crashAt = clock.monotonicMs();
    launchers.back()->crash();
    // nextSucceeds is still false, so each relaunch fails. The whole series takes 500 + 100 + 1000
    // + 100 + 1500 + 100 = 3300 ms, well inside these 10 seconds.
    clock.advance(10s);
    // Relaunches after 500, 1000 and 1500 ms (each launch takes 100 ms), then nothing more.
    ASSERT_EQ(launchTimes.size(), 4u);
    EXPECT_EQ(launchTimes[1] - crashAt, 500);
    // The recorded times are launch starts, so the gap holds the 100 ms of the failed launch as
    // well as the wait after it.
    EXPECT_EQ(launchTimes[2] - launchTimes[1], 100 + 1000);
    EXPECT_EQ(launchTimes[3] - launchTimes[2], 100 + 1500);
    EXPECT_EQ(service->state(), MihomoState::crashed);
    // Two more minutes show that the passing of time alone does not refill the budget once the
    // service has given up.
    clock.advance(2min);
    EXPECT_EQ(launchTimes.size(), 4u);
}

TEST_F(ServiceOverFakes, BudgetRefillsAfterAHealthyMinute)
{
    nextSucceeds = true;
    ASSERT_TRUE(startService());
    for (int i = 0; i < 5; ++i) {
        // Just over a healthy minute. With a shorter gap the earlier attempt would still count,
        // and recoveryAttempts would read 2 in the second round.
        clock.advance(61s);
        launchers.back()->crash();
        clock.advance(1s);
        EXPECT_EQ(service->state(), MihomoState::running) << i;
        EXPECT_EQ(service->recoveryAttempts(), 1) << i;
    }
    // The first launch plus one relaunch for each of the five crashes.
    EXPECT_EQ(launchers.size(), 6u);
    // Crashes closer together than a minute use the budget up.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        // The loop above left the count at 1, so these two crashes take it to 2 and 3.
        launchers.back()->crash();
        clock.advance(5s);
        EXPECT_EQ(service->state(), MihomoState::running) << attempt;
        EXPECT_EQ(service->recoveryAttempts(), attempt);
    }
    launchers.back()->crash();
    clock.advance(5s);
    EXPECT_EQ(service->state(), MihomoState::crashed);
    // Six launches before plus the two relaunches just made; the last crash found the budget spent
    // and launched nothing.
    EXPECT_EQ(launchers.size(), 8u);
}

TEST_F(ServiceOverFakes, StopDuringALaunchWaitsAndLeavesNothingRunning)
{
    auto starting = service->start(Json::object(), dir.filePath("running_config.yaml"), false, false);
    // Half of the 100 ms a fake launch takes, so the stop arrives while the launch is still going
    // on.
    clock.advance(50ms);
    auto stopping = service->stop();
    EXPECT_FALSE(vesk::test::await(std::move(starting), &clock));
    vesk::test::await(std::move(stopping), &clock);
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_GE(launchers[0]->stops, 1);
    EXPECT_NE(launchers[0]->state(), MihomoState::running);
    EXPECT_TRUE(service->isStreamClosed());
}

TEST_F(ServiceOverFakes, LauncherFailingWithoutReasonIsNamed)
{
    nextSucceeds = false;
    // The fixture's own factory lets the first launch succeed whatever nextSucceeds says, so this
    // test needs a service with a factory that fails from the start.
    service = std::make_shared<CoreService>(
        [](std::shared_ptr<vesk::MihomoController>) {
            auto launcher = std::make_shared<FakeCoreLauncher>();
            launcher->succeed = false;
            return launcher;
        },
        7777);
    EXPECT_FALSE(startService());
    EXPECT_EQ(service->lastError(), QStringLiteral("启动器(FakeCoreLauncher)返回失败但未给出原因"));
}

TEST_F(ServiceOverFakes, UnwritableConfigurationResetsAccessRetriesOnceThenFailsAsException)
{
    vesk::platform::RecordingFileAccessReset reset;
    vesk::platform::FileAccessReset::setInstance(&reset);
    // A folder in the file's place cannot be replaced, whoever runs the test.
    const QString path = dir.filePath("running_config.yaml");
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    QSignalSpy states(service.get(), &CoreService::stateChanged);
    EXPECT_FALSE(vesk::test::await(service->start(Json::object(), path, false, false), &clock));
    vesk::platform::FileAccessReset::setInstance(nullptr);
    // One entry means access was reset a single time for this path, although the retry failed as
    // well.
    EXPECT_EQ(reset.calls, QStringList{path});
    EXPECT_TRUE(service->lastError().value_or("").startsWith(QStringLiteral("内核启动异常: FileSystemException")))
        << service->lastError().value_or("").toStdString();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().at(0).value<MihomoState>(), MihomoState::crashed);
}

TEST(CoreServiceLive, WritesALoopbackControllerAndRecoversWithAFreshPortAndSecret)
{
    VirtualClock clock;
    vesk::test::StubCore stub;
    const QString home = stub.homeDir();
    auto service = std::make_shared<CoreService>(
        [home](std::shared_ptr<vesk::MihomoController> controller) {
            return std::make_shared<vesk::DesktopCoreLauncher>(vesk::test::StubCore::executablePath(), home,
                                                               std::move(controller));
        },
        7777);
    // The profile asks for a controller on all interfaces at port 1; the service must replace that
    // address with its own, which the comparisons below check.
    Json profile = Json{{"mixed-port", stub.mixedPort()}, {"allow-lan", true}, {"external-controller", "0.0.0.0:1"}};
    ASSERT_TRUE(vesk::test::driveLive(service->start(profile, stub.configPath(), false, false), clock))
        << service->lastError().value_or("").toStdString();
    // Reads port and secret from the file the service wrote. It has to be repeated after the
    // recovery, because both have changed by then.
    ASSERT_TRUE(stub.attachToWrittenConfig());
    EXPECT_EQ(stub.controllerPort(), service->controllerPort());
    EXPECT_EQ(stub.secret(), service->secret());
    EXPECT_EQ(stub.secret().size(), 24);
    EXPECT_EQ(stub.get("/version").status, 200);
    const int firstPort = service->controllerPort();
    const QString firstSecret = service->secret();

    ASSERT_TRUE(stub.script(Json{{"crash", Json{{"afterMs", 0}, {"code", 3}}}}));
    // Waiting for the crash first matters: the state is still running just after the script is
    // sent, so the second wait alone could end at once.
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::crashed; });
    vesk::test::driveLiveUntil(clock, [&] { return service->state() == MihomoState::running; });
    EXPECT_NE(service->controllerPort(), firstPort);
    EXPECT_NE(service->secret(), firstSecret);
    ASSERT_TRUE(stub.attachToWrittenConfig());
    EXPECT_EQ(stub.get("/version").status, 200);
    EXPECT_EQ(service->recoveryAttempts(), 1);

    bool stopped = false;
    // The service and the flag are parameters, not captures. Parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement, before the stop has finished.
    auto stopping = [](std::shared_ptr<CoreService> s, bool &end) -> vesk::Task<void> {
        co_await s->stop();
        end = true;
    }(service, stopped);
    vesk::test::driveLiveUntil(clock, [&] { return stopped; });
    // 0 is no HTTP status: nothing answers at the old address any more.
    EXPECT_EQ(stub.get("/version", 300).status, 0);
}
