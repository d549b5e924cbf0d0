/*
 * Tests the derived state behind the proxies page: visible groups, members of a group's grid,
 * column counts, list state, and selector and actions state. Each test writes source providers
 * such as groups, query, view size and configuration, then reads the derived providers back from
 * the fixture's container. Tables run all their rows in that one container, so a later row also
 * shows that a value read before is worked out anew after a write. The notification test
 * subscribes instead and compares counters after each write.
 */
#include "groups_support.h"
#include "state/proxy_state.h"
#include "state_fixture.h"

using namespace vesk;
using test::group;
using test::namesOf;

namespace {

class ProxyState : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // The base SetUp has to come first, because it installs the application state and
        // configuration the container works over. The lists are chosen to exercise the filters:
        // "__vesk_api_fallback__" is a member the grid must leave out, "hk2" differs in case from
        // "HK1", and Hidden carries the hidden flag.
        notifier(groupsProvider)
            .setValue({group("GLOBAL", {"DIRECT", "REJECT", "Proxy", "__vesk_api_fallback__", "HK1"}),
                       group("Proxy", {"HK1", "hk2", "JP1", "DIRECT", "REJECT", "__vesk_api_fallback__"}),
                       group("Hidden", {"HK1"}, models::GroupType::URLTest, std::nullopt, true),
                       group("Auto", {"HK1", "JP1"}, models::GroupType::URLTest)});
    }

    void setMode(models::Mode mode)
    {
        updateConfig([mode](models::Config &config) { config.patchClashConfig.mode = mode; });
    }
};

} // namespace

TEST_F(ProxyState, VisibleGroupsFollowTheMode)
{
    // Direct mode shows no group at all, global mode shows all four including Hidden, and rule
    // mode drops both GLOBAL and Hidden. The order stays that of the groups list.
    const std::pair<models::Mode, QStringList> cases[] = {
        {models::Mode::direct, {}},
        {models::Mode::global, {"GLOBAL", "Proxy", "Hidden", "Auto"}},
        {models::Mode::rule, {"Proxy", "Auto"}},
    };
    for (const auto &[mode, names] : cases) {
        setMode(mode);
        EXPECT_EQ(namesOf(c.read(currentGroupsStateProvider).value), names);
        EXPECT_EQ(c.read(groupNamesStateProvider).groupNames, names);
        EXPECT_EQ(c.read(proxiesSelectorStateProvider).groupNames, names);
        EXPECT_EQ(c.read(proxiesListSelectorStateProvider).groupNames, names);
    }
}

TEST_F(ProxyState, GridKeepsTheMembersToShowInTheCoresOrder)
{
    struct Case {
        models::Mode mode;
        QString groupName;
        QString query;
        QStringList expected;
    };
    // In global mode GLOBAL loses DIRECT, REJECT and the fallback entry, which leaves Proxy and
    // HK1, while Proxy keeps its DIRECT and REJECT. The query matches without regard to case, so
    // "HK" also finds "hk2". Neither "vesk" nor the fallback entry's full name brings that entry
    // back.
    const Case cases[] = {
        {models::Mode::global, "GLOBAL", "", {"Proxy", "HK1"}},
        {models::Mode::global, "Proxy", "", {"HK1", "hk2", "JP1", "DIRECT", "REJECT"}},
        {models::Mode::rule, "Proxy", "HK", {"HK1", "hk2"}},
        {models::Mode::rule, "Proxy", "vesk", {}},
        {models::Mode::rule, "Proxy", "__vesk_api_fallback__", {}},
        {models::Mode::rule, "GLOBAL", "", {}}, // not visible in rule mode
        {models::Mode::rule, "Missing", "", {}},
        {models::Mode::direct, "Auto", "", {}},
    };
    for (const Case &tc : cases) {
        setMode(tc.mode);
        notifier(proxiesQueryProvider).setValue(tc.query);
        const auto &grid = c.read(proxyGroupSelectorStateProvider(tc.groupName));
        EXPECT_EQ(namesOf(grid.proxies), tc.expected) << tc.groupName.toStdString() << " " << tc.query.toStdString();
    }
    // A group that is not visible gives a default state: Auto reads as Selector without a test URL
    // in direct mode, although its own type is URLTest. Rule mode makes it visible and its real
    // type returns.
    setMode(models::Mode::direct);
    const auto &absent = c.read(proxyGroupSelectorStateProvider("Auto"));
    EXPECT_EQ(absent.groupType, models::GroupType::Selector);
    EXPECT_FALSE(absent.testUrl.has_value());
    setMode(models::Mode::rule);
    EXPECT_EQ(c.read(proxyGroupSelectorStateProvider("Auto")).groupType, models::GroupType::URLTest);
}

