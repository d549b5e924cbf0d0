#include "../clash/core_handler_support.h"
#include "../core/mihomo/live_core.h"
#include "app/providers/state/state_fixture.h"
#include "clash/clash_setup_pipeline.h"
#include "clash/external_core_handler.h"
#include "clash/mihomo_core.h"
#include "common/app_localizations.h"
#include "controller.h"
#include "controller_core.h"
#include "core_connection_lifecycle.h"
#include "l10n/locale_name.h"
#include "platform/stray_process_killer_fake.h"
#include "providers/app_state_providers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;

namespace {

constexpr auto kProfile = R"(proxies:
  - {name: node-a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, password: x}
  - {name: node-b, type: ss, server: 203.0.113.2, port: 443, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [node-a, node-b]}
rules:
  - MATCH,Proxy
)";

class NoDialogs final : public DialogInterface {
public:
    QStringList notices;
    Task<std::optional<bool>> showMessage(const QString &, std::optional<QString>, std::optional<QString>,
                                          bool) override
    {
        co_return std::nullopt;
    }
    void showNotifier(const QString &text) override { notices << text; }
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &, QVariantMap, bool) override { co_return std::nullopt; }
};

// The client's controller, lifecycle, pipeline and core facade over the stand-in core, as the product wires
// them, in a temporary home folder.
class EndToEnd : public test::StateFixture {
protected:
    void SetUp() override
    {
        test::StateFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        platform::StrayProcessKiller::setInstance(&killer);
        QDir().mkpath(home.filePath(QStringLiteral("profiles")));
        QFile profile(home.filePath(QStringLiteral("profiles/p1.yaml")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write(kProfile);
        profile.close();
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
        h.clientConnected = [this] { return lifecycle && lifecycle->isStart(); };
        h.disconnectClient = []() -> Task<void> { co_return; };
        h.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
        h.helper = &helper;
        h.steps = std::make_shared<test::RecordingSteps>();
        h.gate = &gate;
        mihomo = std::make_unique<MihomoCore>(std::make_unique<ExternalCoreHandler>(h));
        core = std::make_shared<MihomoControllerCore>(*mihomo);
        lifecycle = std::make_shared<CoreConnectionLifecycle>(core);

        SetupPipelineHooks p;
        p.profilePath = [this](const QString &id) -> std::expected<QString, QString> {
            return home.filePath(QStringLiteral("profiles/") + id + QStringLiteral(".yaml"));
        };
        p.sharedProxyProviderPath = [this](const QString &url) { return home.filePath(url.toUtf8().toHex()); };
        p.sharedRuleProviderPath = [this](const QString &url) { return home.filePath(url.toUtf8().toHex()); };
        p.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
        p.selectedNodeLine = []() -> Task<std::optional<NodeLine>> { co_return std::nullopt; };
        p.inboundCredentials = []() -> Task<account::InboundCredentials> {
            co_return account::InboundCredentials{QStringLiteral("0123456789ab"),
                                                  QStringLiteral("0123456789abcdef0123456789abcdef")};
        };
        p.reportIssue = [](const QString &, const std::optional<QString> &) {};
        globalState().setVpnLifecycle(lifecycle);
        globalState().setSetupPipeline(std::make_shared<ClashSetupPipeline>(p));
        globalState().setDialogs(dialogs);

        ControllerHooks hooks;
        hooks.startTime = [this] { return lifecycle->startTime(); };
        hooks.closeWindow = [this] { ++windowClosed; };
        hooks.saveConfig = [this](models::Config) -> Task<bool> {
            ++saves;
            co_return true;
        };
        controller = std::make_unique<AppController>(c, core, hooks, globalState());
        globalState().setAppController(controller.get());
    }

    void TearDown() override
    {
        run(mihomo->shutdown());
        controller.reset();
        globalState().setVpnLifecycle(nullptr);
        globalState().setSetupPipeline(nullptr);
        globalState().setDialogs(nullptr);
        platform::StrayProcessKiller::setInstance(nullptr);
    }

    void run(Task<void> task)
    {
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
        const qint64 until = clock.monotonicMs() + span.count();
        test::driveLiveUntil(clock, [&] { return clock.monotonicMs() >= until; });
    }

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
    std::shared_ptr<MihomoControllerCore> core;
    std::shared_ptr<CoreConnectionLifecycle> lifecycle;
    std::shared_ptr<NoDialogs> dialogs = std::make_shared<NoDialogs>();
    std::unique_ptr<AppController> controller;
    int windowClosed = 0;
    int saves = 0;
};

} // namespace

TEST_F(EndToEnd, ApplyConnectSwitchNodeChangeModeDisconnectAndExit)
{
    run(controller->applyProfile(true));
    ASSERT_TRUE(mihomo->clashInterface().isRunning()) << dialogs->notices.join('|').toStdString();
    const QList<models::Group> groups = c.read(groupsProvider);
    ASSERT_NE(models::getGroup(groups, QStringLiteral("Proxy")), nullptr);

    run(controller->updateStatus(true));
    EXPECT_TRUE(lifecycle->isStart());
    EXPECT_TRUE(mihomo->clashInterface().isConnected());
    EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
    settle(1100ms);
    EXPECT_TRUE(c.read(runTimeProvider).has_value());

    EXPECT_TRUE(run(controller->changeProxy(QStringLiteral("Proxy"), QStringLiteral("node-b"))));
    EXPECT_EQ(models::getGroup(c.read(groupsProvider), QStringLiteral("Proxy"))->now, QStringLiteral("node-b"));

    controller->changeMode(models::Mode::global);
    settle(1s);

    run(controller->updateStatus(false));
    EXPECT_FALSE(lifecycle->isStart());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());

    test::StubCore view(home.path());
    ASSERT_TRUE(view.attachToWrittenConfig());
    const QStringList requests = received(view);
    const QString all = requests.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("PUT /proxies/Proxy"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("node-b"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("PATCH /configs"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("global"))) << all.toStdString();

    run(controller->handleExit());
    EXPECT_GE(saves, 1);
    EXPECT_EQ(windowClosed, 1);
    EXPECT_FALSE(mihomo->clashInterface().isRunning());
}
