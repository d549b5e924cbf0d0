#include "common/utils.h"
#include "state/app_state_providers.h"
#include "state_fixture.h"

#include <QCoreApplication>

using namespace vesk;
using models::AppState;

namespace {

using AppStateProviders = test::StateFixture;

models::Group namedGroup(const QString &name)
{
    models::Group g;
    g.name = name;
    return g;
}

models::ExternalProvider externalProvider(const QString &name, qint64 count)
{
    models::ExternalProvider p;
    p.name = name;
    p.count = count;
    return p;
}

models::Delay delay(const QString &name, const QString &url, std::optional<qint64> value)
{
    return models::Delay{name, url, value};
}

} // namespace

// Each setter copies the record current at the moment it runs, so writes in a row never undo each other, and the
// global state always holds the provider's record.
TEST_F(AppStateProviders, SettersChangeOneFieldAndMirrorTheRecord)
{
    notifier(backBlockProvider).setValue(true);
    notifier(currentPageLabelProvider).setValue(models::PageLabel::profiles);
    notifier(proxiesQueryProvider).setValue(QStringLiteral("hk"));
    notifier(localIpProvider).setValue(QStringLiteral("192.168.1.2"));
    notifier(appBrightnessProvider).setValue(models::Brightness::dark);
    notifier(viewSizeProvider).setValue({900, 700});
    notifier(runTimeProvider).setValue(1500);
    notifier(realTunEnableProvider).setValue(true);
    notifier(initProvider).setValue(true);

    const AppState &state = c.read(appStateProvider);
    EXPECT_TRUE(state.backBlock);
    EXPECT_EQ(state.pageLabel, models::PageLabel::profiles);
    EXPECT_EQ(state.proxiesQuery, "hk");
    EXPECT_EQ(state.localIp, "192.168.1.2");
    EXPECT_EQ(state.brightness, models::Brightness::dark);
    EXPECT_EQ(state.viewSize, (models::ViewSize{900, 700}));
    EXPECT_EQ(state.runTime, 1500);
    EXPECT_TRUE(state.realTunEnable);
    EXPECT_TRUE(state.isInit);
    EXPECT_EQ(state.version, 10);
    EXPECT_EQ(globalState().appState(), state);
    EXPECT_EQ(c.read(versionProvider), 10);
}

TEST_F(AppStateProviders, FieldWatchersAreToldOnlyWhenTheirFieldChanges)
{
    int &backBlock = count(backBlockProvider);
    int &groups = count(groupsProvider);
    int &root = count(appStateProvider);

    notifier(backBlockProvider).setValue(true);
    notifier(backBlockProvider).setValue(true);
    notifier(runTimeProvider).setValue(1000);
    notifier(runTimeProvider).setValue(2000);
    EXPECT_EQ(backBlock, 1);
    EXPECT_EQ(groups, 0);
    // The root publishes every record, equal or not.
    EXPECT_EQ(root, 4);
    EXPECT_TRUE(c.read(backBlockProvider));
}

// Lists and maps compare by the collection object: a new list is a change even with equal groups in it.
TEST_F(AppStateProviders, ListFieldsCompareByIdentity)
{
    notifier(groupsProvider).setValue({namedGroup("A")});
    int &told = count(groupsProvider);

    QList<models::Group> equal = c.read(groupsProvider);
    notifier(groupsProvider).setValue(equal); // the same list object
    EXPECT_EQ(told, 0);
    equal.detach();
    notifier(groupsProvider).setValue(equal);
    EXPECT_EQ(told, 1);
}

TEST_F(AppStateProviders, CountersAddOneAndReturnTheNewValue)
{
    EXPECT_EQ(notifier(checkIpNumProvider).add(), 1);
    EXPECT_EQ(c.read(checkIpNumProvider), 1);
    EXPECT_EQ(notifier(checkIpNumProvider).add(), 2);
    EXPECT_EQ(notifier(sortNumProvider).add(), 1);
    EXPECT_EQ(c.read(appStateProvider).checkIpNum, 2);
    EXPECT_EQ(c.read(appStateProvider).sortNum, 1);
}

TEST_F(AppStateProviders, RunTimeIsStartFollowsTheConnection)
{
    auto &runTime = notifier(runTimeProvider);
    EXPECT_FALSE(runTime.isStart());
    runTime.setValue(1000);
    EXPECT_TRUE(runTime.isStart());
    runTime.setValue(std::nullopt);
    EXPECT_FALSE(runTime.isStart());
}

TEST_F(AppStateProviders, SetProviderReplacesByNameAndNeverAdds)
{
    notifier(providersProvider).setValue({externalProvider("a", 1), externalProvider("b", 2)});
    const QList<models::ExternalProvider> before = c.read(providersProvider);
    int &told = count(providersProvider);

    notifier(providersProvider).setProvider(externalProvider("missing", 9));
    notifier(providersProvider).setProvider(std::nullopt);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(c.read(providersProvider).isSharedWith(before));

    notifier(providersProvider).setProvider(externalProvider("b", 5));
    EXPECT_EQ(told, 1);
    const auto &after = c.read(providersProvider);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].count, 5);
    EXPECT_EQ(before[1].count, 2); // the previous record's list is untouched
}

