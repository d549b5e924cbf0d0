#!/usr/bin/env bash
# Builds the client and the screenshot harness (test configuration), then renders every page under
# tests/screens/pages in light and dark, in zh_CN, en, ja and ru, each in a real window under Xvfb, fed by the
# stand-in core with a sample profile, into build/screenshots/<page>-<theme>-<locale>.png; and the tray menu
# (disconnected, connected) into tray-menu-<state>-<theme>-<locale>.png.
# Arguments are passed to the harness: page names to render only those ("tray-menu" for the menu), --themes,
# --locales.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
# A configured tree reconfigures itself when a build file changes; configuring again costs seconds for nothing.
if [ ! -f build/test/CMakeCache.txt ]; then
  cmake --preset test >/dev/null
fi
cmake --build --preset test -j2 --target Vesk vesk_screens vesk_stand_in_core

out=build/screenshots
rm -rf "$out"
mkdir -p "$out"
# Leaks in the display stack at exit are not ours, nor the web engine's mismatched deletes (the article pages show
# a web view); the pictures are what this run is for.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:new_delete_type_mismatch=0}"
export QT_QPA_PLATFORM=xcb
harness=(./build/test/tests/vesk_screens --pages tests/screens/pages --out "$out")
# The light and the dark pictures are rendered side by side, one process each on the same display, which halves
# the run; a caller who names the themes gets a single process.
themes=(light dark)
for arg in "$@"; do
  case "$arg" in --themes | --themes=*) themes=("") ;; esac
done
exec xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
  themes=$1; shift
  pids=()
  for theme in $themes; do
    "$@" --themes "$theme" &
    pids+=($!)
  done
  if [ -z "$themes" ]; then
    exec "$@"
  fi
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  exit $status
' screenshots "${themes[*]}" "${harness[@]}" "$@"
