/*
 * Drives the tray menu through a fake backend and checks when state changes ask for a redraw. A
 * Tray turns a state into an icon, a tooltip and a list of entries; the fake keeps them, and
 * choosing an index there leads back to one of the actions, which logs its name. Comparing that
 * log with the expected names shows which operation ran, and in what order. The last test leaves
 * the menu out and counts the update requests that real configuration changes cause.
 */
#include "app/state/state_fixture.h"

#include "common/app_localizations.h"
#include "desktop/tray.h"
#include "l10n/locale_name.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Keeps the latest values it was given and plays the user's clicks by calling the inherited
// callbacks. Build a Tray on it before pressing or choosing. Indices are passed on unchecked, so
// the bounds handling under test is not the fake's.
class FakeTrayBackend final : public TrayBackend {
public:
    QString icon;
    QString toolTip;
    QList<TrayMenuItem> items;
    int menus = 0;

    void setIcon(const QString &resource) override { icon = resource; }
    void setToolTip(const QString &text) override { toolTip = text; }
    bool isShown() const override { return true; }
    void setMenu(const QList<TrayMenuItem> &list) override
    {
        items = list;
        ++menus;
    }
    void press() { onLeftPressed(); }
    void choose(int index) { onChosen(index); }
    // Returns -1 for an absent key. Choosing -1 runs nothing, so a caller should check the result
    // or expect a non-empty log.
    int indexOf(const QString &key) const
    {
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].key == key) {
                return i;
            }
        }
        return -1;
    }
};

class TrayTest : public ::testing::Test {
protected:
    // The loaded language is shared by the whole process, so it is set before each test of this
    // fixture.
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }

    // The callbacks write to the fixture's log, so they must not outlive it. wakeRendering is left
    // unset here, which means that the tests using these actions as they are also show that a Tray
    // works without it.
    Tray::Actions actions()
    {
        Tray::Actions a;
        a.show = [this] { ran << QStringLiteral("show"); };
        a.toggleStart = [this] { ran << QStringLiteral("start"); };
        a.changeMode = [this](models::Mode mode) { ran << QStringLiteral("mode ") + models::toJsonName(mode); };
        a.toggleTun = [this] { ran << QStringLiteral("tun"); };
        a.toggleSystemProxy = [this] { ran << QStringLiteral("proxy"); };
        a.toggleAutoLaunch = [this] { ran << QStringLiteral("autoLaunch"); };
        a.copyToClipboard = [this](const QString &text) { ran << QStringLiteral("copy ") + text; };
        a.exit = [this] { ran << QStringLiteral("exit"); };
        return a;
    }

    FakeTrayBackend backend;
    QStringList ran;
};

TEST_F(TrayTest, EveryEntryRunsItsOwnControllerOperation)
{
    Tray tray(backend, actions());
    models::TrayState connected;
    // The TUN and system-proxy entries, and the one keyed stop, need a connected state; the table
    // below looks all three up.
    connected.isStart = true;
    connected.port = 7890;
    tray.update(connected);
    EXPECT_EQ(backend.icon, ":/qt/qml/Vesk/assets/images/icon.ico");
    EXPECT_EQ(backend.toolTip, "Talmir");

    // The stop entry logs "start" because connecting and disconnecting share the toggleStart
    // action.
    const struct {
        const char *key;
        QString ran;
    } cases[] = {
        {"show", "show"},
        {"stop", "start"},
        {"rule", "mode rule"},
        {"global", "mode global"},
        {"direct", "mode direct"},
        {"tun", "tun"},
        {"systemProxy", "proxy"},
        {"autoLaunch", "autoLaunch"},
        {"copyEnvVar", "copy export http_proxy=http://127.0.0.1:7890 https_proxy=http://127.0.0.1:7890 "
                       "all_proxy=http://127.0.0.1:7890"},
        {"exit", "exit"},
    };
    for (const auto &c : cases) {
        // Without this check a missing key would end up as choose(-1) and look like an entry that
        // does nothing.
        ran.clear();
        const int index = backend.indexOf(QString::fromLatin1(c.key));
        ASSERT_GE(index, 0) << c.key;
        backend.choose(index);
        EXPECT_EQ(ran, QStringList{c.ran}) << c.key;
    }
    ran.clear();
    backend.press();
    EXPECT_EQ(ran, QStringList{"show"});
}

