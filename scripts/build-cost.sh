#!/usr/bin/env bash
# Measures what a cold build of the test configuration costs: builds from an empty folder with the compiler
# cache off, then prints the wall time, the sum of the build jobs' times (job-minutes) and the ten slowest jobs.
# Usage: scripts/build-cost.sh [build folder]   (default: build/cost, emptied first)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/cost}"
rm -rf "$dir"
export CCACHE_DISABLE=1
start=$(date +%s)
cmake --preset test -B "$dir" >/dev/null
cmake --build "$dir"
end=$(date +%s)
python3 - "$dir/.ninja_log" "$((end - start))" <<'PY'
import sys
log, wall = sys.argv[1], int(sys.argv[2])
jobs = {}
with open(log) as f:
    for line in f:
        if line.startswith('#'):
            continue
        start, end, _, target, _ = line.rstrip('\n').split('\t')
        jobs[target] = int(end) - int(start)  # the last run of a target counts
total = sum(jobs.values())
print(f"wall time: {wall / 60:.1f} min")
print(f"job time:  {total / 60000:.1f} job-minutes over {len(jobs)} jobs")
print("slowest jobs:")
for target, ms in sorted(jobs.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {ms / 1000:7.1f} s  {target}")
PY
