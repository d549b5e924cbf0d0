/*
 * Checks values computed from the configuration and the app state, both what they hold and when
 * their listeners are told. A test edits the state through updateConfig or a notifier, then reads
 * the computed value or compares the number of notifications. count returns a reference that keeps
 * rising while the test runs, so it is taken after the setup edits and before the edits it has to
 * measure. An edit that leaves the computed value equal must not raise it.
 */
#include "state/derived_state.h"
#include "state_fixture.h"

using namespace vesk;
using test::profile;

namespace {

using DerivedState = test::StateFixture;

// Puts one entry into both selectedMap and unfoldSet, so either has size 1 when the profile is
// found and 0 when it is not.
models::Profile withSelection(models::Profile p, const QString &group, const QString &node)
{
    p.selectedMap.insert(group, node);
    p.unfoldSet.insert(group);
    return p;
}

} // namespace

TEST_F(DerivedState, CurrentProfileAndWhatDependsOnIt)
{
    struct Case {
        const char *what;
        std::optional<QString> currentId;
        std::optional<QString> label;
        bool found;
        QString name;
    };
    // The last two rows separate an absent label from an empty one: std::nullopt falls back to the
    // id "1", while QString() is a present value and stays "".
    const Case cases[] = {
        {"no current id", std::nullopt, QStringLiteral("Work"), false, ""},
        {"an id no profile has", QStringLiteral("9"), QStringLiteral("Work"), false, ""},
        {"labelled", QStringLiteral("1"), QStringLiteral("Work"), true, "Work"},
        {"no label gives the id", QStringLiteral("1"), std::nullopt, true, "1"},
        {"an empty label stays empty", QStringLiteral("1"), QString(), true, ""},
    };
    for (const Case &tc : cases) {
        // A container for each row keeps values computed for one row out of the next.
        ProviderContainer container;
        models::Config config;
        config.profiles = {withSelection(profile("1", tc.label), "G", "N")};
        config.currentProfileId = tc.currentId;
        globalState().setConfig(config);

        const auto &current = container.read(currentProfileProvider);
        EXPECT_EQ(current.has_value(), tc.found) << tc.what;
        // With no current profile the dependent providers give empty collections rather than
        // failing.
        EXPECT_EQ(container.read(selectedMapProvider).size(), tc.found ? 1 : 0) << tc.what;
        EXPECT_EQ(container.read(unfoldSetProvider).size(), tc.found ? 1 : 0) << tc.what;
        EXPECT_EQ(container.read(coreStateProvider).currentProfileName, tc.name) << tc.what;
    }
}

