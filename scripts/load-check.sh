#!/usr/bin/env bash
# The load check, to run before stopping work: builds the test configuration as ./scripts/test.sh does, then runs the
# same CTest tests while as many busy loops as the machine has processors compete with them for every core. A test
# that waits a fixed budget of real time, or that loses a race a slow machine decides the other way, fails here; the
# suite is meant to pass as it does on a quiet machine. The loops are always ended when the script ends, however it
# ends.
#
# Usage: scripts/load-check.sh [CTEST ARGUMENTS...]   (a selection of tests, e.g. -R ClientJourney --repeat until-fail:3)
# Environment: VESK_LOAD_LOOPS busy loops beside the tests (default: one per processor),
#              VESK_LOAD_FUZZ=1 to run the fuzz targets afterwards, under the same load, as test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset test
cmake --build --preset test

loops="${VESK_LOAD_LOOPS:-$(nproc)}"
if ! [[ "$loops" =~ ^[0-9]+$ ]]; then
  echo "load-check: VESK_LOAD_LOOPS must be a whole number, not '$loops'" >&2
  exit 2
fi
busy=()
stop_loops() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for ((i = 0; i < loops; ++i)); do
  # A subshell of its own, so that its pid is the loop's and nothing else ends with it. Now and then it looks
  # whether this script is still there ($$ is the script's pid in the subshell too): a script killed outright,
  # without its traps, leaves no loop behind for long.
  (while kill -0 $$ 2>/dev/null; do for ((j = 0; j < 200000; ++j)); do :; done; done) &
  busy+=($!)
done
echo "load-check: ${#busy[@]} busy loops beside the tests"

status=0
ctest --preset test -j "$(nproc)" "$@" || status=$?
if [[ "$status" == 0 && "${VESK_LOAD_FUZZ:-}" == 1 ]]; then
  FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}" ./scripts/fuzz.sh "${VESK_FUZZ_SECONDS:-30}" || status=$?
fi
stop_loops
if [[ "$status" == 0 ]]; then
  echo "load-check: passed with $loops busy loops beside the tests"
else
  echo "load-check: FAILED (exit $status) with $loops busy loops beside the tests" >&2
fi
exit "$status"
