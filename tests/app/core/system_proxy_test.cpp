/*
 * Checks how ProxyManager turns connection and settings changes into start and stop calls on the
 * platform, and into a marker kept in the registry. Both ends are fakes: a test changes config or
 * run time through the fixture, moves the virtual clock, then compares the platform's event list
 * and the marker. Time stands still between advances, so changes made back to back reach the
 * manager while an earlier call is still open. The start-up update also calls stop, which several
 * tests clear away or count in.
 */
#include "core/proxy_manager.h"

#include "state/derived_state.h"

#include "app/state/state_fixture.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// Records every call; each takes 100 ms of virtual time, so a test can make changes while one runs.
class FakeProxyPlatform final : public platform::ProxyPlatform {
public:
    // A call adds its name on entry and "end" after its sleep, so two overlapping calls would show
    // as two names with no "end" between them.
    QStringList events;
    std::optional<bool> startAnswer = true;
    bool failStop = false;

    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) override
    {
        events << QStringLiteral("start %1 %2").arg(port).arg(bypassDomain.join(u','));
        co_await sleepFor(100ms);
        events << QStringLiteral("end");
        co_return startAnswer;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        events << QStringLiteral("stop");
        co_await sleepFor(100ms);
        events << QStringLiteral("end");
        // Thrown after "end" is recorded, so the event list looks the same as for a stop that
        // worked and the failure shows up solely as an exception.
        if (failStop)
            throw std::runtime_error("native side missing");
        co_return true;
    }
};

class MemoryRegistry final : public platform::RegistryValues {
public:
    std::map<std::pair<QString, QString>, QString> values;
    // Counts calls, including those that find nothing to erase, so a delete can be seen even when
    // there was no marker.
    int deletes = 0;
    bool setString(const QString &key, const QString &name, const QString &value) override
    {
        values[{key, name}] = value;
        return true;
    }
    bool deleteValue(const QString &key, const QString &name) override
    {
        ++deletes;
        values.erase({key, name});
        return true;
    }
    std::optional<QString> readString(const QString &key, const QString &name) override
    {
        const auto found = values.find({key, name});
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
};

class SystemProxy : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        proxy.setPlatform(&platform);
    }
    std::optional<QString> marker()
    {
        return registry.readString(WindowsSysProxyMarker::key(), WindowsSysProxyMarker::valueName());
    }
    // Settings are made before the manager starts, so that only the connection changes what it sees.
    void configure(bool systemProxy, int port = 7890)
    {
        updateConfig([&](models::Config &config) {
            config.networkProps.systemProxy = systemProxy;
            config.networkProps.bypassDomain = {QStringLiteral("localhost"), QStringLiteral("*.lan")};
            config.patchClashConfig.mixedPort = port;
        });
    }
    void setRunning(bool running)
    {
        notifier(runTimeProvider).setValue(running ? std::optional<qint64>(1) : std::nullopt);
    }

    // Members are destroyed in reverse order: proxy goes first, while the platform it was given a
    // pointer to and the clock still exist.
    test::VirtualClock clock;
    FakeProxyPlatform platform;
    MemoryRegistry registry;
    Proxy proxy;
};

TEST_F(SystemProxy, StartUpWhileDisconnectedSwitchesOffAndDeletesTheMarker)
{
    // Without a planted value the final marker check would pass even if nothing was deleted.
    registry.values[{WindowsSysProxyMarker::key(), WindowsSysProxyMarker::valueName()}] = QStringLiteral("stale");
    ProxyManager manager(c, proxy, registry);
    manager.start();
    clock.advance(1s);
    EXPECT_EQ(platform.events, (QStringList{QStringLiteral("stop"), QStringLiteral("end")}));
    EXPECT_FALSE(marker());
}

