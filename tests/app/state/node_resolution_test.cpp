#include "groups_support.h"
#include "state/node_resolution.h"
#include "state_fixture.h"

#include <set>

using namespace vesk;
using test::group;
using test::node;

namespace {

const QString kTestUrl = QStringLiteral("https://test.example/generate_204");

class NodeResolution : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // Entry -> Auto (the core picks HK2) ; Loop1 <-> Loop2 ; Empty has neither a choice nor a `now`.
        notifier(groupsProvider)
            .setValue({group("Entry", {"Auto", "JP1"}, models::GroupType::Selector, QStringLiteral("JP1")),
                       group("Auto", {"HK1", "HK2"}, models::GroupType::URLTest, QStringLiteral("HK2")),
                       group("Loop1", {"Loop2"}), group("Loop2", {"Loop1"}), group("Empty", {"HK1"})});
        choose({{"Entry", "Auto"}, {"Auto", "HK1"}, {"Loop1", "Loop2"}, {"Loop2", "Loop1"}});
        updateConfig([](models::Config &config) { config.appSetting.testUrl = kTestUrl; });
    }

    void choose(std::initializer_list<std::pair<QString, QString>> choices)
    {
        updateConfig([&](models::Config &config) {
            models::Profile p = test::profile("1");
            for (const auto &[g, n] : choices)
                p.selectedMap.insert(g, n);
            config.profiles = {p};
            config.currentProfileId = QStringLiteral("1");
        });
    }

    // Adds a selector group "Fill" of `count` more nodes, "Fill-0" … , which shows its first node.
    void addFill(int count)
    {
        QList<models::Group> groups = c.read(groupsProvider);
        QStringList members;
        for (int i = 0; i < count; ++i)
            members << QStringLiteral("Fill-%1").arg(i);
        groups.removeIf([](const models::Group &g) { return g.name == QStringLiteral("Fill"); });
        groups.push_back(group("Fill", members, models::GroupType::Selector, QStringLiteral("Fill-0")));
        notifier(groupsProvider).setValue(groups);
    }

    // Keeps alive what the proxies page shows: every group's header (its delay and its selection) and every card
    // (its delay and its description line).
    void watchPage()
    {
        for (const models::Group &g : c.read(groupsProvider)) {
            subscriptions.push_back(c.listen(getDelayProvider({g.name, std::nullopt}), [] {}));
            subscriptions.push_back(c.listen(getSelectedProxyNameProvider(g.name), [] {}));
            for (const models::Proxy &p : g.all) {
                subscriptions.push_back(c.listen(getDelayProvider({p.name, std::nullopt}), [] {}));
                subscriptions.push_back(c.listen(getProxyDescProvider(p), [] {}));
            }
        }
    }

    QString resolved(const QString &name) { return c.read(getProxyCardStateProvider(name)).proxyName; }
    std::optional<int> shown(const QString &name) { return c.read(getDelayProvider({name, std::nullopt})); }
    void store(const QString &name, std::optional<qint64> value)
    {
        notifier(delayDataSourceProvider).setDelay(models::Delay{name, kTestUrl, value});
    }
};

} // namespace

