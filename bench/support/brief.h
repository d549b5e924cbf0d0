#pragma once

// CI runs every benchmark program once, briefly (VESK_BENCH_BRIEF set), to see that it still builds and runs; its
// figures are not read there. A time or an iteration count a benchmark sets for itself wins over the command
// line's, so such settings go through these.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vesk::bench {

inline bool brief()
{
    return std::getenv("VESK_BENCH_BRIEF") != nullptr;
}

inline double minTime(double seconds)
{
    return brief() ? 1e-3 : seconds;
}

inline benchmark::IterationCount iterations(benchmark::IterationCount count)
{
    return brief() ? 1 : count;
}

// Runs what the program registered, once its application object exists.
inline int runRegisteredBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vesk::bench