TEST_F(SystemProxy, ConnectedSetsTheProxyAndTheMarker)
{
    configure(true);
    ProxyManager manager(c, proxy, registry);
    manager.start();
    clock.advance(1s);
    platform.events.clear();
    setRunning(true);
    clock.advance(1s);
    EXPECT_EQ(platform.events, (QStringList{QStringLiteral("start 7890 localhost,*.lan"), QStringLiteral("end")}));
    EXPECT_EQ(marker(), QStringLiteral("127.0.0.1:7890"));
    // marker() reads through this same key function, so it would not notice a changed key; the
    // literal here does.
    EXPECT_EQ(WindowsSysProxyMarker::key(), QStringLiteral("Software\\VeskSysProxy"));
}

TEST_F(SystemProxy, ConnectedWithTheSettingOffOnlyStops)
{
    configure(false);
    ProxyManager manager(c, proxy, registry);
    manager.start();
    setRunning(true);
    clock.advance(1s);
    EXPECT_FALSE(platform.events.join(u' ').contains(QStringLiteral("start")));
    // One stop comes from start-up and one from connecting with the setting off.
    EXPECT_EQ(platform.events.count(QStringLiteral("stop")), 2);
}

TEST_F(SystemProxy, AStartAnsweredFalseOrNotAtAllWritesNoMarker)
{
    // Both rounds share the fixture, so events and deletes pile up; hence the checks look at the
    // last pair of events and at a difference in deletes.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        platform.startAnswer = answer;
        configure(true);
        ProxyManager manager(c, proxy, registry);
        manager.start();
        setRunning(true);
        clock.advance(1s);
        EXPECT_FALSE(marker());
        const int deletes = registry.deletes;
        setRunning(false);
        clock.advance(1s);
        EXPECT_EQ(platform.events.last(2).first(), QStringLiteral("stop"));
        EXPECT_EQ(registry.deletes, deletes + 1);
    }
}

TEST_F(SystemProxy, ThreeQuickChangesGiveThreeCallsInOrder)
{
    configure(true, 7890);
    ProxyManager manager(c, proxy, registry);
    manager.start();
    clock.advance(1s);
    platform.events.clear();
    setRunning(true);
    updateConfig([](models::Config &config) { config.patchClashConfig.mixedPort = 7891; });
    setRunning(false);
    // No time has passed, so the first call is still asleep and the other two wait; together they
    // need 300 ms of the second that follows.
    EXPECT_TRUE(manager.isBusy());
    clock.advance(1s);
    EXPECT_EQ(platform.events, (QStringList{QStringLiteral("start 7890 localhost,*.lan"), QStringLiteral("end"),
                                            QStringLiteral("start 7891 localhost,*.lan"), QStringLiteral("end"),
                                            QStringLiteral("stop"), QStringLiteral("end")}));
    EXPECT_FALSE(marker());
    EXPECT_FALSE(manager.isBusy());
}

TEST_F(SystemProxy, AFailingUpdateIsLoggedAndTheNextStillRuns)
{
    test::clearCapturedQtMessages();
    platform.failStop = true;
    configure(true);
    ProxyManager manager(c, proxy, registry);
    manager.start();
    // Made while the failing start-up stop still sleeps, so the start has to wait behind a call
    // that will throw.
    setRunning(true);
    clock.advance(1s);
    EXPECT_TRUE(test::capturedQtMessages().join(u'\n').contains(
        QStringLiteral("[ProxyManager] _updateProxy error: native side missing")));
    EXPECT_EQ(platform.events.last(2).first(), QStringLiteral("start 7890 localhost,*.lan"));
    EXPECT_EQ(marker(), QStringLiteral("127.0.0.1:7890"));
}

TEST_F(SystemProxy, AnEqualStateCallsNothing)
{
    ProxyManager manager(c, proxy, registry);
    manager.start();
    clock.advance(1s);
    platform.events.clear();
    updateConfig([](models::Config &config) { config.appSetting.openLogs = true; });
    const models::ProxyState same = c.read(proxyStateProvider);
    // Passes equal old and new states straight in, so the manager's own comparison is exercised
    // whether or not the config change above notified it.
    manager.onStateChanged(&same, same);
    clock.advance(1s);
    EXPECT_TRUE(platform.events.isEmpty());
}

} // namespace
} // namespace vesk
