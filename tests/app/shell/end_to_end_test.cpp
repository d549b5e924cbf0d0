/*
 * Plays whole user journeys (apply a profile, connect, switch node, crash, import, exit) through
 * the assembled client in one process, against a stub core that runs as a real child process. The
 * fixture builds the parts in dependency order, and TearDown takes them apart from the core
 * outwards. Time is virtual: run() drives one task to its result, and settle() lets timers and
 * detached work go on for a span. Results are read from the state providers, from the records kept
 * by the fakes, and from the requests the stub core received.
 */
#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/services/pipeline_parts.h"
#include "app/core/core_handler_support.h"
#include "app/core/live_core.h"
#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "core/clash_setup_pipeline.h"
#include "core/core_error.h"
#include "core/core_messages.h"
#include "core/external_core_handler.h"
#include "core/mihomo_core.h"
#include "core/system_proxy.h"
#include "desktop/traffic_stats.h"
#include "desktop/vpn_lifecycle_service.h"
#include "l10n/locale_name.h"
#include "platform/stray_process_killer_fake.h"
#include "shell/controller.h"
#include "shell/controller_core.h"
#include "shell/shell_core.h"
#include "state/app_state_providers.h"
#include "state/histories.h"
#include "support/qml_window.h"
#include "ui/account/subscription/account_home_page_model.h"
#include "ui/views/proxies/proxies_controller.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;

namespace {

// Two nodes in one select group are the least that lets a test switch nodes and see the change in
// the group's `now`. The same text serves as the stored profile p1 and as the download in the
// import test.
constexpr auto kProfile = R"(proxies:
  - {name: node-a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, password: x}
  - {name: node-b, type: ss, server: 203.0.113.2, port: 443, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [node-a, node-b]}
rules:
  - MATCH,Proxy
)";

// Answers each dialog at once with "no answer", so a task that asks the user something goes on
// instead of waiting for a window that does not exist.
class NoDialogs final : public DialogInterface {
public:
    // Holds the notifier texts and also what the lifecycle service tells through its notify hook,
    // in order. An empty list therefore means that neither way told the user anything.
    QStringList notices;
    Task<std::optional<bool>> showMessage(const QString &, std::optional<QString>, std::optional<QString>,
                                          bool) override
    {
        co_return std::nullopt;
    }
    void showNotifier(const QString &text) override { notices << text; }
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &, QVariantMap, bool) override { co_return std::nullopt; }
};

// The desktop's proxy settings as the system-proxy manager changes them.
class RecordingProxyPlatform final : public platform::ProxyPlatform {
public:
    // One entry for each call, in order: "stop", or "start" with the port and the number of bypass
    // domains, so port 7890 with three domains gives "start 7890 3". Tests compare positions and
    // the size, so a repeated call shows up too.
    QStringList calls;
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) override
    {
        calls << QStringLiteral("start %1 %2").arg(port).arg(bypassDomain.size());
        co_return true;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        calls << QStringLiteral("stop");
        co_return true;
    }
};

