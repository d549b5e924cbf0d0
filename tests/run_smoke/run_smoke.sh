#!/usr/bin/env bash
# CI's check of the README's run command itself: scripts/run.sh on the test build it already has (VESK_RUN_PRESET),
# on the offscreen platform, in a fresh run home, with the stand-ins it starts and the journey driver as its user
# ("smoke": sign in with the demo account, see the plan on the account home, connect, disconnect, quit). Passes when
# every step was seen, run.sh exited 0 by itself and no process it started is left.
# Usage: run_smoke.sh <source folder> <build folder (build/<preset> of the source folder)>
set -uo pipefail
source_dir="$(realpath "$1")"
build_dir="$(realpath "$2")"
# Only bounds a hang (each of the driver's steps has its own bound): a sanitizer build on a busy machine takes many
# times the quiet machine's ten seconds. CTest's timeout of this check (tests/CMakeLists.txt) leaves room for it.
limit="${VESK_RUN_SMOKE_SECONDS:-540}"
steps=("signed in" "plan shown" "connected" "disconnected" "quit")
# The demo account the driver signs in with: the driver takes it when the client starts, before run.sh has said it,
# so it is given here and compared below with what run.sh printed.
email="demo@example.com"
password="demo-password"

preset="$(basename "$build_dir")"
if [[ "$(realpath -m "$source_dir/build/$preset")" != "$build_dir" ]]; then
  echo "FAIL: $build_dir is not build/<preset> of $source_dir, the only build folders run.sh knows"
  exit 1
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/vesk-run-smoke.XXXXXX")"
home="$work/home"
journey="$work/journey.log"
output="$work/run.out"
mkdir -p "$home"
# A proxy port of this run's own: other tests' cores run beside it, and a core finding its port held fails to start.
mixed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# Its own session, so everything run.sh starts can be found (and, after a failure, ended) by session id.
VESK_RUN_PRESET="$preset" VESK_RUN_BUILT=1 VESK_RUN_HOME="$home" VESK_RUN_MIXED_PORT="$mixed_port" QT_QPA_PLATFORM=offscreen \
  QT_PLUGIN_PATH="$build_dir/journey-plugins" QT_QPA_GENERIC_PLUGINS=journey VESK_JOURNEY=smoke \
  VESK_JOURNEY_LOG="$journey" VESK_JOURNEY_EMAIL="$email" VESK_JOURNEY_PASSWORD="$password" \
  setsid "$source_dir/scripts/run.sh" </dev/null >"$output" 2>&1 &
run_pid=$!

# What run.sh started: the processes of its session, and any other (one that left the session) whose environment
# is run.sh's (it names this run's journey log) or whose command line is within the run home. Builtins only: they
# are quick, and nothing started here names the run home itself.
leftovers() {
  local dir pid stat session args environment variable mine
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    [[ "$pid" == "$$" || "$pid" == "$BASHPID" ]] && continue
    read -r stat 2>/dev/null <"$dir/stat" || continue
    read -r _ _ _ session _ <<<"${stat##*) }"
    args=() environment=()
    mapfile -d '' -t args 2>/dev/null <"$dir/cmdline"
    mapfile -d '' -t environment 2>/dev/null <"$dir/environ"
    mine=0
    [[ "$session" == "$run_pid" || " ${args[*]} " == *"$work"* ]] && mine=1
    for variable in "${environment[@]}"; do
      [[ "$variable" == "VESK_JOURNEY_LOG=$journey" ]] && mine=1
    done
    [[ "$mine" == 1 ]] && echo "$pid ${args[*]}"
  done
}

step_failed() {
  local step="$1" why="$2" log
  echo "FAIL at \"$step\": $why"
  if [[ -s "$journey" ]]; then
    echo "--- journey driver ---"
    cat "$journey"
  fi
  echo "--- run.sh and the client (tail) ---"
  tail -n 60 "$output"
  for log in "$home"/stand-ins/*.log; do
    [[ -f "$log" ]] || continue
    echo "--- $(basename "$log") (tail) ---"
    tail -n 30 "$log"
  done
}

status=""
for ((tick = 0; tick < limit * 10; ++tick)); do
  if ! kill -0 "$run_pid" 2>/dev/null; then
    wait "$run_pid"
    status=$?
    break
  fi
  sleep 0.1
done
failed=0
if [[ -z "$status" ]]; then
  kill -TERM -- "-$run_pid" 2>/dev/null
  sleep 3
  kill -KILL -- "-$run_pid" 2>/dev/null
  wait "$run_pid" 2>/dev/null
fi
for step in "${steps[@]}"; do
  if ! grep -qxF "ok $step" "$journey" 2>/dev/null; then
    if [[ -z "$status" ]]; then
      step_failed "$step" "run.sh had not ended after $limit s"
    else
      step_failed "$step" "the driver did not report it (run.sh exited $status)"
    fi
    failed=1
    break
  fi
done
if [[ "$failed" == 0 && -z "$status" ]]; then
  step_failed "exit" "every step was reported, but run.sh had not ended after $limit s"
  failed=1
elif [[ "$failed" == 0 && "$status" != 0 ]]; then
  step_failed "exit" "run.sh exited $status, not 0"
  failed=1
fi
printed="$(sed -n 's/^Sign in with the demo account: *e-mail \([^ ]*\) *password \([^ ]*\)$/\1 \2/p' "$output")"
if [[ "$failed" == 0 && "$printed" != "$email $password" ]]; then
  step_failed "signed in" "run.sh printed the demo account \"$printed\", not \"$email $password\" that signed in"
  failed=1
fi

# Whatever run.sh started ends with it: the stand-ins are stopped, the client stops its core. Grace for processes on
# their way out, which on a busy machine (a sanitizer build's exit included) can take many seconds; the wait ends as
# soon as none is left.
for ((tick = 0; tick < 600; ++tick)); do
  [[ -z "$(leftovers)" ]] && break
  sleep 0.1
done
left="$(leftovers)"
if [[ -n "$left" ]]; then
  [[ "$failed" == 0 ]] && step_failed "no process left" "still running after run.sh ended:"$'\n'"$left"
  failed=1
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null; done <<<"$left"
fi

if [[ "$failed" == 0 ]]; then
  echo "run.sh: signed in, plan shown, connected, disconnected and quit; nothing left running"
  rm -rf "$work"
else
  echo "(the run home and the logs stay in $work)"
fi
exit "$failed"
