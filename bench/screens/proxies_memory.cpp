// The client's resident memory with the proxies page's models open on 5,000 nodes (50 groups of 100): the page, a
// grid for every group, the flat list with every group unfolded, and a delay stored for every node. The goal is at
// most 150 MB for the whole process.

#include "bench_env.h"

#include "state/app_state_providers.h"
#include "ui/views/proxies/proxies_list_model.h"
#include "ui/views/proxies/proxies_page_model.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vesk;

namespace {

// Fills the container with groups, delays and the unfolded set, then builds the page, its grids
// and the flat list over that state. Resident memory is read once before this and once while all
// of it is still alive, and the counters report both readings and their difference.
constexpr int kNodes = 5000;
constexpr int kPerGroup = 100;

void BM_ProxiesPageModelsOnFiveThousandNodes(benchmark::State &state)
{
    bench::ProxiesPageEnv env;
    StateProxiesController &controller = env.controller;
    DelayTester &tester = env.tester;
    const qint64 before = bench::residentBytes();
    qint64 after = before;
    for (auto _ : state) {
        const QList<models::Group> groups = bench::makeGroups(kNodes, kPerGroup);
        env.state.container.read(groupsProvider.notifier()).setValue(groups);
        auto &delays = env.state.container.read(delayDataSourceProvider.notifier());
        // Delays run from 40 to 639 and then repeat, so node 600 gets 40 again.
        for (int i = 0; i < kNodes; ++i)
            delays.setDelay(models::Delay{bench::nodeName(i), bench::kTestUrl, 40 + i % 600});
        models::TextSet unfolded;
        for (const models::Group &group : groups)
            unfolded.insert(group.name);
        controller.updateCurrentUnfoldSet(unfolded);

        auto page = std::make_unique<ProxiesPageModel>(&env.state.container, &controller, &tester);
        std::vector<ProxyGroupModel *> grids;
        for (const models::Group &group : groups)
            grids.push_back(page->groupModel(group.name));
        auto list = std::make_unique<ProxiesListModel>(&env.state.container, &controller, &tester);
        QCoreApplication::processEvents();
        int rows = list->rowCount();
        // A group without a grid adds nothing; with all 50 present the grids add 5,000 rows to the
        // list's own.
        for (ProxyGroupModel *grid : grids)
            rows += grid ? grid->rowCount() : 0;
        benchmark::DoNotOptimize(rows);
        // Read before the resets below, since afterwards the models would no longer be in the
        // figure.
        after = bench::residentBytes();
        state.counters["rows"] = rows;
        list.reset();
        page.reset();
        QCoreApplication::processEvents();
    }
    state.counters["rss_mb"] = double(after) / (1024.0 * 1024.0);
    state.counters["rss_before_mb"] = double(before) / (1024.0 * 1024.0);
    // The first reading precedes the filling of the container, so this difference includes the
    // groups and delays stored there as well as the models.
    state.counters["models_mb"] = double(after - before) / (1024.0 * 1024.0);
}
// One pass only: the first reading is taken once, outside the loop, and a second pass would start
// from a container already filled.
BENCHMARK(BM_ProxiesPageModelsOnFiveThousandNodes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
