#!/usr/bin/env bash
# Builds the client and the screenshot harness (test configuration), then renders every page under
# tests/screens/pages in light and dark, in zh_CN and en, each in a real window under Xvfb, fed by the stand-in
# core with a sample profile, into build/screenshots/<page>-<theme>-<locale>.png.
# Arguments are passed to the harness: page names to render only those, --themes, --locales.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset test >/dev/null
cmake --build --preset test -j2 --target Vesk vesk_screens vesk_stand_in_core

out=build/screenshots
rm -rf "$out"
mkdir -p "$out"
# Leaks in the display stack at exit are not ours; the pictures are what this run is for.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1200x24" \
  ./build/test/tests/vesk_screens --pages tests/screens/pages --out "$out" "$@"
