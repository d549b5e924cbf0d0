/*
 * Tests the state derived for the tray menu and for several smaller parts of the interface: the
 * tools area, the current-page check, the colour scheme, the start button and the profile override
 * editor. The tests write configuration and source providers through the shared fixture, then read
 * the derived provider. Two of them look past the value: one counts notifications to show which
 * writes leave the tray state alone, and one ends a subscription to show that the editor's state
 * is dropped with it.
 */
#include "groups_support.h"
#include "state/tray_state.h"
#include "state_fixture.h"

#include <QCoreApplication>

using namespace vesk;

namespace {

using TrayState = test::StateFixture;

// Sets just the label and modes and leaves the other fields at their defaults, so items in an
// expected list compare equal to those read back.
models::NavigationItem item(models::PageLabel label, QList<models::NavigationItemMode> modes)
{
    models::NavigationItem i;
    i.label = label;
    i.modes = std::move(modes);
    return i;
}

// The handler captures nothing, so its count lives at namespace scope. It outlasts a single test,
// which is why the test using it sets it back to zero first.
int handlerCalls = 0;
// Returns true for the logs page in desktop mode alone, so the answer shows which page and view
// mode the provider passed in.
bool countingHandler(models::PageLabel current, models::ViewMode mode)
{
    ++handlerCalls;
    return current == models::PageLabel::logs && mode == models::ViewMode::desktop;
}

} // namespace

TEST_F(TrayState, BrightnessComesFromTheThemeModeUnlessItFollowsTheSystem)
{
    using B = std::optional<models::Brightness>;
    struct Case {
        models::ThemeMode mode;
        B platform;
        B expected;
    };
    // The light and dark rows give the platform the opposite brightness, so a result taken from
    // the platform would fail. Under system the platform's value passes through, and an unknown
    // one stays empty.
    const Case cases[] = {
        {models::ThemeMode::light, models::Brightness::dark, models::Brightness::light},
        {models::ThemeMode::dark, models::Brightness::light, models::Brightness::dark},
        {models::ThemeMode::system, models::Brightness::dark, models::Brightness::dark},
        {models::ThemeMode::system, std::nullopt, std::nullopt},
    };
    for (const Case &tc : cases) {
        updateConfig([&](models::Config &config) { config.themeProps.themeMode = tc.mode; });
        notifier(appBrightnessProvider).setValue(tc.platform);
        EXPECT_EQ(c.read(trayStateProvider).brightness, tc.expected) << int(tc.mode);
    }
}

TEST_F(TrayState, TrayStateCarriesWhatTheMenuShows)
{
    updateConfig([](models::Config &config) {
        config.patchClashConfig.mode = models::Mode::global;
        config.patchClashConfig.mixedPort = 7899;
        config.patchClashConfig.tun.enable = true;
        config.appSetting.autoLaunch = true;
        config.appSetting.locale = QStringLiteral("zh_CN");
        config.networkProps.systemProxy = false;
        models::Profile p = test::profile("1");
        p.selectedMap.insert("G", "N");
        config.profiles = {p};
        config.currentProfileId = QStringLiteral("1");
    });
    notifier(groupsProvider).setValue({test::group("G", {"N"})});
    // Subscribed after the set-up writes, so the counter covers just the three writes that follow.
    int &told = count(trayStateProvider);

    updateConfig([](models::Config &config) { config.windowProps.width = 1200; });
    notifier(runTimeProvider).setValue(1000);
    // The first run time turns isStart on, which is the single notification. Going from 1000 to
    // 2000 leaves isStart true and the whole state equal, so nothing is sent.
    notifier(runTimeProvider).setValue(2000);
    EXPECT_EQ(told, 1); // connecting; neither the window nor the run time's ticks

    const models::TrayState &tray = c.read(trayStateProvider);
    EXPECT_EQ(tray.mode, models::Mode::global);
    EXPECT_EQ(tray.port, 7899);
    EXPECT_TRUE(tray.tunEnable);
    EXPECT_TRUE(tray.autoLaunch);
    EXPECT_EQ(tray.locale, "zh_CN");
    EXPECT_FALSE(tray.systemProxy);
    EXPECT_TRUE(tray.isStart);
    EXPECT_EQ(test::namesOf(tray.groups), QStringList{"G"});
    EXPECT_EQ(tray.selectedMap.value("G"), "N");
}

