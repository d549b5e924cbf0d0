// The proxies page's derived state with 100 nodes per group, every card and header of the page live: what one delay
// result costs with 5,000 and with 50,000 nodes (the case that a delay test of thousands of nodes repeats for every
// node, so it must not grow with the node count), what the end of a test batch costs (the sort counter makes every
// grid sort again), and what a new group report from the core costs, with 5,000 nodes.

#include "state/global_state.h"
#include "state/node_resolution.h"
#include "state/proxy_state.h"
#include "support/brief.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vesk;

namespace {

constexpr int kNodesPerGroup = 100;
// The page of the batch and group-report cases: 5,000 nodes.
constexpr int kGroups = 50;
const QString kTestUrl = QStringLiteral("https://test.example/generate_204");

QString nodeName(int group, int node)
{
    return QStringLiteral("G%1-N%2").arg(group).arg(node);
}

QList<models::Group> makeGroups(int groupCount)
{
    QList<models::Group> groups;
    for (int g = 0; g < groupCount; ++g) {
        models::Group group;
        group.name = QStringLiteral("G%1").arg(g);
        group.type = g % 5 == 0 ? models::GroupType::URLTest : models::GroupType::Selector;
        group.now = nodeName(g, 0);
        for (int n = 0; n < kNodesPerGroup; ++n)
            group.all.push_back(models::Proxy{nodeName(g, n), QStringLiteral("Shadowsocks"), std::nullopt});
        groups.push_back(group);
    }
    return groups;
}

// The page as it is on screen: its list state, every group's grid and header, and every card's delay and line.
class ProxiesPage {
public:
    explicit ProxiesPage(int groupCount)
    {
        models::Config config;
        config.appSetting.testUrl = kTestUrl;
        models::Profile profile;
        profile.id = QStringLiteral("1");
        for (int g = 0; g < groupCount; ++g)
            profile.selectedMap.insert(QStringLiteral("G%1").arg(g), nodeName(g, 1));
        config.profiles = {profile};
        config.currentProfileId = profile.id;
        globalState().setConfig(config);
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));

        container.read(groupsProvider.notifier()).setValue(makeGroups(groupCount));
        watch(currentGroupsStateProvider);
        watch(proxiesSelectorStateProvider);
        watch(proxiesListSelectorStateProvider);
        watch(proxiesActionsStateProvider);
        for (int g = 0; g < groupCount; ++g) {
            const QString name = QStringLiteral("G%1").arg(g);
            watch(proxyGroupSelectorStateProvider(name));
            watch(getSelectedProxyNameProvider(name));
            watch(getDelayProvider({name, std::nullopt}));
            for (int n = 0; n < kNodesPerGroup; ++n) {
                const models::Proxy proxy{nodeName(g, n), QStringLiteral("Shadowsocks"), std::nullopt};
                watch(getDelayProvider({proxy.name, std::nullopt}));
                watch(getProxyDescProvider(proxy));
            }
        }
        // Every node tested once already.
        models::DelayMap tested;
        for (int g = 0; g < groupCount; ++g) {
            for (int n = 0; n < kNodesPerGroup; ++n)
                tested[kTestUrl][nodeName(g, n)] = 100 + n;
        }
        container.read(delayDataSourceProvider.notifier()).setValue(tested);
    }

    template <class P> void watch(const P &provider)
    {
        subscriptions.push_back(container.listen(provider, [this] { ++notifications; }));
    }

    ProviderContainer container;
    std::vector<ProviderSubscription> subscriptions;
    long long notifications = 0;
};

// Argument: the number of groups.
void BM_OneDelayResult(benchmark::State &state)
{
    const int groupCount = int(state.range(0));
    ProxiesPage page(groupCount);
    auto &delays = page.container.read(delayDataSourceProvider.notifier());
    int value = 0;
    for (auto _ : state) {
        // Alternates between a running test and a result, as a delay test stores them.
        const int g = value % groupCount;
        const int n = (value / groupCount) % kNodesPerGroup;
        delays.setDelay(models::Delay{nodeName(g, n), kTestUrl, value % 2 == 0 ? 0 : 100 + value % 900});
        ++value;
    }
    benchmark::DoNotOptimize(page.notifications);
    state.counters["nodes"] = groupCount * kNodesPerGroup;
}
// The brief run takes the smaller page alone: setting up 50,000 nodes' providers is minutes of a sanitizer build.
void delayResultArgs(benchmark::internal::Benchmark *b)
{
    b->Arg(50);
    if (!vesk::bench::brief())
        b->Arg(500);
}
BENCHMARK(BM_OneDelayResult)->Apply(delayResultArgs)->Unit(benchmark::kMicrosecond);

void BM_SortAfterBatch(benchmark::State &state)
{
    ProxiesPage page(kGroups);
    auto &sortNum = page.container.read(sortNumProvider.notifier());
    for (auto _ : state)
        sortNum.add();
    benchmark::DoNotOptimize(page.notifications);
}
BENCHMARK(BM_SortAfterBatch)->Unit(benchmark::kMicrosecond);

// The core reports the groups again after a node change: a new list in which one group's `now` moved.
void BM_GroupsReport(benchmark::State &state)
{
    ProxiesPage page(kGroups);
    auto &groups = page.container.read(groupsProvider.notifier());
    QList<models::Group> report = makeGroups(kGroups);
    int value = 0;
    for (auto _ : state) {
        report[0].now = nodeName(0, ++value % kNodesPerGroup);
        groups.setValue(report);
    }
    benchmark::DoNotOptimize(page.notifications);
}
BENCHMARK(BM_GroupsReport)->Unit(benchmark::kMillisecond);

} // namespace
