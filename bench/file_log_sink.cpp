// FileLogSink under bursts of 100,000 lines: the event loop must stay responsive, so no single
// write() may block for more than a few milliseconds (the file I/O runs on the sink's writer
// thread). Reports the longest single write(), its 99.9th percentile and the burst's total time.
#include "log/file_log_sink.h"
#include "support/brief.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

QStringList sampleLines()
{
    return {
        QStringLiteral("2026-12-14T09:05:03.123 [DEBUG  ] [CORE] [TCP] 192.168.1.23:53211 --> www.google.com:443 "
                       "match RuleSet(proxy) using 香港 01 [Trojan]"),
        QStringLiteral("2026-12-14T09:05:03.125 [DEBUG  ] [CORE] [DNS] resolve api.example.com from udp://8.8.8.8:53"),
        QStringLiteral("2026-12-14T09:05:03.127 [APP    ] [Talmir] [sub] GET "
                       "https://panel.example.com/api/v1/client/subscribe?token=8f14e45fceea167a5a36dedd4bea2543"),
        QStringLiteral(
            "2026-12-14T09:05:03.128 [INFO   ] [Talmir] [auth_service] login ok for alice.smith@example.com"),
        QStringLiteral(
            "2026-12-14T09:05:03.130 [APP    ] [Talmir] [dial] core ready, controller port 51234, mode rule"),
    };
}

void BM_FileLogSinkBurst(benchmark::State &state)
{
    const QStringList lines = sampleLines();
    const int burst = static_cast<int>(state.range(0));
    std::vector<double> durationsUs;
    durationsUs.reserve(static_cast<size_t>(burst) * 3);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        vesk::FileLogSink sink;
        {
            auto init = sink.init(dir.path());
        }
        state.ResumeTiming();
        QElapsedTimer one;
        for (int i = 0; i < burst; ++i) {
            one.start();
            sink.write(lines[i % lines.size()]);
            durationsUs.push_back(one.nsecsElapsed() / 1000.0);
        }
        state.PauseTiming();
        sink.waitForWriter();
        state.ResumeTiming();
    }
    // The longest write shows scheduling noise on a busy machine too; the 99.9th percentile shows
    // what the flush of a batch costs the event loop.
    std::sort(durationsUs.begin(), durationsUs.end());
    state.counters["longest_write_us"] = durationsUs.back();
    state.counters["p999_write_us"] = durationsUs[durationsUs.size() * 999 / 1000];
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_FileLogSinkBurst)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(vesk::bench::iterations(3));

} // namespace
