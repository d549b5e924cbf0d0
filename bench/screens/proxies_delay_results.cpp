// The proxies page while a delay test of a large group publishes its results: the group's grid and the flat list
// (group unfolded) are open on one group of 5,000 or 20,000 nodes, and results arrive one at a time as the test
// publishes them. Reported: the UI thread's longest stall for one result (goal: none over 50 ms), its mean, and the
// process's resident memory (goal: under 400 MB with 20,000 nodes).

#include "bench_env.h"

#include "state/app_state_providers.h"
#include "ui/views/proxies/proxies_list_model.h"
#include "ui/views/proxies/proxies_page_model.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace vesk;

namespace {

// Results published per measured pass; enough to see the stall without waiting for a whole test of 20,000.
constexpr int kResults = 200;

void BM_DelayResultsOnOneLargeGroup(benchmark::State &state)
{
    const int nodes = int(state.range(0));
    bench::ProxiesPageEnv env;
    StateProxiesController &controller = env.controller;
    DelayTester &tester = env.tester;
    const QList<models::Group> groups = bench::makeGroups(nodes, nodes);
    env.state.container.read(groupsProvider.notifier()).setValue(groups);
    controller.updateCurrentUnfoldSet(models::TextSet{groups.front().name});
    auto page = std::make_unique<ProxiesPageModel>(&env.state.container, &controller, &tester);
    ProxyGroupModel *grid = page->groupModel(groups.front().name);
    auto list = std::make_unique<ProxiesListModel>(&env.state.container, &controller, &tester);
    QCoreApplication::processEvents();
    if (!grid || grid->rowCount() != nodes) {
        state.SkipWithError("the group's grid did not open");
        return;
    }

    auto &delays = env.state.container.read(delayDataSourceProvider.notifier());
    double longestMs = 0;
    double totalMs = 0;
    int published = 0;
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kResults; ++i, next = (next + 1) % nodes) {
            QElapsedTimer stall;
            stall.start();
            delays.setDelay(models::Delay{bench::nodeName(next), bench::kTestUrl, 40 + (published + next) % 600});
            QCoreApplication::processEvents();
            const double ms = double(stall.nsecsElapsed()) / 1e6;
            longestMs = std::max(longestMs, ms);
            totalMs += ms;
            ++published;
        }
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["mean_per_result_ms"] = published ? totalMs / published : 0;
    state.counters["rss_mb"] = double(bench::residentBytes()) / (1024.0 * 1024.0);
    list.reset();
    page.reset();
}
BENCHMARK(BM_DelayResultsOnOneLargeGroup)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
