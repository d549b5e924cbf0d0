#!/usr/bin/env bash
# What the client costs while nothing changes: the client started by scripts/run.sh against its stand-ins, in a real
# window on a virtual display (software rendering), signed in by the journey driver ("idle"), and left alone on the
# account home, first disconnected and then connected. For each, the processor time the client's process used over
# IDLE_SECONDS (default 30) after a settling time of SETTLE_SECONDS (default 5) is printed as a share of one core
# (goal: at most 2 %). Only the client's own process is counted, not the core or the stand-ins.
#   BUILD_DIR   build/<preset> of this source tree with the client, the stand-ins and the journey driver
#               (default: build/release, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
IDLE_SECONDS="${IDLE_SECONDS:-30}"
SETTLE_SECONDS="${SETTLE_SECONDS:-5}"
BUILD_DIR="${BUILD_DIR:-build/release}"
preset="$(basename "$BUILD_DIR")"
if [[ "$(realpath -m "$BUILD_DIR")" != "$(realpath -m "build/$preset")" ]]; then
  echo "idle.sh: $BUILD_DIR is not build/<preset> of this source tree, the only build folders run.sh knows" >&2
  exit 1
fi
driver="$BUILD_DIR/journey-plugins/generic/libvesk_journey_driver.so"
if [[ ! -x "$BUILD_DIR/bin/Vesk" || ! -f "$driver" ]]; then
  source ./scripts/ccache-env.sh
  [[ -f "$BUILD_DIR/CMakeCache.txt" ]] || cmake --preset "$preset" >/dev/null
  cmake --build "$BUILD_DIR" --target Vesk vesk_journey_driver vesk_stand_in_panel vesk_stand_in_object_storage \
    vesk_stand_in_core -j3
fi
# A real window: on the offscreen platform nothing is drawn, and drawing is what idle frames cost.
if [[ -z "${IDLE_ON_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" env IDLE_ON_DISPLAY=1 IDLE_SECONDS="$IDLE_SECONDS" \
    SETTLE_SECONDS="$SETTLE_SECONDS" BUILD_DIR="$BUILD_DIR" "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vesk-idle.XXXXXX")"
journey="$work/journey.log"
output="$work/run.out"
mixed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# Its own session, so that everything run.sh starts is ended with it.
VESK_RUN_PRESET="$preset" VESK_RUN_BUILT=1 VESK_RUN_HOME="$work/home" VESK_RUN_MIXED_PORT="$mixed_port" \
  QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH="$(realpath "$BUILD_DIR")/journey-plugins" QT_QPA_GENERIC_PLUGINS=journey \
  VESK_JOURNEY=idle VESK_JOURNEY_LOG="$journey" VESK_JOURNEY_EMAIL=demo@example.com \
  VESK_JOURNEY_PASSWORD=demo-password setsid ./scripts/run.sh </dev/null >"$output" 2>&1 &
run_pid=$!
finish() {
  kill -TERM -- "-$run_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 -- "-$run_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  [[ -n "${keep:-}" ]] || rm -rf "$work"
}
trap finish EXIT

fail() {
  keep=1
  echo "idle.sh: $1 (the run home and the logs stay in $work)" >&2
  [[ -s "$journey" ]] && sed 's/^/  journey: /' "$journey" >&2
  tail -n 30 "$output" | sed 's/^/  run.sh: /' >&2
  exit 1
}

# Waits for the journey driver's line, at most `limit` seconds.
await_step() {
  local line="$1" limit="$2"
  for ((tick = 0; tick < limit * 10; ++tick)); do
    grep -qxF "$line" "$journey" 2>/dev/null && return 0
    grep -q '^fail ' "$journey" 2>/dev/null && fail "the journey failed before \"$line\""
    kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended before \"$line\""
    sleep 0.1
  done
  fail "no \"$line\" after $limit s"
}

client_pid() {
  local pid
  pid="$(pgrep -s "$run_pid" -x Vesk | head -n 1 || true)"
  [[ -n "$pid" ]] || fail "no client process in run.sh's session"
  echo "$pid"
}

# Processor time of a process so far, in clock ticks (user and system, its own threads).
cpu_ticks() {
  local stat
  read -r stat <"/proc/$1/stat"
  stat="${stat##*) }"
  # Fields after the command: state is the first, utime the 12th and stime the 13th.
  awk '{ print $12 + $13 }' <<<"$stat"
}

measure() {
  local name="$1" pid before after start end
  pid="$(client_pid)"
  sleep "$SETTLE_SECONDS"
  before="$(cpu_ticks "$pid")"
  start="$(date +%s%N)"
  sleep "$IDLE_SECONDS"
  after="$(cpu_ticks "$pid")"
  end="$(date +%s%N)"
  awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" -v ns="$((end - start))" -v name="$name" \
    'BEGIN { printf "%-22s %6.2f %% of a core over %.1f s\n", name, 100 * ticks / hz / (ns / 1e9), ns / 1e9 }'
}

await_step "ok home" 180
measure "home, disconnected"
touch "$journey.go"
await_step "ok connected" 60
await_step "done" 10
measure "home, connected"
echo "goal: at most 2 % of a core each"