TEST_F(ProxyState, ColumnsFollowWidthAndLayout)
{
    struct Case {
        double width;
        models::ProxiesLayout layout;
        int columns;
    };
    // The width limits are inclusive: 600 still gives 2 standard columns and 601 gives 3, 900
    // gives 3 and 901 gives 4. At 600, tight has one column more than standard and loose one
    // fewer, so 3 and 1.
    const Case cases[] = {
        {0, models::ProxiesLayout::standard, 2},   {600, models::ProxiesLayout::standard, 2},
        {601, models::ProxiesLayout::standard, 3}, {900, models::ProxiesLayout::standard, 3},
        {901, models::ProxiesLayout::standard, 4}, {600, models::ProxiesLayout::tight, 3},
        {600, models::ProxiesLayout::loose, 1},    {1500, models::ProxiesLayout::loose, 4},
    };
    for (const Case &tc : cases) {
        notifier(viewSizeProvider).setValue({tc.width, 800});
        updateConfig([&](models::Config &config) { config.proxiesStyle.layout = tc.layout; });
        EXPECT_EQ(c.read(getProxiesColumnsProvider), tc.columns) << tc.width << " " << int(tc.layout);
        EXPECT_EQ(c.read(proxyGroupSelectorStateProvider("Proxy")).columns, tc.columns);
    }
}

TEST_F(ProxyState, ListStateChangesOnlyWithTheLowerCaseQuery)
{
    notifier(proxiesQueryProvider).setValue("hk");
    // Both references stay valid after the second call, because the fixture keeps its counters in
    // a std::list, whose elements do not move when it grows.
    int &list = count(proxiesListSelectorStateProvider);
    int &grid = count(proxyGroupSelectorStateProvider("Proxy"));
    // "HK" lowers to the same "hk" as before, so neither state changes and nobody is told. "HK1"
    // lowers to "hk1" and gives one notification.
    notifier(proxiesQueryProvider).setValue("HK");
    EXPECT_EQ(list, 0);
    EXPECT_EQ(grid, 0);
    notifier(proxiesQueryProvider).setValue("HK1");
    EXPECT_EQ(list, 1);
    EXPECT_EQ(c.read(proxiesListSelectorStateProvider).query, "hk1");

    // A delay result is no concern of the page's derived state.
    notifier(delayDataSourceProvider).setDelay(models::Delay{"HK1", "https://t", 100});
    EXPECT_EQ(list, 1);
    EXPECT_EQ(grid, 1);
    // The sort number does count: raising it notifies both states once more, though groups and
    // query are the same.
    notifier(sortNumProvider).add();
    EXPECT_EQ(list, 2);
    EXPECT_EQ(grid, 2);
}

TEST_F(ProxyState, SelectorAndActionsState)
{
    updateConfig([](models::Config &config) {
        // The group name is found through the current profile, so the profile must be in the list
        // and currentProfileId must name it.
        models::Profile p = test::profile("1");
        p.currentGroupName = QStringLiteral("Auto");
        config.profiles = {p};
        config.currentProfileId = QStringLiteral("1");
        config.proxiesStyle.type = models::ProxiesType::list;
    });
    EXPECT_EQ(c.read(proxiesSelectorStateProvider).currentGroupName, "Auto");
    EXPECT_EQ(c.read(proxiesActionsStateProvider),
              (models::ProxiesActionsState{models::PageLabel::vuzuzi, models::ProxiesType::list, false}));

    models::ExternalProvider provider;
    provider.name = QStringLiteral("sub");
    // One external provider is enough to turn the last field of the actions state from false to
    // true.
    notifier(providersProvider).setValue({provider});
    notifier(currentPageLabelProvider).setValue(models::PageLabel::proxies);
    EXPECT_EQ(c.read(proxiesActionsStateProvider),
              (models::ProxiesActionsState{models::PageLabel::proxies, models::ProxiesType::list, true}));

    // Profile "1" is still in the list here; without a current id its group name is no longer
    // used.
    updateConfig([](models::Config &config) { config.currentProfileId = std::nullopt; });
    EXPECT_FALSE(c.read(proxiesSelectorStateProvider).currentGroupName.has_value());
}