// Keeps the values in a map under key and name, so the system-proxy marker can be checked without
// a Windows registry.
class MemoryRegistry final : public platform::RegistryValues {
public:
    std::map<std::pair<QString, QString>, QString> values;
    bool setString(const QString &key, const QString &name, const QString &value) override
    {
        values[{key, name}] = value;
        return true;
    }
    bool deleteValue(const QString &key, const QString &name) override
    {
        // Deleting a value that is not there succeeds as well; the caller cannot tell the two
        // cases apart.
        values.erase({key, name});
        return true;
    }
    std::optional<QString> readString(const QString &key, const QString &name) override
    {
        const auto found = values.find({key, name});
        // A missing value gives nullopt, not an empty string, so a test can tell a removed marker
        // from an empty one.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
};

// The client's controller, lifecycle service, pipeline, managers and core facade over the stand-in core, wired
// by the shell's own wiring, in a temporary home folder.
class EndToEnd : public test::StateFixture {
protected:
    void SetUp() override
    {
        test::StateFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        // The fake is installed for the whole process before a core handler exists. It is a member
        // of this fixture, so TearDown has to take it out again before the fixture goes.
        platform::StrayProcessKiller::setInstance(&killer);
        QDir().mkpath(home.filePath(QStringLiteral("profiles")));
        QFile profile(home.filePath(QStringLiteral("profiles/p1.yaml")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write(kProfile);
        profile.close();
        // The id has to match the file written above, because the profilePath hook builds the path
        // from it: "p1" gives profiles/p1.yaml. The mixed port is a free one picked for each test,
        // so it does not depend on what else the machine runs.
        updateConfig([](models::Config &config) {
            models::Profile p;
            p.id = QStringLiteral("p1");
            config.profiles = {p};
            config.currentProfileId = QStringLiteral("p1");
            config.patchClashConfig.mixedPort = test::StubCore::freePort();
        });

        CoreHandlerHooks h;
        h.homeDir = [this] { return home.path(); };
        h.corePath = [] { return test::StubCore::executablePath(); };
        // `shell` is created further down and reset in TearDown, while this hook can be called as
        // long as the core handler lives. The null check makes the answer "not connected" before
        // and after the shell's life.
        h.clientConnected = [this] { return shell && shell->lifecycle().isStart(); };
        h.disconnectClient = []() -> Task<void> { co_return; };
        h.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
        h.helper = &helper;
        h.steps = std::make_shared<test::RecordingSteps>();
        // The core handler and the lifecycle service get the same gate object, and so do the
        // import ports in the last test. Separate gates would not let one part see a transition
        // that another has under way.
        h.gate = &gate;
        // The way of a core message starts here: the handler puts it on `bus`, and the shell gets
        // the same bus in its parts. The log and notice checks below depend on both using this one
        // object.
        h.coreMessages = [this](const Json &message) { bus.add(message); };
        mihomo = std::make_unique<MihomoCore>(std::make_unique<ExternalCoreHandler>(h));

        SetupPipelineHooks p;
        p.profilePath = [this](const QString &id) -> std::expected<QString, QString> {
            return home.filePath(QStringLiteral("profiles/") + id + QStringLiteral(".yaml"));
        };
        // The hex form of the URL is a file name without slashes or colons, and two different URLs
        // never share one: "a/b" becomes 612f62.
        p.sharedProxyProviderPath = [this](const QString &url) { return home.filePath(url.toUtf8().toHex()); };
        p.sharedRuleProviderPath = [this](const QString &url) { return home.filePath(url.toUtf8().toHex()); };
        // A fixed answer keeps the configuration independent of the network of the machine that
        // runs the test.
        p.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
        p.selectedNodeLine = []() -> Task<std::optional<NodeLine>> { co_return std::nullopt; };
        account::PipelineParts accountParts;
        accountParts.inboundCredentials = []() -> Task<account::InboundCredentials> {
            co_return account::InboundCredentials{QStringLiteral("0123456789ab"),
                                                  QStringLiteral("0123456789abcdef0123456789abcdef")};
        };
        // This adds the account area's parts to `p`, so it has to come before the pipeline is made
        // from `p` below.
        account::installPipelineParts(p, std::move(accountParts));
        p.reportIssue = [](const QString &, const std::optional<QString> &) {};
        globalState().setDialogs(dialogs);

        VpnLifecycleService::Hooks l;
        l.startListener = [this] { return mihomo->startListener(); };
        l.stopListener = [this] { return mihomo->stopListener(); };
        l.notify = [this](const QString &text) { dialogs->notices << text; };
        l.coreNotReadyText = [] { return QStringLiteral("core not ready"); };
        l.reportIssue = [](const QString &, const std::optional<QString> &) {};
        l.gate = &gate;
        // The recording platform has to be in place before shell->start(), because the system
        // proxy is switched off at start: that call belongs in the record and not in the settings
        // of the machine.
        proxy.setPlatform(&proxyPlatform);

        ShellCore::Parts parts;
        // The shell gets plain pointers to the core, the traffic counter, the proxy manager, the
        // marker and the bus. The fixture goes on owning them, so they have to outlive the shell.
        parts.mihomo = mihomo.get();
        parts.pipeline = std::make_shared<ClashSetupPipeline>(p);
        parts.lifecycle = std::make_shared<VpnLifecycleService>(l);
        parts.traffic = &traffic;
        parts.proxy = &proxy;
        parts.marker = &marker;
        parts.bus = &bus;
        parts.messageSinks.writeLogFileLine = [](const QString &) {};
        parts.messageSinks.reportIssue = [](const QString &, const std::optional<QString> &,
                                            const QMap<QString, QString> &, const std::optional<QString> &) {};
        parts.messageSinks.log = [](const QString &) {};
        shell = std::make_unique<ShellCore>(c, globalState(), std::move(parts));
        core = shell->core();

        ControllerHooks hooks;
        shell->addControllerHooks(hooks);
        // Set after the shell has added its hooks, so that these counting versions are the ones
        // that hold, whatever the shell put there.
        hooks.closeWindow = [this] { ++windowClosed; };
        hooks.saveConfig = [this](models::Config) -> Task<bool> {
            ++saves;
            co_return true;
        };
        controller = std::make_unique<AppController>(c, core, hooks, globalState());
        globalState().setAppController(controller.get());
        // Started last, when the controller exists. The shell gets a function instead of a
        // pointer, so it sees null once TearDown has reset the controller.
        shell->start([this] { return controller.get(); });
    }

    void TearDown() override
    {
        // The core is shut down while the shell and the controller that its hooks and messages
        // reach are still there. The repeating tasks stop next, then the controller goes before
        // the shell whose core it uses. The global pointers are cleared at the end, since they
        // would otherwise point into a fixture that is gone.
        run(mihomo->shutdown());
        shell->lifecycle().stopUpdateTasks();
        controller.reset();
        shell.reset();
        globalState().setAppController(nullptr);
        globalState().setDialogs(nullptr);
        platform::StrayProcessKiller::setInstance(nullptr);
    }

    void run(Task<void> task)
    {
        // Wraps a task without a result into one that returns true, so both forms of run() go
        // through driveLive the same way. The task is handed over as a parameter and not captured,
        // so it lives in the coroutine's own frame until it has ended.
        auto wrap = [](Task<void> t) -> Task<bool> {
            co_await t;
            co_return true;
        };
        test::driveLive(wrap(std::move(task)), clock);
    }
    template <typename T> T run(Task<T> task) { return test::driveLive(std::move(task), clock); }
    // Lets debounced and detached work run for `span` of virtual time.
    void settle(std::chrono::milliseconds span)
    {
        // The end is set on the monotonic clock, so a test may move the wall clock without making
        // this wait longer or shorter: from 3000 ms, a span of 1100 ms ends at 4100 ms.
        const qint64 until = clock.monotonicMs() + span.count();
        test::driveLiveUntil(clock, [&] { return clock.monotonicMs() >= until; });
    }

    // Gives one line for each request: method, path and compact JSON body, parted by spaces, as in
    // PUT /proxies/Proxy {"name":"node-b"}. Without a body the line ends in a space. Tests search
    // this text, so a change of the format breaks their checks.
    QStringList received(const test::StubCore &view)
    {
        QStringList out;
        for (const auto &request : view.receivedRequests()) {
            out << QString::fromStdString(request.value("method", std::string())) + QLatin1Char(' ') +
                       QString::fromStdString(request.value("path", std::string())) + QLatin1Char(' ') +
                       QString::fromStdString(request.contains("body") ? request["body"].dump() : std::string());
        }
        return out;
    }

    test::VirtualClock clock;
    QTemporaryDir home;
    platform::RecordingStrayProcessKiller killer;
    test::StubHelper helper;
    NetworkTransitionGate gate;
    std::unique_ptr<MihomoCore> mihomo;
    MihomoMessage bus;
    // The counter gets no preferences store, so no totals from an earlier run can come in: the
    // lifetime count starts out equal to today's.
    TrafficStats traffic{[]() -> PreferencesStore * { return nullptr; }};
    RecordingProxyPlatform proxyPlatform;
    Proxy proxy;
    MemoryRegistry marker;
    // Declared after the objects it holds pointers to, so it would be destroyed before them even
    // without the reset in TearDown.
    std::unique_ptr<ShellCore> shell;
    std::shared_ptr<ControllerCore> core;
    std::shared_ptr<NoDialogs> dialogs = std::make_shared<NoDialogs>();
    std::unique_ptr<AppController> controller;
    // A count and not a flag, so that closing the window twice on exit would be noticed.
    int windowClosed = 0;
    int saves = 0;
};

} // namespace

TEST_F(EndToEnd, ApplyConnectSwitchNodeChangeModeDisconnectAndExit)
{
    // Applying the profile already starts the core and fills the groups; the connection is a step
    // of its own, made by updateStatus(true).
    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    const QList<models::Group> groups = c.read(groupsProvider);
    ASSERT_NE(models::getGroup(groups, QStringLiteral("Proxy")), nullptr);

    run(controller->updateStatus(true));
    EXPECT_TRUE(shell->lifecycle().isStart());
    EXPECT_TRUE(mihomo->clashInterface().isConnected());
    EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
    // Just over a second, so that the one-second update task has run once and set the run time.
    settle(1100ms);
    EXPECT_TRUE(c.read(runTimeProvider).has_value());

    EXPECT_TRUE(run(controller->changeProxy(QStringLiteral("Proxy"), QStringLiteral("node-b"))));
    EXPECT_EQ(models::getGroup(c.read(groupsProvider), QStringLiteral("Proxy"))->now, QStringLiteral("node-b"));

    // This call gives back no task to wait for, so the time let pass below is what gets its PATCH
    // request out to the core.
    controller->changeMode(models::Mode::global);
    settle(1s);

    run(controller->updateStatus(false));
    EXPECT_FALSE(shell->lifecycle().isStart());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());

