#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (ASan + UBSan) and runs every test through CTest, then
# runs the fuzz targets (built in their own configuration) over their seeds and each for a short time
# (VESK_FUZZ_SECONDS each, default 30; 0 replays the seeds only), side by side (FUZZ_JOBS at once, default one per
# processor). With arguments (a selection of tests for CTest) the fuzz targets are left out.
#
# The fuzz configuration builds beside the test configuration, on two jobs of its own. Measured on an eight-processor
# machine, that takes as long as building the two one after the other, no less; it is kept until the serial order
# has had a clean run of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset test

fuzz_build=""
if [ $# -eq 0 ]; then
  mkdir -p build
  fuzz_log=build/fuzz-build.log
  # In a process group of its own, so that a failing step here can end it with its compilers.
  setsid -w bash -c 'cmake --preset fuzz && cmake --build --preset fuzz -j "$1"' _ "${VESK_FUZZ_BUILD_JOBS:-2}" \
    >"$fuzz_log" 2>&1 &
  fuzz_build=$!
fi
trap '[ -n "$fuzz_build" ] && kill -- "-$fuzz_build" 2>/dev/null || true' EXIT

cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)" "$@"

if [ -n "$fuzz_build" ]; then
  if ! wait "$fuzz_build"; then
    fuzz_build=""
    echo "test: the fuzz configuration did not build; the end of $fuzz_log:" >&2
    tail -n 60 "$fuzz_log" >&2
    exit 1
  fi
  fuzz_build=""
  FUZZ_NO_BUILD=1 FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}" ./scripts/fuzz.sh "${VESK_FUZZ_SECONDS:-30}"
fi
