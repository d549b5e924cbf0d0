/*
 * Checks the network settings page without any QML, by calling its text helpers and its model
 * directly. The first two tests feed texts to the port and URL parsers, which return an empty
 * optional for anything refused. The others use a fixture whose hooks append a word to a shared
 * list, so a test can compare both the stored configuration and the follow-up work a change set
 * off. Reset tests also script the dialog's answer and wait for the model's task before reading
 * the configuration again.
 */
#include "ui/views/settings/network_settings_model.h"

#include "app/ui/views/settings/view_fixture.h"
#include "state/config_providers.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Parsing is strict about the whole text: outer spaces are dropped, but a space inside, a trailing
// letter or an exponent refuses it. Only 1 to 65535 pass, so both ends and their neighbours 0 and
// 65536 are listed.
TEST(NetworkValidators, PortTexts)
{
    // Hexadecimal is accepted with its prefix: 0x1F90 is 4096 + 3840 + 144 = 8080, while a bare 0x
    // has no digits and is refused. The twenty-digit number must come out as refused, not wrapped
    // into some valid port.
    const struct {
        const char *text;
        std::optional<int> port;
    } cases[] = {
        {"8080", 8080}, {"  8080 ", 8080}, {"0x1F90", 8080}, {"65535", 65535},
        {"1", 1},       {"+443", 443},     {"0", {}},        {"65536", {}},
        {"-1", {}},     {"80a", {}},       {"", {}},         {"   ", {}},
        {"8 080", {}},  {"0x", {}},        {"1e3", {}},      {"99999999999999999999", {}},
        {"８０", {}},
    };
    for (const auto &c : cases) {
        // The last case holds full-width digits, so the text has to be decoded as UTF-8; they
        // count as digits in Unicode but are still refused.
        EXPECT_EQ(parsePortText(QString::fromUtf8(c.text)), c.port) << c.text;
    }
}

TEST(NetworkValidators, TestUrlTexts)
{
    const struct {
        const char *text;
        std::optional<QString> url;
    } cases[] = {
        {"https://example.com/generate_204", QStringLiteral("https://example.com/generate_204")},
        {"  http://example.com  ", QStringLiteral("http://example.com")},
        {"HTTPS://Example.com/x", QStringLiteral("HTTPS://Example.com/x")},
        {"http://127.0.0.1:8080/x", QStringLiteral("http://127.0.0.1:8080/x")},
        {"ftp://example.com", {}},
        {"http://", {}},
        {"http:///path", {}},
        {"example.com", {}},
        {"not a url", {}},
        {"http://exa mple.com", {}},
        {"", {}},
        {"javascript:alert(1)", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseTestUrlText(QString::fromUtf8(c.text)), c.url) << c.text;
    }
}

// Builds a fresh model for each test, with hooks that only record that they were called. The port
// check hook is left as it is by default, so only the test that installs the real one depends on
// the ports of the machine.
class NetworkSettings : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        hooks.resetTunAdminDenied = [this] { calls << QStringLiteral("resetTun"); };
        // The save hook is a coroutine because the model expects a task; it finishes without
        // waiting for anything.
        hooks.savePreferences = [this]() -> Task<void> {
            calls << QStringLiteral("save");
            co_return;
        };
        hooks.setupClashConfigDebounce = [this] { calls << QStringLiteral("setup"); };
        model = std::make_unique<NetworkSettingsModel>(&c, hooks);
    }
    // Returns the configuration by value, so a copy kept from before a change stays as it was and
    // can be compared later.
    models::Config config() { return c.read(appConfigProvider); }

    // The hook lambdas hold a pointer to this fixture and write to the list below. The model is
    // declared last and so destroyed first, while the hooks and the list still exist.
    NetworkSettingsModel::Hooks hooks;
    QStringList calls;
    std::unique_ptr<NetworkSettingsModel> model;
};