// A chosen entry wakes the window's drawing once its own operation has run; a separator or a stale index wakes
// nothing.
TEST_F(TrayTest, AChosenEntryWakesTheDrawingAfterItsOperation)
{
    Tray::Actions withWake = actions();
    withWake.wakeRendering = [this] { ran << QStringLiteral("wake"); };
    Tray tray(backend, std::move(withWake));
    tray.update(models::TrayState{});
    backend.choose(backend.indexOf(QStringLiteral("rule")));
    EXPECT_EQ(ran, (QStringList{"mode rule", "wake"}));
    ran.clear();
    // Index 2 is a separator and 100 lies past the end of the menu.
    backend.choose(2);
    backend.choose(100);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(TrayTest, SeparatorsAndIndicesOutsideTheMenuDoNothing)
{
    Tray tray(backend, actions());
    models::TrayState connected;
    connected.isStart = true;
    tray.update(connected);
    // Disconnecting drops the TUN and system-proxy entries: an index of the old, longer menu is past the end.
    tray.update(models::TrayState{});
    ASSERT_EQ(backend.items.size(), 11);
    // Eleven entries make 0 to 10 the valid range. Within it 2, 6 and 9 are separators; -1, 13 and
    // 100 fall outside.
    for (const int index : {2, 6, 9, -1, 13, 100}) {
        backend.choose(index);
    }
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(TrayTest, CopiedCommandFollowsTheLatestPortAndTheGivenForm)
{
    Tray tray(backend, actions(), trayEnvCommandWindows);
    models::TrayState state;
    state.port = 7890;
    tray.update(state);
    // Only the port changes between the updates, so a command built once from the first state
    // would still carry 7890.
    state.port = 17890;
    tray.update(state);
    backend.choose(backend.indexOf(QStringLiteral("copyEnvVar")));
    EXPECT_EQ(ran, QStringList{"copy set $env:all_proxy=http://127.0.0.1:17890"});
}

TEST_F(TrayTest, ALocaleSwitchRebuildsTheMenuInTheNewLanguage)
{
    Tray tray(backend, actions());
    tray.update(models::TrayState{});
    EXPECT_EQ(backend.items.first().label, "Show");
    // The new texts are loaded before the update, since the labels are taken from the loaded
    // language when the menu is rebuilt. The changed locale in the state is what sets the second
    // update apart from the first.
    AppLocalizations::load(*Locale::parse(u"zh_CN"));
    models::TrayState chinese;
    chinese.locale = QStringLiteral("zh_CN");
    tray.update(chinese);
    EXPECT_EQ(backend.items.first().label, "显示");
    EXPECT_EQ(backend.items.last().label, "退出");
    // Puts English back for later tests in the process that do not load a language themselves.
    AppLocalizations::load(*Locale::parse(u"en"));
}

// Needs no backend: the state fixture supplies the container and updateConfig, and the manager
// only calls back.
class TrayManagerTest : public test::StateFixture {};

TEST_F(TrayManagerTest, OnlyAChangedTrayStateAsksForAnUpdate)
{
    int updates = 0;
    TrayManager manager(c, [&] { ++updates; });
    // Nothing at subscription: the controller's start-up draws the first menu.
    EXPECT_EQ(updates, 0);

    // Counts as a change only because the configuration does not start out in global mode.
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = models::Mode::global; });
    EXPECT_EQ(updates, 1);
    updateConfig([](models::Config &config) { config.networkProps.systemProxy = !config.networkProps.systemProxy; });
    EXPECT_EQ(updates, 2);
    // A setting the tray does not show.
    updateConfig([](models::Config &config) { config.appSetting.minimizeOnExit = !config.appSetting.minimizeOnExit; });
    EXPECT_EQ(updates, 2);
    // Writing the same mode again is no change.
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = models::Mode::global; });
    EXPECT_EQ(updates, 2);
}

} // namespace
} // namespace vesk