TEST_F(AppStateProviders, SetDelayStoresOnlyChangesInANewOuterMap)
{
    const QString url = QStringLiteral("https://t/1");
    const QString other = QStringLiteral("https://t/2");
    auto &delays = notifier(delayDataSourceProvider);
    int &told = count(delayDataSourceProvider);

    delays.setDelay(delay("n1", url, std::nullopt)); // none where nothing is stored: no change
    EXPECT_EQ(told, 0);

    delays.setDelay(delay("n1", url, 0)); // a URL never tested gets its inner map
    delays.setDelay(delay("n1", other, 120));
    const models::DelayMap first = c.read(delayDataSourceProvider);
    EXPECT_EQ(first.value(url).value("n1"), 0);
    EXPECT_EQ(told, 2);

    delays.setDelay(delay("n1", url, 0)); // already stored
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(c.read(delayDataSourceProvider).isSharedWith(first));

    delays.setDelay(delay("n1", url, 250));
    const models::DelayMap &second = c.read(delayDataSourceProvider);
    EXPECT_EQ(told, 3);
    EXPECT_FALSE(second.isSharedWith(first));
    EXPECT_EQ(second.value(url).value("n1"), 250);
    EXPECT_EQ(first.value(url).value("n1"), 0);
    EXPECT_TRUE(second.value(other).isSharedWith(first.value(other)));

    delays.setDelay(delay("n1", url, std::nullopt)); // a stored value can be cleared again
    EXPECT_EQ(c.read(delayDataSourceProvider).value(url).value("n1", 1), std::nullopt);
}

// An entry of the store follows every way the store changes, and is told only when its own value changes.
TEST_F(AppStateProviders, StoredDelayFollowsItsEntryHoweverTheStoreChanges)
{
    const QString url = QStringLiteral("https://t/1");
    const StoredDelayKey n1{url, QStringLiteral("n1")};
    const StoredDelayKey n2{url, QStringLiteral("n2")};
    std::vector<std::optional<int>> seen;
    subscriptions.push_back(
        c.listen(storedDelayProvider(n1), [&](const std::optional<int> &value) { seen.push_back(value); }));
    int &n2Told = count(storedDelayProvider(n2));
    auto &delays = notifier(delayDataSourceProvider);

    delays.setDelay(delay("n1", url, 0));
    delays.setDelay(delay("n1", QStringLiteral("https://t/2"), 90)); // another URL's entry
    delays.setDelay(delay("n1", url, 140));
    models::DelayMap replaced;
    replaced[url][QStringLiteral("n1")] = -1;
    delays.setValue(replaced);
    // A writer of the whole record reaches the entries as well.
    notifier(appStateProvider).updateState([&](const models::AppState &state) {
        models::AppState next = state;
        next.delayMap[url][QStringLiteral("n1")] = 30;
        return next;
    });
    delays.setValue({});
    EXPECT_EQ(seen, (std::vector<std::optional<int>>{0, 140, -1, 30, std::nullopt}));
    EXPECT_EQ(n2Told, 0);
}

// The one table of the width thresholds: the provider, the application state record and the plain function
// behind both must agree on it.
TEST_F(AppStateProviders, ViewModeFollowsTheWidth)
{
    const std::pair<double, models::ViewMode> cases[] = {
        {0, models::ViewMode::mobile},    {600, models::ViewMode::mobile}, {600.5, models::ViewMode::laptop},
        {601, models::ViewMode::laptop},  {840, models::ViewMode::laptop}, {840.5, models::ViewMode::desktop},
        {841, models::ViewMode::desktop},
    };
    EXPECT_EQ(c.read(viewModeProvider), models::ViewMode::mobile); // before the first layout
    int &modes = count(viewModeProvider);
    for (const auto &[width, mode] : cases) {
        EXPECT_EQ(utils::getViewMode(width), mode) << width;
        notifier(viewSizeProvider).setValue({width, 500});
        EXPECT_EQ(c.read(viewWidthProvider), width);
        EXPECT_EQ(c.read(viewModeProvider), mode) << width;
        EXPECT_EQ(c.read(isMobileViewProvider), mode == models::ViewMode::mobile) << width;
    }
    EXPECT_EQ(modes, 2);
    // A height change leaves the width and everything derived from it alone.
    int &widths = count(viewWidthProvider);
    notifier(viewSizeProvider).setValue({841, 900});
    EXPECT_EQ(widths, 0);
}

// Texts compare by value, so a change of another field leaves the empty search text, and its watchers, alone.
TEST_F(AppStateProviders, EmptySearchTextIsNoChangeWhenAnotherFieldChanges)
{
    int &query = count(proxiesQueryProvider);
    notifier(sortNumProvider).add();
    notifier(proxiesQueryProvider).setValue(QString());
    EXPECT_EQ(query, 0);
    notifier(proxiesQueryProvider).setValue(QStringLiteral("hk"));
    notifier(proxiesQueryProvider).setValue(QStringLiteral("hk"));
    EXPECT_EQ(query, 1);
}

// A field notifier holds nothing of its own: dropped and created again it reads the record's field.
TEST_F(AppStateProviders, RecreatedFieldNotifierLosesNothing)
{
    notifier(proxiesQueryProvider).setValue(QStringLiteral("jp"));
    QCoreApplication::processEvents();
    c.flushDisposals();
    EXPECT_FALSE(c.exists(proxiesQueryProvider));
    EXPECT_EQ(c.read(proxiesQueryProvider), "jp");
}