// A port another program listens on is refused in the dialog with the system's reason, and the setting keeps the
// port in effect: the core could not take the new one, and would stay on the old one without a word.
TEST_F(NetworkSettings, APortAnotherProgramHoldsIsRefusedWithItsReason)
{
    // The real port check replaces the default one, and the model is built again so that it is
    // constructed with this hook.
    hooks.portUnavailable = &NetworkSettingsModel::portUnavailableHere;
    model = std::make_unique<NetworkSettingsModel>(&c, hooks);
    QTcpServer holder;
    // Port 0 asks the system for a free port. This server keeps listening to the end of the test,
    // which is what makes its port taken.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString held = QString::number(holder.serverPort());
    QTcpServer spare;
    // Opened while the first server still listens, so the system has to give a different number;
    // closing it then leaves a port that can be bound.
    ASSERT_TRUE(spare.listen(QHostAddress::LocalHost, 0));
    const QString free = QString::number(spare.serverPort());
    spare.close();

    struct Case {
        const char *name;
        bool allowLan;
    };
    // Both settings of LAN access are tried, since the proxy listens on loopback only or on every
    // address, and the held port has to be refused either way.
    for (const Case item : {Case{"loopback", false}, Case{"every address", true}}) {
        SCOPED_TRACE(item.name);
        updateConfig([&](models::Config &config) { config.patchClashConfig.allowLan = item.allowLan; });
        const QString refusal = model->validatePort(held);
        // The reason after the colon is worded by the system, so only the fixed start is compared.
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("ProxyPort ") + held + QStringLiteral(": ")))
            << refusal.toStdString();
        // Proves that some reason follows. For port 50123 the start is 10 + 5 + 2 = 17 characters,
        // so the message needs at least 18.
        EXPECT_GT(refusal.size(), (QStringLiteral("ProxyPort ") + held + QStringLiteral(": ")).size());
        // The write checks the port again by itself and does not rely on the dialog having called
        // the validator, so the default 7890 stays.
        model->changePort(held);
        EXPECT_EQ(config().patchClashConfig.mixedPort, 7890);
        EXPECT_EQ(model->portSubtitle(), QStringLiteral("Set the Clash listening port · current 7890"));
    }
    // The loop ended with LAN access on; it is switched off before the free port is tried.
    updateConfig([](models::Config &config) { config.patchClashConfig.allowLan = false; });
    // An empty string is the validator's way of saying the port is fine.
    EXPECT_EQ(model->validatePort(free), QString());
    model->changePort(free);
    EXPECT_EQ(config().patchClashConfig.mixedPort, free.toInt());
    // The port in effect is the client's own core's: never refused.
    updateConfig([&](models::Config &config) { config.patchClashConfig.mixedPort = held.toInt(); });
    EXPECT_EQ(model->validatePort(held), QString());
}

TEST_F(NetworkSettings, PortAndTestUrlAreWrittenOnlyWhenValid)
{
    EXPECT_EQ(model->validatePort(QStringLiteral("0")), QStringLiteral("Port must be a number between 1–65535"));
    EXPECT_EQ(model->validatePort(QStringLiteral("7891")), QString());
    // A null value is what a dismissed dialog hands over; like an out-of-range number or a word,
    // it leaves the port alone.
    for (const QVariant &refused : {QVariant(), QVariant(QStringLiteral("0")), QVariant(QStringLiteral("abc"))})
        model->changePort(refused);
    EXPECT_EQ(config().patchClashConfig.mixedPort, 7890);
    model->changePort(QStringLiteral(" 0x1F90 "));
    EXPECT_EQ(config().patchClashConfig.mixedPort, 8080);
    EXPECT_EQ(model->portSubtitle(), QStringLiteral("Set the Clash listening port · current 8080"));
    // The dialog's reset writes the configuration's own default port.
    model->changePort(model->defaultMixedPort());
    EXPECT_EQ(config().patchClashConfig.mixedPort, 7890);

    EXPECT_EQ(model->validateTestUrl(QStringLiteral("ftp://x")), QStringLiteral("Please enter a valid http(s) URL"));
    // The URL follows the same rule as the port: a refused text or a null value leaves the default
    // in place, and an accepted one is stored trimmed.
    model->changeTestUrl(QStringLiteral("ftp://x"));
    model->changeTestUrl(QVariant());
    EXPECT_EQ(config().appSetting.testUrl, models::AppSettingProps::defaultTestUrl());
    model->changeTestUrl(QStringLiteral("  https://probe.example/204 "));
    EXPECT_EQ(config().appSetting.testUrl, QStringLiteral("https://probe.example/204"));
}

