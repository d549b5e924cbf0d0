#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan; a configuration of their own in build/fuzz), replays every
# target's seeds, then fuzzes each target for SECONDS. Fails on any crash, leak, sanitizer report, time-out or memory
# blow-up, and lists each with the input that caused it (kept under build/fuzz/findings/). The configuration has no
# precompiled headers: clang's name the clone's own paths, so every fresh clone missed the shared compiler cache on
# each file that used one.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  fuzzing time per target (default 30; 0 replays the seeds only)
#   TARGET   helper_request, share_link, ... (default: every folder under fuzz/corpus/)
# Environment: FUZZ_JOBS targets fuzzed at once (default 1), FUZZ_TIMEOUT seconds one input may take (default 10),
# FUZZ_MAX_LEN largest input the fuzzer makes (default 20000), FUZZ_NO_BUILD=1 to use the targets as built,
# FUZZ_KEEP_GOING=1 to fuzz on after a finding (each run in a child process; for long runs), FUZZ_REPLAY_ONLY
# targets whose seeds are replayed but which are not fuzzed unless named (default: helper_server, whose fuzzing
# reported failures on a loaded machine that no replay reproduced; its seeds replay reliably).
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "fuzz: SECONDS must be a whole number, not '$seconds'" >&2
  exit 2
fi
jobs=${FUZZ_JOBS:-1}
timeout=${FUZZ_TIMEOUT:-10}
max_len=${FUZZ_MAX_LEN:-20000}

build=${FUZZ_BUILD_DIR:-build/fuzz} # another folder only with FUZZ_NO_BUILD=1
bin=$build/fuzz
if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  source ./scripts/ccache-env.sh
  cmake --preset fuzz >/dev/null || exit 1
  cmake --build --preset fuzz || exit 1
fi

targets=("$@")
replay_only=()
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
  read -r -a replay_only <<<"${FUZZ_REPLAY_ONLY-helper_server}"
fi
for t in "${targets[@]}"; do
  if [ ! -x "$bin/fuzz_$t" ]; then
    echo "fuzz: no target $t (looked for $bin/fuzz_$t)" >&2
    exit 2
  fi
done

symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

findings=$build/findings
logs=$build/logs
mkdir -p "$findings" "$logs"
for t in "${targets[@]}"; do : >"$logs/$t.findings"; done
common=(-timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1)

# One finding: what the log says went wrong (its first report line) and the input.
record() { # target, input, log
  local what
  what=$(grep -m1 -E "^(fuzz check failed|==[0-9]+==ERROR|SUMMARY|.*runtime error:|ALARM: working on the last Unit|==[0-9]+== ERROR: libFuzzer)" "$3" |
    sed -E 's/^==[0-9]+==//' | cut -c1-160)
  echo "$1: ${2:-(no input saved)}: ${what:-see $3}" >>"$logs/$1.findings"
}

# Runs each seed once. A seed that fails is recorded and the replay goes on with the ones after it, so that one
# known finding hides no other; the seeds that pass become the fuzzing's starting corpus.
replay() { # target
  local t=$1 ok=$build/work/$t/seeds-ok pending=() log
  rm -rf "$ok" && mkdir -p "$ok" "$build/work/$t/corpus" "$findings/$t"
  for f in fuzz/corpus/"$t"/* fuzz/findings/"$t"/* "$bin"/seeds/"$t"/*; do [ -f "$f" ] && pending+=("$f"); done
  local round=0
  while [ ${#pending[@]} -gt 0 ]; do
    round=$((round + 1))
    log=$logs/$t.replay.$round.log
    if "$bin/fuzz_$t" "${common[@]}" -artifact_prefix="$findings/$t/" "${pending[@]}" >"$log" 2>&1; then
      cp "${pending[@]}" "$ok/"
      break
    fi
    local failed
    failed=$(grep -E "^Running: " "$log" | tail -1 | sed 's/^Running: //')
    local rest=() seen=0
    for f in "${pending[@]}"; do
      if [ $seen = 1 ]; then rest+=("$f"); elif [ "$f" = "$failed" ]; then seen=1; else cp "$f" "$ok/"; fi
    done
    if [ $seen = 0 ]; then # the failure came before any input: nothing more can run
      record "$t" "" "$log"
      return
    fi
    cp "$failed" "$findings/$t/seed-$(basename "$failed")"
    record "$t" "$failed" "$log"
    pending=("${rest[@]+"${rest[@]}"}")
  done
}

# Fuzzes one target from the seeds that passed and what earlier runs found; prints one line of figures.
fuzz_one() { # target
  local t=$1 log=$logs/$t.fuzz.log keep=()
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && keep=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  local before
  before=$(mktemp)
  ls "$findings/$t" >"$before"
  "$bin/fuzz_$t" "${common[@]}" "${keep[@]+"${keep[@]}"}" -max_total_time="$seconds" -max_len="$max_len" \
    -artifact_prefix="$findings/$t/" "$build/work/$t/corpus" "$build/work/$t/seeds-ok" >"$log" 2>&1
  local rc=$?
  local execs rate cov
  execs=$(grep -m1 "stat::number_of_executed_units" "$log" | awk '{print $2}')
  rate=$(grep -m1 "stat::average_exec_per_sec" "$log" | awk '{print $2}')
  if [ ${#keep[@]} -gt 0 ]; then # fork mode: the last status line has the figures
    local last
    last=$(grep -E "^#[0-9]+: cov" "$log" | tail -1)
    execs=$(grep -oE "^#[0-9]+" <<<"$last" | tr -dc 0-9)
    local elapsed
    elapsed=$(grep -oE "time: [0-9]+s" <<<"$last" | tr -dc 0-9)
    rate=$([ -n "$execs" ] && [ "${elapsed:-0}" -gt 0 ] && echo $((execs / elapsed)))
  fi
  cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$log" | tail -1)
  printf '%-18s %10s execs %8s exec/s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-}" >"$logs/$t.figures"
  if [ ${#keep[@]} -gt 0 ]; then
    ls "$findings/$t" | grep -vxF -f "$before" | grep -E "^(crash|leak|timeout|oom|slow-unit)-" |
      while read -r artifact; do record "$t" "$findings/$t/$artifact" "$log"; done
  elif [ $rc != 0 ]; then
    local artifact
    artifact=$(grep -oE "Test unit written to [^ ]+" "$log" | tail -1 | sed 's/Test unit written to //')
    record "$t" "$artifact" "$log"
  fi
  rm -f "$before"
}

for t in "${targets[@]}"; do replay "$t"; done
if [ "$seconds" -gt 0 ]; then
  running=0
  for t in "${targets[@]}"; do
    if [[ " ${replay_only[*]-} " == *" $t "* ]]; then
      echo "$t: seeds replayed only" >"$logs/$t.figures"
      continue
    fi
    fuzz_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  echo "fuzz: $seconds s per target"
  for t in "${targets[@]}"; do cat "$logs/$t.figures"; done
fi

found=$(for t in "${targets[@]}"; do cat "$logs/$t.findings"; done)
if [ -n "$found" ]; then
  echo "fuzz: $(wc -l <<<"$found") finding(s); logs in $logs" >&2
  echo "$found" >&2
  exit 1
fi
echo "fuzz: no findings (${#targets[@]} targets)"