TEST_F(DerivedState, EditingAnotherProfileChangesNothingOfTheCurrentOne)
{
    updateConfig([](models::Config &c) {
        c.profiles = {withSelection(profile("1"), "G", "N"), profile("2")};
        c.currentProfileId = QStringLiteral("1");
    });
    int &current = count(currentProfileProvider);
    int &selected = count(selectedMapProvider);
    int &unfolded = count(unfoldSetProvider);

    // The profile list differs after this edit, but the entry with id "1" is equal to what it was,
    // so its listeners stay quiet.
    updateConfig([](models::Config &c) { c.profiles[1].selectedMap.insert("G", "M"); });
    EXPECT_EQ(current, 0);

    // Inserting under the existing key replaces "N" by "M". The selection changes, while unfoldSet
    // still holds just "G", hence 1, 1 and 0 below.
    updateConfig([](models::Config &c) { c.profiles[0].selectedMap.insert("G", "M"); });
    EXPECT_EQ(current, 1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(unfolded, 0);
    EXPECT_EQ(c.read(selectedMapProvider).value("G"), "M");
}

TEST_F(DerivedState, ConfigStateHoldsEveryField)
{
    int &told = count(configStateProvider);
    // Five fields change inside a single updateConfig call, which must arrive as one notification
    // and not five.
    updateConfig([](models::Config &c) {
        c.profiles = {profile("1")};
        c.currentProfileId = QStringLiteral("1");
        c.appSetting.autoRun = true;
        c.windowProps.width = 1024;
        c.appRoutingRules.insert(QStringLiteral("app.exe"), QStringLiteral("DIRECT"));
    });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(c.read(configStateProvider), globalState().config());
}

TEST_F(DerivedState, NeedSetupWatchesTheDnsSettingsOnlyWhileOverridden)
{
    updateConfig([](models::Config &c) {
        c.currentProfileId = QStringLiteral("1");
        c.scriptProps.scripts = {models::Script{QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("main()")}};
        c.scriptProps.currentId = QStringLiteral("s");
    });
    // a is the configured id itself, as this test adds no profile. b is the text of the script
    // that currentId points to, and c stays empty while overrideDns is off.
    EXPECT_EQ(c.read(needSetupProvider).a, "1");
    EXPECT_EQ(c.read(needSetupProvider).b, "main()");
    EXPECT_FALSE(c.read(needSetupProvider).c.has_value());

    int &told = count(needSetupProvider);
    // The DNS settings are not part of the value yet, so editing them is silent.
    updateConfig([](models::Config &c) { c.patchClashConfig.dns.ipv6 = true; });
    EXPECT_EQ(told, 0);

    // Switching the override on fills c with the whole DNS settings, including the ipv6 edit that
    // went unannounced before.
    updateConfig([](models::Config &c) { c.overrideDns = true; });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(c.read(needSetupProvider).c, globalState().config().patchClashConfig.dns);

    updateConfig([](models::Config &c) { c.patchClashConfig.dns.ipv6 = false; });
    EXPECT_EQ(told, 2);
    // The script is still in the list. Clearing the id that selects it is enough to empty b.
    updateConfig([](models::Config &c) { c.scriptProps.currentId = std::nullopt; });
    EXPECT_EQ(told, 3);
    EXPECT_FALSE(c.read(needSetupProvider).b.has_value());
}

TEST_F(DerivedState, UpdateParamsChangeOnlyWithTheSettingsARunningCoreTakes)
{
    int &told = count(updateParamsProvider);
    // None of these three settings is carried by the update parameters, so a listener must not be
    // told of them.
    updateConfig([](models::Config &c) { c.patchClashConfig.keepAliveInterval = 60; });
    updateConfig([](models::Config &c) { c.patchClashConfig.rule = {QStringLiteral("MATCH,DIRECT")}; });
    updateConfig([](models::Config &c) { c.networkProps.systemProxy = false; });
    EXPECT_EQ(told, 0);

    // Two separate updateConfig calls, each altering one carried setting, give two notifications.
    updateConfig([](models::Config &c) { c.patchClashConfig.mode = models::Mode::global; });
    updateConfig([](models::Config &c) { c.patchClashConfig.tun.enable = true; });
    EXPECT_EQ(told, 2);
    const models::UpdateParams &params = c.read(updateParamsProvider);
    EXPECT_EQ(params.mode, models::Mode::global);
    EXPECT_TRUE(params.tun.enable);
    EXPECT_TRUE(params.tun.autoRoute); // the TUN settings as the platform applies them
}

TEST_F(DerivedState, ConnectionStateFollowsWhetherARunTimeIsSet)
{
    notifier(realTunEnableProvider).setValue(true);
    updateConfig([](models::Config &c) {
        c.networkProps.bypassDomain = {QStringLiteral("localhost")};
        c.patchClashConfig.mixedPort = 7891;
    });
    // The TUN flag is already true, yet a is false because no run time is set: a needs both.
    EXPECT_EQ(c.read(autoSetSystemDnsStateProvider), (models::VM2<bool, bool>{false, true}));
    EXPECT_EQ(c.read(proxyStateProvider), (models::ProxyState{false, true, {QStringLiteral("localhost")}, 7891}));

    int &proxy = count(proxyStateProvider);
    int &dns = count(autoSetSystemDnsStateProvider);
    notifier(runTimeProvider).setValue(1000);
    notifier(runTimeProvider).setValue(2000); // the once-a-second refresh
    // Setting 1000 turns "not running" into "running". Going on to 2000 leaves the computed values
    // equal, so each count stays at 1.
    EXPECT_EQ(proxy, 1);
    EXPECT_EQ(dns, 1);
    EXPECT_TRUE(c.read(proxyStateProvider).isStart);
    EXPECT_EQ(c.read(autoSetSystemDnsStateProvider).a, true);

    // The run time is still set here, so this shows the other half of the condition for a.
    notifier(realTunEnableProvider).setValue(false);
    EXPECT_EQ(c.read(autoSetSystemDnsStateProvider).a, false);
}

TEST_F(DerivedState, CheckIpChangesWithEveryCount)
{
    int &told = count(checkIpProvider);
    // The running count is part of the value, so each add gives a new value, 1, 2 and then 3, and
    // none is swallowed as equal.
    for (int i = 1; i <= 3; ++i) {
        notifier(checkIpNumProvider).add();
        EXPECT_EQ(c.read(checkIpProvider), (models::VM2<int, bool>{i, true}));
    }
    EXPECT_EQ(told, 3);
}

TEST_F(DerivedState, LayoutChangesWithWidthAndTextScaleOnly)
{
    // Of the four edits below two count: the new width and the new text scale. The theme mode is
    // not part of the value, and going from 800 x 600 to 800 x 700 keeps the width.
    int &told = count(layoutChangeProvider);
    notifier(viewSizeProvider).setValue({800, 600});
    updateConfig([](models::Config &c) { c.themeProps.textScale.scale = 1.2; });
    updateConfig([](models::Config &c) { c.themeProps.themeMode = models::ThemeMode::dark; });
    notifier(viewSizeProvider).setValue({800, 700});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(c.read(layoutChangeProvider).a, 800);
    EXPECT_EQ(c.read(layoutChangeProvider).b.scale, 1.2);
}
