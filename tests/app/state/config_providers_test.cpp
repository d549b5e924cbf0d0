/*
 * Exercises the providers that expose the stored config and its single fields. Writes go through a
 * field's notifier into the root config record, and the tests then check three things: the global
 * state's mirror, the number of times watchers were told, and, for routing rules, the rebuilds
 * asked of the app controller. A write that leaves the record equal must cause none of these
 * effects. Counters start when count() is called, so each is set up before the writes it measures.
 */
#include "app/state/state_fixture.h"
#include "state/config_providers.h"
#include "state/global_state.h"

#include <gtest/gtest.h>

using namespace vesk;
using models::Config;
using models::Profile;

namespace {

class ConfigProvidersTest : public test::StateFixture {
protected:
    // A test registers a controller that lives on its own stack, so the pointer must not stay in
    // the global state for the next test.
    void TearDown() override { globalState().setAppController(nullptr); }

    // Replaces the whole config in the global state without going through a notifier, so a
    // provider that has already been built does not learn of it from here.
    void setProfiles(QList<Profile> profiles)
    {
        Config config;
        config.profiles = std::move(profiles);
        globalState().setConfig(config);
    }
    QStringList labels() const
    {
        QStringList out;
        for (const Profile &p : globalState().config().profiles) {
            out << p.id + QLatin1Char('=') + p.label.value_or(QStringLiteral("<none>"));
        }
        return out;
    }
};

using test::profile;

// Counts the rebuild requests that rule changes cause; the other call is ignored.
struct RecordingController : AppControllerInterface {
    int rebuilds = 0;
    void setupClashConfigDebounce() override { ++rebuilds; }
    void applyProfileInBackground(bool) override {}
};

} // namespace

TEST_F(ConfigProvidersTest, EqualResultChangesNothingAndADifferentOneIsMirrored)
{
    int &configChanges = count(appConfigProvider);
    const Config *before = &globalState().config();
    notifier(appConfigProvider).updateConfig([](const Config &config) {
        Config next = config;
        // Writes the same value back, so the result is a separate but equal record: equality of
        // content, not of object, has to stop the update.
        next.appSetting.autoRun = config.appSetting.autoRun;
        return next;
    });
    EXPECT_EQ(configChanges, 0);
    EXPECT_EQ(&globalState().config(), before);

    notifier(appSettingProvider).updateState([](models::AppSettingProps s) {
        s.autoRun = true;
        return s;
    });
    EXPECT_EQ(configChanges, 1);
    EXPECT_TRUE(globalState().config().appSetting.autoRun);
    EXPECT_TRUE(c.read(appConfigProvider).appSetting.autoRun);
}

TEST_F(ConfigProvidersTest, FieldWatchersAreToldOnlyOfTheirField)
{
    int &settingChanges = count(appSettingProvider);
    int &windowChanges = count(windowSettingProvider);
    notifier(windowSettingProvider).updateState([](models::WindowProps w) {
        w.width = 800;
        return w;
    });
    EXPECT_EQ(windowChanges, 1);
    EXPECT_EQ(settingChanges, 0);
    EXPECT_EQ(c.read(windowSettingProvider).width, 800);

    // None leaves the record as it is.
    notifier(themeSettingProvider).updateState([](const models::ThemeProps &) {
        return std::optional<models::ThemeProps>();
    });
    notifier(patchClashConfigProvider).updateState([](models::ClashConfig core) {
        core.mode = models::Mode::global;
        return core;
    });
    EXPECT_EQ(globalState().config().patchClashConfig.mode, models::Mode::global);
    EXPECT_EQ(globalState().config().themeProps, Config{}.themeProps);
    EXPECT_EQ(windowChanges, 1);
    EXPECT_EQ(settingChanges, 0);
}

TEST_F(ConfigProvidersTest, FieldProvidersFollowTheRootAfterBeingDropped)
{
    notifier(currentProfileIdProvider).setValue(QStringLiteral("a"));
    // Drops the unwatched field provider, so the next read has to build it again from the root
    // record.
    c.flushDisposals();
    EXPECT_EQ(c.read(currentProfileIdProvider), QStringLiteral("a"));
    notifier(currentProfileIdProvider).setValue(std::nullopt);
    EXPECT_EQ(globalState().config().currentProfileId, std::nullopt);
}

