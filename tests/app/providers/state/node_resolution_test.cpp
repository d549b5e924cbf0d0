#include "groups_support.h"
#include "providers/node_resolution.h"
#include "state_fixture.h"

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
