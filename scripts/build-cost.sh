#!/usr/bin/env bash
# Measures what a cold build of the test configuration costs: builds from an empty folder with the compiler
# cache off, then prints the wall time, the sum of the build jobs' times (job-minutes) and the ten slowest jobs.
# Then, for each file named in TOUCH (paths from the repository's root, separated by spaces), touches it and
# measures the rebuild that follows in the same way: what an edit to that file costs.
# Usage: [TOUCH="app/runtime/task.h …"] scripts/build-cost.sh [build folder]   (default: build/cost, emptied first)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/cost}"
rm -rf "$dir"
export CCACHE_DISABLE=1

# report <first line of .ninja_log to count> <wall seconds> <title>
report() {
  python3 - "$dir/.ninja_log" "$1" "$2" "$3" <<'PY'
import sys
log, first, wall, title = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
jobs = {}
with open(log) as f:
    for number, line in enumerate(f, 1):
        if line.startswith('#') or number < first:
            continue
        start, end, _, target, _ = line.rstrip('\n').split('\t')
        jobs[target] = int(end) - int(start)  # the last run of a target counts
total = sum(jobs.values())
print(f"== {title}")
print(f"wall time: {wall / 60:.1f} min")
print(f"job time:  {total / 60000:.1f} job-minutes over {len(jobs)} jobs")
print("slowest jobs:")
for target, ms in sorted(jobs.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {ms / 1000:7.1f} s  {target}")
PY
}

start=$(date +%s)
cmake --preset test -B "$dir" >/dev/null
cmake --build "$dir"
report 1 "$(($(date +%s) - start))" "cold build"
for file in ${TOUCH:-}; do
  first=$(($(wc -l < "$dir/.ninja_log") + 1))
  touch "$file"
  start=$(date +%s)
  cmake --build "$dir" >/dev/null
  report "$first" "$(($(date +%s) - start))" "rebuild after touching $file"
done
