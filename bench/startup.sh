#!/usr/bin/env bash
# Cold start to the first frame: the client beside a bare Qt Quick window of the same size, each started RUNS
# times in turn (default 5) in a fresh home folder, under Xvfb when there is no display. Prints every run and the
# medians, and as the headline the ratio of the client's main window (its first frame, VESK_READY_FILE) to the bare
# window (goal: at most 1.5); the splash's first frame (VESK_FIRST_FRAME_FILE) is shown beside it. Every run of that
# headline starts with empty caches, as the very first start does: the graphics driver then compiles every shader the
# first frame uses, which is most of the client's time under a software renderer. A second set of runs shares one
# cache folder per program, warmed by a start that is not counted, as a returning user's start does.
#   BUILD_DIR   a configured build with Vesk and bench_bare_window (default: build/release, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
if [[ -n "${BUILD_DIR:-}" ]]; then
  # A build named by the caller is used as it is: building another one here would cost a whole release build.
  if [[ ! -x "$BUILD_DIR/bin/Vesk" || ! -x "$BUILD_DIR/bench/bench_bare_window" ]]; then
    echo "startup.sh: $BUILD_DIR has no bin/Vesk or bench/bench_bare_window" >&2
    exit 1
  fi
fi
BUILD_DIR="${BUILD_DIR:-build/release}"
if [[ ! -x "$BUILD_DIR/bin/Vesk" || ! -x "$BUILD_DIR/bench/bench_bare_window" ]]; then
  source ./scripts/ccache-env.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target Vesk bench_bare_window -j3
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  if command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" env RUNS="$RUNS" BUILD_DIR="$BUILD_DIR" "$0" "$@"
  fi
  export QT_QPA_PLATFORM=offscreen
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One cold start: milliseconds from exec to the first-frame file (the bare window writes none: its ready file counts)
# and to the ready file, as "first ready", then the process is ended.
time_one() {
  local program="$1" cache="${2:-}" home="$work/home-$RANDOM$RANDOM" ready="$work/ready-$RANDOM$RANDOM" first="$work/first-$RANDOM$RANDOM"
  mkdir -p "$home"
  [[ -z "$cache" ]] && cache="$home/.cache"
  local start first_end="" end pid
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$cache" \
    VESK_READY_FILE="$ready" VESK_FIRST_FRAME_FILE="$first" "$program" >"$work/out.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 6000); do
    [[ -z "$first_end" && -s "$first" ]] && first_end=$(date +%s%N)
    [[ -s "$ready" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  end=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [[ ! -s "$ready" ]]; then
    echo "no first frame from $program" >&2
    cat "$work/out.log" >&2
    exit 1
  fi
  [[ -z "$first_end" ]] && first_end=$end
  echo "$(( (first_end - start) / 1000000 )) $(( (end - start) / 1000000 ))"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

client=() main=() bare=()
for i in $(seq 1 "$RUNS"); do
  read -r c m < <(time_one "$BUILD_DIR/bin/Vesk"); read -r b _ < <(time_one "$BUILD_DIR/bench/bench_bare_window")
  client+=("$c"); main+=("$m"); bare+=("$b")
  echo "run $i: client ${c} ms (main window ${m} ms), bare window ${b} ms"
done
mc=$(printf '%s\n' "${client[@]}" | median)
mm=$(printf '%s\n' "${main[@]}" | median)
mb=$(printf '%s\n' "${bare[@]}" | median)
ratio() { awk -v c="$1" -v b="$2" 'BEGIN {printf "%.2f", c / b}'; }
# The headline is what a user waits for: the main window against the bare window of the same run.
echo "median: main window ${mm} ms, bare window ${mb} ms, ratio $(ratio "$mm" "$mb") (goal <= 1.50);" \
  "splash ${mc} ms, ratio $(ratio "$mc" "$mb")"

# Warm caches: one uncounted start of each program fills its cache folder, which every counted run then reuses.
mkdir -p "$work/cache-client" "$work/cache-bare"
time_one "$BUILD_DIR/bin/Vesk" "$work/cache-client" >/dev/null
time_one "$BUILD_DIR/bench/bench_bare_window" "$work/cache-bare" >/dev/null
wmain=() wbare=()
for i in $(seq 1 "$RUNS"); do
  read -r _ m < <(time_one "$BUILD_DIR/bin/Vesk" "$work/cache-client")
  read -r b _ < <(time_one "$BUILD_DIR/bench/bench_bare_window" "$work/cache-bare")
  wmain+=("$m"); wbare+=("$b")
  echo "warm run $i: main window ${m} ms, bare window ${b} ms"
done
wm=$(printf '%s\n' "${wmain[@]}" | median)
wb=$(printf '%s\n' "${wbare[@]}" | median)
echo "warm caches: main window ${wm} ms, bare window ${wb} ms, ratio $(ratio "$wm" "$wb")"