TEST_F(NodeResolution, ResolvesAlongTheChainOfSelections)
{
    const std::pair<QString, QString> cases[] = {
        {"HK1", "HK1"}, // a plain node resolves to itself
        {"Unknown", "Unknown"},
        {"Auto", "HK2"},    // the core's choice wins in a URL-test group, whatever the profile records
        {"Entry", "HK2"},   // the recorded choice wins in a selector group, whatever its `now`
        {"Loop1", "Loop1"}, // a cycle stops where it came back
        {"Loop2", "Loop2"},
        {"Empty", "Empty"}, // no choice and no `now`
        {"", ""},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(resolved(name), expected) << name.toStdString();

    EXPECT_EQ(c.read(getProxyNameProvider("Entry")), "Auto");
    EXPECT_FALSE(c.read(getProxyNameProvider("Empty")).has_value());
    EXPECT_EQ(c.read(getSelectedProxyNameProvider("Auto")), "HK2");
    EXPECT_EQ(c.read(getSelectedProxyNameProvider("Empty")), "");
    EXPECT_FALSE(c.read(getSelectedProxyNameProvider("Missing")).has_value());
}

TEST_F(NodeResolution, DescriptionLine)
{
    const std::pair<models::Proxy, QString> cases[] = {
        {node("HK1"), "Shadowsocks"},
        {node("Entry", "Selector"), "Selector(HK2)"},
        {node("Empty", "Selector"), "Selector(Empty)"},
        {node("NoSuchGroup", "URLTest"), "URLTest"}, // a group type without a group of that name
    };
    for (const auto &[proxy, expected] : cases)
        EXPECT_EQ(c.read(getProxyDescProvider(proxy)), expected) << proxy.name.toStdString();
}

TEST_F(NodeResolution, TestUrlIsAlwaysTheAppSetting)
{
    EXPECT_EQ(c.read(getRealTestUrlProvider(std::nullopt)), kTestUrl);
    EXPECT_EQ(c.read(getRealTestUrlProvider(QStringLiteral("https://other.example"))), kTestUrl);
}

// Delays are shown as measured, in milliseconds: 0 while testing, negative after a failure.
TEST_F(NodeResolution, DelayIsShownAsMeasured)
{
    const std::pair<std::optional<qint64>, std::optional<int>> cases[] = {
        {250, 250}, {19, 19}, {10, 10}, {1, 1}, {0, 0}, {-1, -1}, {std::nullopt, std::nullopt},
    };
    for (const auto &[stored, expected] : cases) {
        store("JP1", stored);
        EXPECT_EQ(shown("JP1"), expected);
        // Any test URL argument reads the app setting's entry.
        EXPECT_EQ(c.read(getDelayProvider({"JP1", QStringLiteral("https://other.example")})), expected);
    }
    EXPECT_FALSE(shown("Never").has_value());
}

TEST_F(NodeResolution, DelayFollowsTheNodeANameResolvesTo)
{
    store("HK1", 120);
    store("HK2", 80);
    store("JP1", 300);
    EXPECT_EQ(shown("Entry"), 80);
    int &entry = count(getDelayProvider({"Entry", std::nullopt}));
    int &auto_ = count(getDelayProvider({"Auto", std::nullopt}));

    store("JP1", 310); // another node's result recomputes nothing here
    EXPECT_EQ(entry, 0);

    choose({{"Entry", "JP1"}}); // a choice on the chain changes what the group shows
    EXPECT_EQ(shown("Entry"), 310);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(auto_, 0);

    notifier(groupsProvider)
        .setValue({group("Entry", {"Auto", "JP1"}),
                   group("Auto", {"HK1", "HK2"}, models::GroupType::URLTest, QStringLiteral("HK1"))});
    choose({{"Entry", "Auto"}});
    EXPECT_EQ(shown("Entry"), 120);
    EXPECT_EQ(shown("Auto"), 120);
}

// A result reaches the delays of its node and of the groups that show that node, and nothing else of the page.
TEST_F(NodeResolution, ADelayResultReachesOnlyTheProvidersThatShowItsNode)
{
    addFill(30);
    watchPage();
    QStringList names;
    for (const models::Group &g : c.read(groupsProvider)) {
        names << g.name;
        for (const models::Proxy &p : g.all)
            names << p.name;
    }
    for (const QString &name : names)
        store(name, 100);

    std::set<QString> delaysReached;
    int othersReached = 0;
    c.setUpdateObserver([&](const detail::ElementBase &element) {
        if (!getDelayProvider.owns(element)) {
            othersReached += getProxyDescProvider.owns(element) || getProxyCardStateProvider.owns(element) ||
                             getSelectedProxyNameProvider.owns(element);
            return;
        }
        for (const QString &name : names) {
            if (getDelayProvider({name, std::nullopt}).identifies(element))
                delaysReached.insert(name);
        }
    });
    const std::pair<QString, std::set<QString>> cases[] = {
        {"HK2", {"HK2", "Auto", "Entry"}}, // Entry -> Auto -> HK2
        {"HK1", {"HK1"}},                  // a member of Auto and Empty, which show other names
        {"Fill-0", {"Fill-0", "Fill"}},
        {"Fill-17", {"Fill-17"}},
        {"Loop1", {"Loop1"}}, // the cycle from Loop2 comes back to Loop2
        {"Empty", {"Empty"}},
    };
    for (const auto &[name, expected] : cases) {
        delaysReached.clear();
        store(name, 42);
        EXPECT_EQ(delaysReached, expected) << name.toStdString();
    }
    EXPECT_EQ(othersReached, 0);
    c.setUpdateObserver(nullptr);
}

// What one result costs does not grow with the number of nodes on the page.
TEST_F(NodeResolution, ADelayResultCostsTheSameWhateverTheNodeCount)
{
    int value = 1;
    auto reachedByOneResult = [&] {
        int reached = 0;
        c.setUpdateObserver([&](const detail::ElementBase &) { ++reached; });
        store("HK2", ++value);
        c.setUpdateObserver(nullptr);
        return reached;
    };
    addFill(10);
    watchPage();
    const int few = reachedByOneResult();
    EXPECT_GT(few, 0);
    addFill(1000);
    watchPage();
    EXPECT_EQ(reachedByOneResult(), few);
}

// A group header shows the delay of the node it resolves to: it follows that node's results, 0 while a test runs
// and negative after a failure, and is told only when what it shows changes.
TEST_F(NodeResolution, GroupDelaysFollowTheResultsOfTheirCurrentNode)
{
    watchPage();
    int &entry = count(getDelayProvider({"Entry", std::nullopt}));
    int &auto_ = count(getDelayProvider({"Auto", std::nullopt}));
    int &hk1 = count(getDelayProvider({"HK1", std::nullopt}));
    struct Step {
        QString node;
        std::optional<qint64> value;
        std::optional<int> entryShows;
        int entryTold;
        int hk1Told;
    };
    const Step steps[] = {
        {"HK2", 0, 0, 1, 0},    // the core's choice of Auto starts its test
        {"HK2", 80, 80, 2, 0},  // and gets a result
        {"HK1", 60, 80, 2, 1},  // another member of Auto: the headers stay
        {"HK2", 80, 80, 2, 1},  // the same value again: nobody is told
        {"HK2", -1, -1, 3, 1},  // a failed test
        {"JP1", 300, -1, 3, 1}, // a member of Entry that it does not show
    };
    for (const Step &step : steps) {
        store(step.node, step.value);
        EXPECT_EQ(shown("Entry"), step.entryShows) << step.node.toStdString();
        EXPECT_EQ(shown("Auto"), step.entryShows) << step.node.toStdString();
        EXPECT_EQ(entry, step.entryTold) << step.node.toStdString();
        EXPECT_EQ(auto_, step.entryTold) << step.node.toStdString();
        EXPECT_EQ(hk1, step.hk1Told) << step.node.toStdString();
    }
    choose({{"Entry", "JP1"}}); // the header now shows the result its new node already has
    EXPECT_EQ(shown("Entry"), 300);
    EXPECT_EQ(entry, 4);
}

// The store replaced as a whole (emptied on a profile or network change, or a new map of many entries) reaches every
// shown delay that it changes, and only those.
TEST_F(NodeResolution, ShownDelaysFollowAStoreReplacedAsAWhole)
{
    addFill(100);
    watchPage();
    store("HK2", 80);
    store("JP1", 300);
    int &entry = count(getDelayProvider({"Entry", std::nullopt}));
    int &jp1 = count(getDelayProvider({"JP1", std::nullopt}));
    int &fill5 = count(getDelayProvider({"Fill-5", std::nullopt}));

    notifier(delayDataSourceProvider).setValue({});
    EXPECT_FALSE(shown("Entry").has_value());
    EXPECT_FALSE(shown("JP1").has_value());
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(jp1, 1);
    EXPECT_EQ(fill5, 0); // never tested: nothing to tell

    models::DelayMap many; // more entries than are looked up one by one
    for (int i = 0; i < 100; ++i)
        many[kTestUrl][QStringLiteral("Fill-%1").arg(i)] = 10 + i;
    many[kTestUrl][QStringLiteral("HK2")] = 70;
    notifier(delayDataSourceProvider).setValue(many);
    EXPECT_EQ(shown("Fill-5"), 15);
    EXPECT_EQ(shown("Entry"), 70);
    EXPECT_EQ(fill5, 1);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(jp1, 1);

    models::DelayMap few = many; // a few entries changed: under another URL too, which nobody shows
    few[kTestUrl][QStringLiteral("Fill-5")] = -1;
    few[QStringLiteral("https://other.example")][QStringLiteral("JP1")] = 5;
    notifier(delayDataSourceProvider).setValue(few);
    EXPECT_EQ(shown("Fill-5"), -1);
    EXPECT_EQ(fill5, 2);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(jp1, 1);
}
