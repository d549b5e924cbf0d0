#!/usr/bin/env bash
# Runs a command beside as many busy loops as the machine has processors (BUSY_LOOPS to choose another number), the
# load the client's figures are held to, and ends the loops with it. Runs the command RUNS times (default 1).
#   bench/busy_beside.sh build/release/bench/bench_subscription_import --benchmark_filter=/20000/
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
loops=()
stop_loops() {
  # Only the loops this script started, each by its own id.
  for pid in "${loops[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq "${BUSY_LOOPS:-$(nproc)}"); do
  bash -c 'while :; do :; done' &
  loops+=("$!")
done
status=0
for _ in $(seq "${RUNS:-1}"); do
  "$@" || status=$?
done
exit "$status"