    // A second handle on the stub core, used to read its request record. It is read before
    // handleExit(), after which no core runs.
    test::StubCore view(home.path());
    ASSERT_TRUE(view.attachToWrittenConfig());
    const QStringList requests = received(view);
    const QString all = requests.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("PUT /proxies/Proxy"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("node-b"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("PATCH /configs"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("global"))) << all.toStdString();

    run(controller->handleExit());
    // Earlier steps may have saved the configuration too, hence at least one save, while the
    // window has to be closed exactly once.
    EXPECT_GE(saves, 1);
    EXPECT_EQ(windowClosed, 1);
    EXPECT_FALSE(mihomo->clashInterface().isRunning());
}

// One connection runs through the whole test and the record of system proxy calls grows with it:
// one call after the start, two once connected, three after the disconnect. The steps therefore
// cannot be reordered without changing the expected sizes.
TEST_F(EndToEnd, ProxiesPageSwitchSystemProxyAndTrafficThroughTheShellWiring)
{
    // At start the manager switches the system proxy off before anything connects.
    settle(100ms);
    EXPECT_EQ(proxyPlatform.calls, QStringList{QStringLiteral("stop")});

    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    run(controller->updateStatus(true));
    ASSERT_TRUE(shell->lifecycle().isStart());
    EXPECT_TRUE(mihomo->clashInterface().isConnected());

    test::StubCore view(home.path());
    ASSERT_TRUE(view.attachToWrittenConfig());
    ASSERT_TRUE(view.script(
        {{"connections", {{{"id", "c1"}, {"upload", 1500}, {"download", 4000}, {"chains", {"node-a", "Proxy"}}}}}}));
    // The first pass of the one-second task sets the run time, which points the system proxy at the mixed port.
    settle(2100ms);
    const int port = c.read(patchClashConfigProvider).mixedPort;
    ASSERT_EQ(proxyPlatform.calls.size(), 2) << proxyPlatform.calls.join('|').toStdString();
    EXPECT_EQ(proxyPlatform.calls[1],
              QStringLiteral("start %1 %2").arg(port).arg(c.read(networkSettingProvider).bypassDomain.size()));
    // The marker names the address the client itself has set, and it has to go again when the
    // proxy is switched off, which is checked after the disconnect.
    EXPECT_EQ(marker.readString(WindowsSysProxyMarker::key(), WindowsSysProxyMarker::valueName()),
              WindowsSysProxyMarker::address(port));
    // The stub reports the same connection with the same totals each time it is asked. Exactly
    // 1500 after more than two seconds shows that a total read again is not added again; otherwise
    // 3000 would stand here.
    EXPECT_EQ(traffic.todayUp(), 1500);
    EXPECT_EQ(traffic.todayDown(), 4000);
    EXPECT_EQ(traffic.lifetimeUp(), 1500);

    // A core error line travels the message bus to the in-app log and a notice; a connection-log error stays a log.
    mihomo->startLog();
    // Gives the log stream time to open before the stub is told to send its lines.
    settle(300ms);
    ASSERT_TRUE(view.script(
        {{"logs",
          {{{"level", "error"}, {"payload", "rule provider broke"}},
           {{"level", "error"}, {"payload", "[TCP] 127.0.0.1:5 --> x:443 error: dial node-a: i/o timeout"}}}}}));
    settle(500ms);
    EXPECT_TRUE(dialogs->notices.contains(QStringLiteral("rule provider broke")))
        << dialogs->notices.join('|').toStdString();
    // Both scripted lines have the level "error", so the level alone does not decide about a
    // notice: what the line says does.
    EXPECT_FALSE(dialogs->notices.join('|').contains(QStringLiteral("i/o timeout")));
    QStringList logged;
    const auto &logs = c.read(logsProvider);
    for (qsizetype i = 0; i < logs.size(); ++i) {
        logged << logs[i].payload;
    }
    EXPECT_TRUE(logged.contains(QStringLiteral("rule provider broke"))) << logged.join('|').toStdString();

    // A node chosen on the proxies page reaches the core through the application controller.
    ProxiesController &page = proxiesController();
    page.updateCurrentSelectedMap(QStringLiteral("Proxy"), QStringLiteral("node-b"));
    page.changeProxyDebounce(QStringLiteral("Proxy"), QStringLiteral("node-b"));
    // The change counts as in flight from the call on, before any virtual time has passed and so
    // before the debounced request can have gone out.
    EXPECT_TRUE(controller->isProxyChangeInFlight(QStringLiteral("Proxy")));
    settle(1500ms);
    EXPECT_FALSE(controller->isProxyChangeInFlight(QStringLiteral("Proxy")));
    EXPECT_EQ(models::getGroup(c.read(groupsProvider), QStringLiteral("Proxy"))->now, QStringLiteral("node-b"));
    const QString *recorded = mihomo->clashInterface().selectionRecord().find(QStringLiteral("Proxy"));
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(*recorded, QStringLiteral("node-b"));
    const QString all = received(view).join(QLatin1Char('\n'));
    // Checks the whole line with its body, so a request for the right group with the wrong node
    // would fail.
    EXPECT_TRUE(all.contains(QStringLiteral("PUT /proxies/Proxy {\"name\":\"node-b\"}"))) << all.toStdString();

    run(controller->updateStatus(false));
    settle(100ms);
    EXPECT_FALSE(shell->lifecycle().isStart());
    EXPECT_EQ(proxyPlatform.calls.size(), 3) << proxyPlatform.calls.join('|').toStdString();
    EXPECT_EQ(proxyPlatform.calls.last(), QStringLiteral("stop"));
    EXPECT_FALSE(marker.readString(WindowsSysProxyMarker::key(), WindowsSysProxyMarker::valueName()).has_value());
    // No traffic is counted while disconnected.
    ASSERT_TRUE(view.script({{"connections", {{{"id", "c2"}, {"upload", 700}, {"download", 700}}}}}));
    settle(2000ms);
    EXPECT_EQ(traffic.todayUp(), 1500);
}

// An NTP-sized correction of the wall clock while connected changes nothing of the connection: its run time is a span
// on the monotonic clock, and a connect after the step connects and stays connected.
TEST_F(EndToEnd, AWallClockSetBackOrForwardLeavesTheConnectionAndTheNextConnectAlone)
{
    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    run(controller->updateStatus(true));
    settle(1100ms);
    ASSERT_TRUE(c.read(runTimeProvider).has_value());

    struct Step {
        const char *name;
        qint64 bySeconds;
    };
    // The second step starts from the clock the first one left: ten minutes back, then a day
    // forward, ends 23 hours and 50 minutes ahead of where it began.
    for (const Step step : {Step{"ten minutes back", -600}, Step{"a day forward", 86'400}}) {
        SCOPED_TRACE(step.name);
        const qint64 before = *c.read(runTimeProvider);
        clock.setWallClock(clock.now().addSecs(step.bySeconds));
        settle(5s);
        EXPECT_TRUE(shell->lifecycle().isStart());
        EXPECT_TRUE(mihomo->clashInterface().isConnected());
        ASSERT_TRUE(c.read(runTimeProvider).has_value());
        // Five seconds have passed, and the second of leeway on each side allows for a run time
        // that is refreshed once a second. From 1000, the value has to lie between 5000 and 7000;
        // a span taken from the wall clock would come out near -594000 after the first step.
        EXPECT_GE(*c.read(runTimeProvider), before + 4000);
        EXPECT_LE(*c.read(runTimeProvider), before + 6000);
    }

    run(controller->updateStatus(false));
    ASSERT_FALSE(c.read(runTimeProvider).has_value());
    clock.setWallClock(clock.now().addSecs(-600));
    run(controller->updateStatus(true));
    settle(5s);
    EXPECT_TRUE(shell->lifecycle().isStart());
    ASSERT_TRUE(c.read(runTimeProvider).has_value());
    // The new connection counts from zero: about 5000, and not the 11000 or so that carrying on
    // the first one would give.
    EXPECT_GE(*c.read(runTimeProvider), 4000);
    EXPECT_LE(*c.read(runTimeProvider), 6000);
    EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
}

// A core that crashes under a connection is relaunched by its own recovery: meanwhile no core runs, and the client's
// state says so (the home and the connect button read it), until the core is back.
TEST_F(EndToEnd, ACrashedCoreUnderAConnectionIsShownAsAwayUntilItIsBack)
{
    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    run(controller->updateStatus(true));
    settle(1100ms);
    ASSERT_TRUE(c.read(runTimeProvider).has_value());
    ASSERT_FALSE(c.read(coreRecoveringProvider));

    QList<bool> seen;
    // Listening starts before the crash, so the change to "away" cannot be missed. `watch` is
    // declared after `seen` and so is destroyed first, before the list its callback writes to.
    const ProviderSubscription watch = c.listen(coreRecoveringProvider, [&seen](const bool &away) { seen << away; });
    test::StubCore view(home.path());
    ASSERT_TRUE(view.attachToWrittenConfig());
    ASSERT_TRUE(view.script({{"crash", {{"afterMs", 0}, {"code", 3}}}}));
    // Waits for the two changes and not for a fixed span, because ending and launching a process
    // takes real time that the virtual clock does not measure.
    test::driveLiveUntil(clock, [&] { return seen.size() >= 2; });
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_TRUE(mihomo->clashInterface().isRunning());
    EXPECT_TRUE(c.read(runTimeProvider).has_value()) << "the connection itself goes on";
}

// A settings change that restarts the core while connected, with the mixed port meanwhile held by another program: the
// restart fails, which is told with the core's own reason, and the client shows the state that holds: disconnected,
// with no core. Before, the home kept "connected" and its timer over no core at all.
TEST_F(EndToEnd, ASettingsRestartThatFailsIsToldAndLeavesTheClientDisconnected)
{
    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    run(controller->updateStatus(true));
    settle(1100ms);
    ASSERT_TRUE(c.read(runTimeProvider).has_value());

    QTcpServer holder;
    // Port 0 lets the system choose a free port, which `holder` then keeps. Moving the mixed port
    // onto it makes sure that the restarted core finds its port taken.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    updateConfig([&](models::Config &config) { config.patchClashConfig.mixedPort = holder.serverPort(); });
    controller->setupClashConfigDebounce();
    test::driveLiveUntil(clock, [&] { return !dialogs->notices.isEmpty(); });
    // The first notice has already come. The extra time lets a second notice or a late relaunch
    // show itself, which the checks for one notice and no running core would then catch.
    settle(2s);

    EXPECT_FALSE(mihomo->clashInterface().isRunning());
    EXPECT_FALSE(shell->lifecycle().isStart());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());
    EXPECT_FALSE(c.read(coreRecoveringProvider));
    ASSERT_EQ(dialogs->notices.size(), 1) << dialogs->notices.join('|').toStdString();
    const QString notice = dialogs->notices.first();
    // The notice is the automatic disconnect text, a colon and then the reason. The port number
    // checked below ties that reason to this very restart, which a general failure text would not
    // do.
    EXPECT_TRUE(notice.startsWith(autoDisconnectNotice(QString()) + QStringLiteral(": "))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("server error"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::number(holder.serverPort()))) << notice.toStdString();
}

// The assembled client offers install-config links only for the hosts of the remote configuration it has loaded.
TEST_F(EndToEnd, InstallConfigLinksAreTrustedForTheLoadedPanelsOnly)
{
    const QString link = QStringLiteral("https://a.panel.example/s?token=1");
    EXPECT_FALSE(controller->isTrustedPushUrl(link)) << "no remote configuration yet";
    auto accessor = std::make_shared<account::BoardConfigAccessor>(QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"),
                                                                   account::ConfigurationParser{}, nullptr);
    account::BoardConfig::install(accessor);
    // Trust comes with loading: the same link that was refused above is accepted once the panel
    // list names its host.
    run(accessor->loadParsedConfig(Json::parse(R"({"panelType":"vuzuzi","panels":{"vuzuzi":[
                                                   {"url":"https://a.panel.example","description":""}]}})"),
                                   QStringLiteral("test")));
    EXPECT_TRUE(controller->isTrustedPushUrl(link));
    // The scheme has to match as well as the host, so plain http to a listed panel is refused.
    EXPECT_FALSE(controller->isTrustedPushUrl(QStringLiteral("http://a.panel.example/s?token=1")));
    EXPECT_FALSE(controller->isTrustedPushUrl(QStringLiteral("https://b.panel.example/s?token=1")));
    // The accessor is installed for the whole process, so it is taken out again to keep its panels
    // from later tests.
    account::BoardConfig::install(nullptr);
}