TEST_F(ConfigProvidersTest, SetProfileKeepsOrderAndMakesLabelsUnique)
{
    struct Case {
        const char *name;
        QList<Profile> stored;
        Profile added;
        QStringList expected;
    };
    // A label already used by another profile gets the first free number: with Home and Home(1)
    // taken, the new Home becomes Home(2). The profile's own stored label does not count as a
    // clash. Without a label the id is tried in its place, so x becomes x(1) when another profile
    // is labelled x, while the unclaimed id b leaves the label unset.
    const Case cases[] = {
        {"replace in place, own label kept",
         {profile("a", "Home"), profile("b", "Work")},
         profile("a", "Home"),
         {"a=Home", "b=Work"}},
        {"new profile after Home and Home(1)",
         {profile("a", "Home"), profile("b", "Home(1)")},
         profile("c", "Home"),
         {"a=Home", "b=Home(1)", "c=Home(2)"}},
        {"no label, id taken as another's label", {profile("a", "x")}, profile("x"), {"a=x", "x=x(1)"}},
        {"no label, free id stays without label", {profile("a", "Home")}, profile("b"), {"a=Home", "b=<none>"}},
        {"replacement renamed into a clash",
         {profile("a", "Home"), profile("b", "Work")},
         profile("b", "Home"),
         {"a=Home", "b=Home(1)"}},
    };
    for (const Case &t : cases) {
        setProfiles(t.stored);
        // The provider may still hold the previous case's record; invalidating it makes setProfile
        // start from the profiles just stored.
        c.invalidate(appConfigProvider);
        notifier(profilesProvider).setProfile(t.added);
        EXPECT_EQ(labels(), t.expected) << t.name;
    }
}

TEST_F(ConfigProvidersTest, UpdateAndDeleteOfUnknownIdsChangeNothing)
{
    setProfiles({profile("a", "A"), profile("b", "B"), profile("c", "C")});
    int &changes = count(profilesProvider);
    notifier(profilesProvider).updateProfile("zz", [](const Profile &p) { return profile(p.id, "changed"); });
    notifier(profilesProvider).deleteProfileById("zz");
    EXPECT_EQ(changes, 0);

    notifier(profilesProvider).updateProfile("b", [](const Profile &p) { return profile(p.id, "B2"); });
    notifier(profilesProvider).deleteProfileById("a");
    EXPECT_EQ(labels(), (QStringList{"b=B2", "c=C"}));
    // One notification for the update and one for the delete; the two calls with an unknown id
    // added none.
    EXPECT_EQ(changes, 2);
}

TEST_F(ConfigProvidersTest, RoutingRulesAskForARebuildOnlyOnRealChanges)
{
    RecordingController controller;
    globalState().setAppController(&controller);
    auto &rules = notifier(appRoutingRulesProvider);

    // No value and an empty text both mean removal, and with no rule stored for the name neither
    // is a change.
    rules.setRule("chrome", std::nullopt); // nothing to remove
    rules.setRule("chrome", QString());
    EXPECT_EQ(controller.rebuilds, 0);

    rules.setRule("chrome", QStringLiteral("DIRECT"));
    rules.setRule("chrome", QStringLiteral("DIRECT")); // already so
    EXPECT_EQ(controller.rebuilds, 1);
    rules.setRule("steam", QStringLiteral("PROXY"));
    rules.setRule("chrome", QStringLiteral("REJECT"));
    EXPECT_EQ(globalState().config().appRoutingRules, (models::TextMap{{"chrome", "REJECT"}, {"steam", "PROXY"}}));
    rules.setRule("chrome", QString());
    EXPECT_EQ(globalState().config().appRoutingRules, (models::TextMap{{"steam", "PROXY"}}));
    // Four real changes: chrome to DIRECT, steam to PROXY, chrome to REJECT and the removal of
    // chrome. The repeated DIRECT and the two empty removals do not count.
    EXPECT_EQ(controller.rebuilds, 4);
}
