#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (ASan + UBSan, with the benchmarks) and runs every test
# through CTest (among them each benchmark program once, briefly, and ./scripts/run.sh itself on this build), then
# builds the fuzz targets in their own configuration and runs each over its seeds and for a short time
# (VESK_FUZZ_SECONDS each, default 30; 0 replays the seeds only), the targets side by side (FUZZ_JOBS at once,
# default one per processor). With arguments (a selection of tests for CTest) the fuzz targets are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset test
cmake --build --preset test
ctest --preset test -j "$(nproc)" "$@"
if [ $# -eq 0 ]; then
  FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}" ./scripts/fuzz.sh "${VESK_FUZZ_SECONDS:-30}"
fi