TEST_F(TrayState, ToolsAreaOffersItemsMarkedMore)
{
    using M = models::NavigationItemMode;
    const auto more = item(models::PageLabel::tools, {M::more});
    const auto moreDesktop = item(models::PageLabel::logs, {M::more, M::desktop});
    const auto plain = item(models::PageLabel::vuzuzi, {M::desktop, M::mobile});
    // The notifier takes a function that makes the list. The lambda captures the items by copy, so
    // it does not depend on these locals if it is called again.
    c.read(navigationItemsSourceProvider.notifier()).setState([=] { return QList{plain, more, moreDesktop}; });

    // An item needs the more mark to appear here, so plain is absent from each row. moreDesktop
    // also carries the desktop mark and is listed at 400, but drops out at 700 and 1200.
    const std::pair<double, QList<models::NavigationItem>> cases[] = {
        {400, {more, moreDesktop}}, // mobile
        {700, {more}},              // laptop
        {1200, {more}},             // desktop
    };
    for (const auto &[width, expected] : cases) {
        notifier(viewSizeProvider).setValue({width, 800});
        EXPECT_EQ(c.read(moreToolsSelectorStateProvider).navigationItems, expected) << width;
    }
    // The view is still 1200 wide from the last row, yet the full navigation state keeps all three
    // items; the filter belongs to the tools area.
    EXPECT_EQ(c.read(navigationsStateProvider).value.size(), 3);
}

TEST_F(TrayState, CurrentPageAsksTheHandlerOnlyForAnotherPage)
{
    handlerCalls = 0;
    notifier(currentPageLabelProvider).setValue(models::PageLabel::logs);
    // The page asked about is the current one, so the answer is true without calling the handler.
    EXPECT_TRUE(c.read(isCurrentPageProvider({models::PageLabel::logs, countingHandler})));
    EXPECT_EQ(handlerCalls, 0);

    // The current page stays logs while tools is asked about, so the handler decides. Width 1200
    // is desktop and gives true; at 400 the same question is answered anew and gives false. A null
    // handler means another page is not current.
    notifier(viewSizeProvider).setValue({1200, 800});
    EXPECT_TRUE(c.read(isCurrentPageProvider({models::PageLabel::tools, countingHandler})));
    EXPECT_EQ(handlerCalls, 1);
    notifier(viewSizeProvider).setValue({400, 800});
    EXPECT_FALSE(c.read(isCurrentPageProvider({models::PageLabel::tools, countingHandler})));
    EXPECT_FALSE(c.read(isCurrentPageProvider({models::PageLabel::tools, nullptr})));
}

TEST_F(TrayState, ColorSchemeSeed)
{
    // The configured number is read as alpha, red, green, blue from the top byte down: 0x80123456
    // gives alpha 0x80 and colour 12 34 56, while QColor's constructor takes alpha last. Without a
    // primary colour the default seed is used.
    const std::pair<std::optional<qint64>, QColor> cases[] = {
        {std::nullopt, QColor(0x29, 0xC9, 0xF2)},
        {0xFF000000LL, QColor(0, 0, 0)},
        {0x80123456LL, QColor(0x12, 0x34, 0x56, 0x80)},
    };
    for (const auto &[primary, seed] : cases) {
        updateConfig([&](models::Config &config) {
            config.themeProps.primaryColor = primary;
            config.themeProps.schemeVariant = models::DynamicSchemeVariant::vibrant;
        });
        // Brightness comes from the provider's argument; the seed and the variant come from the
        // configuration.
        const ColorScheme scheme = c.read(genColorSchemeProvider(models::Brightness::dark));
        EXPECT_EQ(scheme.seed, seed);
        EXPECT_EQ(scheme.brightness, models::Brightness::dark);
        EXPECT_EQ(scheme.variant, models::DynamicSchemeVariant::vibrant);
    }
}

TEST_F(TrayState, StartButtonAndSavedOverrides)
{
    EXPECT_EQ(c.read(startButtonSelectorStateProvider), (models::StartButtonSelectorState{false, false}));
    models::Profile p = test::profile("1");
    p.overrideData.enable = true;
    updateConfig([&](models::Config &config) { config.profiles = {p}; });
    notifier(initProvider).setValue(true);
    EXPECT_EQ(c.read(startButtonSelectorStateProvider), (models::StartButtonSelectorState{true, true}));
    // The override data is looked up by profile id and needs no current profile, as none is set
    // here. An unknown id gives an empty optional.
    EXPECT_EQ(c.read(getProfileOverrideDataProvider("1")), p.overrideData);
    EXPECT_FALSE(c.read(getProfileOverrideDataProvider("2")).has_value());
}

TEST_F(TrayState, OverrideEditorStartsEmptyEachTimeItOpens)
{
    {
        // This subscription keeps the editor's state alive between the update and the read below.
        // It ends with the inner scope, which leaves the provider without a listener.
        auto editor = c.listen(profileOverrideStateProvider, [] {});
        notifier(profileOverrideStateProvider).updateState([](models::ProfileOverrideStateModel model) {
            model.selectedRules.insert(QStringLiteral("rule-1"));
            model.overrideData = models::OverrideData{};
            return model;
        });
        EXPECT_EQ(c.read(profileOverrideStateProvider).selectedRules.size(), 1);
    }
    // Disposal does not happen at the moment the subscription ends, so pending events are run and
    // the container is flushed before the next read, which then builds a default state.
    QCoreApplication::processEvents();
    c.flushDisposals();
    EXPECT_EQ(c.read(profileOverrideStateProvider), models::ProfileOverrideStateModel{});
}
