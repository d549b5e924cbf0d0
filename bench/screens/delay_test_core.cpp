// A delay test of 1,000 nodes against the stand-in core, every node answering after 50 ms: the wall time beside the
// ideal of 24 requests at a time (1,000 / 24 × 50 ms) in the same run, and the UI thread's busy time per result.
// The goal is a wall time of at most 1.3 × the ideal.

#include "bench_env.h"

#include "bench/support/brief.h"
#include "core/core_requests.h"
#include "core/delay_test.h"
#include "core/mihomo_controller.h"
#include "stand-ins/core/stub_core_control.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vesk;

namespace {

constexpr int kNodes = 1000;
constexpr int kAnswerMs = 50;

void BM_DelayTestThousandNodes(benchmark::State &state)
{
    // Declared before the tester, which holds a pointer to its container, so it is destroyed after
    // it.
    bench::BenchState env;
    test::StubCore core;
    core.writeConfig(bench::benchProfile(core.baseConfig(), kNodes));
    if (!core.start()) {
        state.SkipWithError(("the stand-in core did not start: " + core.errorOutput()).toStdString().c_str());
        return;
    }
    const std::string script = R"({"delays": {"*": {"slow": )" + std::to_string(kAnswerMs) + "}}}";
    if (!core.script(nlohmann::ordered_json::parse(script))) {
        state.SkipWithError("the stand-in core refused the delay script");
        return;
    }
    auto controller =
        std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret());
    CoreRequests requests([controller] { return controller; });
    DelayTester tester(&env.container, [&requests](QString url, QString name, int timeoutMs) {
        return requests.getDelay(std::move(url), std::move(name), timeoutMs);
    });
    QList<models::Proxy> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(models::Proxy{bench::nodeName(i), QStringLiteral("Shadowsocks"), std::nullopt});

    // The cast keeps the fraction: with 24 workers this is about 2083 ms, where integer division
    // would give 41 × 50 = 2050.
    const double idealMs = double(kNodes) / DelayTester::maxWorkers * kAnswerMs;
    double wallMs = 0;
    double busyMicros = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        const qint64 cpuBefore = bench::threadCpuMicros();
        wall.start();
        bench::runToEnd(tester.delayTest(nodes, bench::kTestUrl));
        const double elapsed = double(wall.nsecsElapsed()) / 1e6;
        // The event loop sleeps while answers are pending, and that sleep costs no thread CPU
        // time, so this counts work only.
        busyMicros += double(bench::threadCpuMicros() - cpuBefore);
        wallMs += elapsed;
        // UseManualTime reports the time given here, which the library takes in seconds.
        state.SetIterationTime(elapsed / 1000.0);
    }
    const double iterations = double(state.iterations());
    state.counters["wall_ms"] = wallMs / iterations;
    state.counters["ideal_ms"] = idealMs;
    state.counters["wall_over_ideal"] = wallMs / iterations / idealMs;
    state.counters["ui_busy_us_per_result"] = busyMicros / iterations / kNodes;
    core.stop();
}
BENCHMARK(BM_DelayTestThousandNodes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vesk::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