// The shell hands the controller the account area's error bar, drawn over every page, for trouble with the core
// during an apply; the toasts stay for the connect path.
TEST_F(EndToEnd, ApplyTroubleGoesToTheAccountErrorBar)
{
    QQmlEngine engine;
    const std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {1000, 700});
    ASSERT_NE(window, nullptr);
    // The service is given a plain pointer to the window, so it has to be cleared before `window`
    // is destroyed at the end of the test.
    DialogService::instance().setRootWindow(window.get());
    account::AccountSnackBar &bar = account::AccountSnackBar::instance();
    bar.hide();
    // Fresh hooks, filled by the shell alone, show that showBoardError comes from the shell and
    // not from the fixture.
    ControllerHooks hooks;
    shell->addControllerHooks(hooks);
    ASSERT_TRUE(hooks.showBoardError);
    hooks.showBoardError(QStringLiteral("restart please"));
    EXPECT_EQ(bar.text(), QStringLiteral("❌ restart please"));
    EXPECT_EQ(bar.kind(), QStringLiteral("error"));
    EXPECT_TRUE(dialogs->notices.isEmpty());
    bar.hide();
    DialogService::instance().setRootWindow(nullptr);
}

namespace {

// An import whose new profile the core cannot take because another program holds the mixed port: the user is told
// the core's own reason, not a failed download; and once the port is free and a connection starts, the failure bar
// goes, since the state it described no longer holds.
TEST_F(EndToEnd, AnImportTheCoreCannotTakeTellsTheCoresReasonAndAConnectionEndsTheBar)
{
    // Starts from the client's own ports and replaces those that would download something or look
    // outside the temporary home folder.
    account::ProfileImportPorts ports = clientProfileImportPorts([this] { return controller.get(); });
    ports.pool = {};
    ports.preferEncrypt = [] { return false; };
    ports.apiProxyUrl = [] { return QString(); };
    ports.profileFile = [this](const models::Profile &profile) {
        return home.filePath(QStringLiteral("profiles/") + profile.id + QStringLiteral(".yaml"));
    };
    // The path is taken by value, so the coroutine keeps its own copy for as long as it runs. A
    // file that cannot be read throws, and the exception reaches whoever awaits the task.
    ports.readProfileText = [](QString path) -> Task<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("FileSystemException: unreadable");
        }
        co_return QString::fromUtf8(file.readAll());
    };
    // Stands in for the download: it writes the fixed profile under the new profile's id. The file
    // name has to follow the same pattern as profileFile and the pipeline's profilePath, or the
    // import would look for the profile elsewhere.
    ports.downloadSubscription = [this](QString url, bool, std::optional<qint64>,
                                        std::optional<QString>) -> Task<models::Profile> {
        models::Profile made = models::Profile::normal(url, clock.now().toMSecsSinceEpoch());
        QFile file(home.filePath(QStringLiteral("profiles/") + made.id + QStringLiteral(".yaml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(kProfile) < 0) {
            throw std::runtime_error("FileSystemException: not written");
        }
        made.label = QStringLiteral("Sub");
        co_return made;
    };
    ports.inheritFavorites = [](std::optional<QString>, QString) -> Task<void> { co_return; };
    ports.reportIssue = [](const QString &, const QString &) {};
    ports.gate = &gate;
    account::setProfileImportPorts(ports);

    // Another program holds the mixed port.
    QTcpServer holder;
    const int port = c.read(patchClashConfigProvider).mixedPort;
    // Here the configured port stays and the other program moves onto it, the reverse of the
    // settings test above, so the import meets the conflict without any change of settings.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(port))) << holder.errorString().toStdString();

    const QString url = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=abc");
    EXPECT_FALSE(run(c.read(account::profileImportProvider.notifier()).importSubscription(url)));
    const account::ImportState &import = c.read(account::profileImportProvider);
    ASSERT_EQ(import.status, account::ImportStatus::failed);
    // A missing result or message turns into an empty text, so the checks below fail with a
    // readable report instead of an exception.
    const QString told = import.lastResult.value_or(account::ImportResult{}).message.value_or(QString());
    EXPECT_TRUE(told.contains(QStringLiteral("address already in use"))) << told.toStdString();
    // This is the general text for a failed download, which asks the user to check the
    // subscription link. It would mislead here, since the download itself worked.
    EXPECT_NE(told, QStringLiteral("配置文件下载失败，请检查订阅链接是否正确"));
    EXPECT_FALSE(told.contains(QStringLiteral("os_error"))) << told.toStdString();
    // The page model is made after the failure and kept until the end, so it has to pick up the
    // stored failure first and then follow its removal.
    account::AccountHomePageModel page(&c, {});
    EXPECT_EQ(page.importFailure(), told) << "the home says why, while nothing runs";

    // The port is free again; the profile the import brought is current and connects.
    holder.close();
    // No second import is made: the failed one has kept its profile as the current one, so
    // connecting is enough.
    run(controller->updateStatus(true));
    settle(1100ms);
    ASSERT_TRUE(c.read(runTimeProvider).has_value()) << dialogs->notices.join('|').toStdString();
    EXPECT_TRUE(page.importFailure().isEmpty());
    run(controller->updateStatus(false));
    EXPECT_TRUE(page.importFailure().isEmpty()) << "a disconnect does not bring the stale failure back";
    // The ports hold functions that capture this fixture, so they are replaced by empty ones
    // before it goes.
    account::setProfileImportPorts({});
}

} // namespace