// Each case starts from one snapshot, performs one row's action and compares the entire
// configuration, so a stray write to another field fails too. Follow-up calls are expected from
// four rows: TUN switched on, IPv6, a valid MTU and the sniffer.
TEST_F(NetworkSettings, EachRowWritesOnlyItsFieldAndOnlyFourCallFurther)
{
    // Values other than the defaults are planted in neighbouring fields, so an action that rebuilt
    // a whole section instead of changing one field would be noticed.
    updateConfig([](models::Config &c) {
        c.patchClashConfig.mixedPort = 7999;
        c.patchClashConfig.mode = models::Mode::global;
        c.patchClashConfig.tun.device = QStringLiteral("custom");
        c.networkProps.bypassDomain = {QStringLiteral("a.lan")};
    });
    const models::Config before = config();

    // The expect function edits a copy of the snapshot, and an empty one means nothing may change.
    // That covers dismissed dialogs, an unknown process mode, the MTU 1280 that is not offered,
    // and switching TUN off when it is already off.
    const struct {
        const char *row;
        std::function<void(NetworkSettingsModel &)> act;
        std::function<void(models::Config &)> expect;
        QStringList calls;
    } cases[] = {
        {"system proxy",
         [](auto &m) { m.setSystemProxy(false); },
         [](auto &c) { c.networkProps.systemProxy = false; },
         {}},
        {"tun on",
         [](auto &m) { m.setTun(true); },
         [](auto &c) { c.patchClashConfig.tun.enable = true; },
         {"resetTun"}},
        {"tun off", [](auto &m) { m.setTun(false); }, [](auto &) {}, {}},
        {"ipv6", [](auto &m) { m.setIpv6(true); }, [](auto &c) { c.patchClashConfig.ipv6 = true; }, {"save"}},
        {"stack",
         [](auto &m) { m.changeTunStack(QStringLiteral("gvisor")); },
         [](auto &c) { c.patchClashConfig.tun.stack = models::TunStack::gvisor; },
         {}},
        {"stack dismissed", [](auto &m) { m.changeTunStack(QVariant()); }, [](auto &) {}, {}},
        {"mtu", [](auto &m) { m.changeMtu(1400); }, [](auto &c) { c.patchClashConfig.tun.mtu = 1400; }, {"save"}},
        {"mtu dismissed", [](auto &m) { m.changeMtu(QVariant()); }, [](auto &) {}, {}},
        {"mtu not offered", [](auto &m) { m.changeMtu(1280); }, [](auto &) {}, {}},
        {"lan", [](auto &m) { m.setAllowLan(true); }, [](auto &c) { c.patchClashConfig.allowLan = true; }, {}},
        {"sniffer",
         [](auto &m) { m.setSniffer(false); },
         [](auto &c) { c.patchClashConfig.snifferEnable = false; },
         {"setup"}},
        {"process mode",
         [](auto &m) { m.changeFindProcessMode(QStringLiteral("off")); },
         [](auto &c) { c.patchClashConfig.findProcessMode = models::FindProcessMode::off; },
         {}},
        {"process mode unknown",
         [](auto &m) { m.changeFindProcessMode(QStringLiteral("sometimes")); },
         [](auto &) {},
         {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.row);
        // The snapshot is restored before the call list is cleared, so nothing recorded during the
        // restore counts for the row.
        notifier(appConfigProvider).updateConfig([&](const models::Config &) { return before; });
        calls.clear();
        k.act(*model);
        // Lets work started by the action finish before the configuration and the calls are
        // compared.
        settle();
        models::Config expected = before;
        k.expect(expected);
        EXPECT_EQ(config(), expected);
        EXPECT_EQ(calls, k.calls);
    }
}

TEST_F(NetworkSettings, MtuTextsUseFullWidthParenthesesAndAnUnofferedValueOpensOnTheDefault)
{
    EXPECT_EQ(mtuSubtitle(9000), QStringLiteral("9000（default）"));
    EXPECT_EQ(mtuSubtitle(1280), QStringLiteral("1280"));
    EXPECT_EQ(mtuOptionText(9000), QStringLiteral("9000（default, fastest）"));
    EXPECT_EQ(mtuOptionText(1500), QStringLiteral("1500（more stable, slightly slower）"));
    // A stored 1280 is not among the choices, so the dialog would have nothing to select and opens
    // on 9000; 1400 is offered and is kept.
    EXPECT_EQ(mtuDialogValue(1280), 9000);
    EXPECT_EQ(mtuDialogValue(1400), 1400);
}

// The reset covers the TUN section and two VPN switches. The port, system proxy, bypass list and
// access control are changed beforehand to show that they survive it.
TEST_F(NetworkSettings, ThePageResetTurnsTunBackAndLeavesTheOtherRows)
{
    updateConfig([](models::Config &c) {
        c.patchClashConfig.tun = models::Tun{true, QStringLiteral("x"), true, models::TunStack::gvisor, {}, {}, 1400};
        c.patchClashConfig.mixedPort = 7999;
        c.networkProps.systemProxy = false;
        c.networkProps.bypassDomain = {QStringLiteral("a.lan")};
        c.vpnProps.enable = false;
        c.vpnProps.ipv6 = false;
        c.vpnProps.accessControl.enable = true;
    });
    const models::Config before = config();
    // False is a refusal and an empty optional a dismissed dialog; neither may change anything.
    for (std::optional<bool> refusal : {std::optional<bool>(false), std::optional<bool>()}) {
        dialogs->answers = {refusal};
        test::await(model->askAndResetPage(), &clock);
        EXPECT_EQ(config(), before);
    }
    dialogs->answers = {true};
    test::await(model->askAndResetPage(), &clock);
    models::Config expected = before;
    expected.patchClashConfig.tun = models::Tun{};
    expected.vpnProps.enable = true;
    expected.vpnProps.ipv6 = true;
    EXPECT_EQ(config(), expected);
    EXPECT_EQ(dialogs->messages.back().text, QStringLiteral("Make sure to reset"));
    EXPECT_EQ(dialogs->messages.back().title, QStringLiteral("Reset"));
}

// A refusal keeps the user's list, and only a confirmed reset replaces it. The lists are compared
// element by element, so order counts.
TEST_F(NetworkSettings, TheBypassResetRestoresTheDefaultListInOrder)
{
    model->setBypassDomain({QStringLiteral("x"), QStringLiteral("y")});
    dialogs->answers = {false};
    test::await(model->askAndResetBypassDomain(), &clock);
    EXPECT_EQ(model->bypassDomain(), (QStringList{"x", "y"}));
    dialogs->answers = {true};
    test::await(model->askAndResetBypassDomain(), &clock);
    EXPECT_EQ(model->bypassDomain(), models::NetworkProps::defaultBypassDomain());
}

TEST_F(NetworkSettings, ReportsEveryChangeOfWhatItShows)
{
    int changes = 0;
    QObject::connect(model.get(), &NetworkSettingsModel::changed, [&] { ++changes; });
    updateConfig([](models::Config &c) { c.patchClashConfig.tun.mtu = 1500; });
    // One update may raise the signal more than once, so only a minimum is required.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(model->mtuSubtitleText(), QStringLiteral("1500"));
    EXPECT_EQ(model->findProcessModeText(), QStringLiteral("On demand (recommended)"));
    EXPECT_EQ(model->findProcessModeTexts(), (QStringList{"On demand (recommended)", "Always (higher cost)", "Off"}));
}

} // namespace
} // namespace vesk
