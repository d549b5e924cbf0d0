#!/usr/bin/env bash
# Installs what is needed, builds Release and starts the client.
#
# The build folder is build/$VESK_RUN_PRESET (a preset of CMakePresets.json, default release; CI points it at the
# test build it already has). It is configured when it has no configuration yet or the presets changed since (a
# preset's settings reach the cache only through a configure); otherwise the build tool alone decides what is stale
# (it configures again itself when a CMake list changed), so a start with nothing changed is quick.
#
# The client runs in its own home folder (VESK_RUN_HOME, default build/run-home), so a developer's real settings
# are never touched. A fresh run home gets one demo profile, so the core starts at once beside the client (the
# stand-in core, unless a real core was placed beside the client).
#
# Unless a real panel is configured (the build's OSS_URL_1, or an account configuration file given in
# VESK_ACCOUNT_CONFIG_FILE), the client is pointed at local stand-ins: the stand-in panel with its demo account,
# and the stand-in object storage that serves the remote configuration naming that panel. The demo account's
# e-mail and password are printed; the stand-ins are stopped when the client exits. The stand-in panel keeps what
# the demo user changes (the sign-in, orders, a bought plan) in the run home, so they are there at the next start.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
preset="${VESK_RUN_PRESET:-release}"
build="build/$preset"
if [[ ! -f "$build/CMakeCache.txt" || CMakePresets.json -nt "$build/CMakeCache.txt" ]]; then
  cmake --preset "$preset"
fi
# CI's check of this script runs it on the test build that CI has just made (VESK_RUN_BUILT=1): building again there,
# while other tests run the same programs, could relink them under those tests.
if [[ "${VESK_RUN_BUILT:-}" != 1 ]]; then
  cmake --build --preset "$preset" --target Vesk VeskHelperService vesk_stand_in_panel vesk_stand_in_object_storage
fi

run_home="${VESK_RUN_HOME:-$PWD/build/run-home}"
data="$run_home/.local/share/Vesk/Vesk"
if [[ ! -f "$data/shared_preferences.json" ]]; then
  mkdir -p "$data/profiles"
  cat >"$data/profiles/demo.yaml" <<'YAML'
proxies:
  - {name: demo-a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, password: demo}
  - {name: demo-b, type: ss, server: 203.0.113.2, port: 443, cipher: aes-128-gcm, password: demo}
proxy-groups:
  - {name: Proxy, type: select, proxies: [demo-a, demo-b]}
rules:
  - MATCH,Proxy
YAML
  # VESK_RUN_MIXED_PORT: the core's proxy port for this run home (CI's check gives a free one, so that the core never
  # meets another test's core on the default port).
  patch=""
  if [[ -n "${VESK_RUN_MIXED_PORT:-}" ]]; then
    patch=",\\\"patchClashConfig\\\":{\\\"mixed-port\\\":$((VESK_RUN_MIXED_PORT))}"
  fi
  cat >"$data/shared_preferences.json" <<JSON
{"config": "{\\"profiles\\":[{\\"id\\":\\"demo\\",\\"label\\":\\"Demo\\",\\"autoUpdate\\":false,\\"autoUpdateDuration\\":86400000000}],\\"currentProfileId\\":\\"demo\\"$patch}"}
JSON
fi

client_env=(HOME="$run_home" XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share"
  XDG_CACHE_HOME="$run_home/.cache")
real_panel="$(sed -n 's/^OSS_URL_1:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [[ -n "$real_panel" || -n "${VESK_ACCOUNT_CONFIG_FILE:-}" ]]; then
  exec env "${client_env[@]}" "$build"/bin/Vesk "$@"
fi

stand_ins="$run_home/stand-ins"
mkdir -p "$stand_ins"
rm -f "$stand_ins"/*.port
pids=()
stop_stand_ins() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_stand_ins EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$build"/stand-ins/panel/VeskPanel --mode vuzuzi --port-file "$stand_ins/panel.port" \
  --state-file "$stand_ins/panel-state.json" >"$stand_ins/panel.log" 2>&1 &
pids+=($!)
"$build"/stand-ins/object_storage/VeskObjectStorage --port-file "$stand_ins/storage.port" \
  >"$stand_ins/storage.log" 2>&1 &
pids+=($!)
for name in panel storage; do
  for _ in $(seq 100); do
    [[ -s "$stand_ins/$name.port" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$stand_ins/$name.port" ]]; then
    echo "the stand-in $name did not start; see $stand_ins/$name.log" >&2
    exit 1
  fi
done
panel_url="http://127.0.0.1:$(cat "$stand_ins/panel.port")"
storage_url="http://127.0.0.1:$(cat "$stand_ins/storage.port")"
# The remote configuration lists the one stand-in panel; it is served as plain JSON, which the client accepts.
curl -fsS -X POST "$storage_url/__stub/objects" -H 'Content-Type: application/json' \
  -d "{\"/config.json\": {\"json\": {\"panels\": {\"vuzuzi\": [{\"url\": \"$panel_url\", \"description\": \"stand-in\"}]}}}}" \
  >/dev/null
# The panel encrypts subscriptions with the key the client was built with; a build without one uses the
# client's placeholder key.
xor_key="$(sed -n 's/^XOR_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")"
xor_key="${xor_key:-XOR_KEY_NOT_SUPPLIED_BY_THE_BLD_}"
curl -fsS -X POST "$panel_url/__stub/subscription" -H 'Content-Type: application/json' \
  -d "{\"key\": \"$xor_key\"}" >/dev/null
sed "s|^  sources: \[\]|  sources:\n    - {name: stand-in, url: \"$storage_url/config.json\"}|" \
  app/assets/config/config.yaml >"$stand_ins/config.yaml"

echo "Stand-in panel at $panel_url (remote configuration at $storage_url/config.json)."
echo "Sign in with the demo account:  e-mail demo@example.com   password demo-password"
status=0
env "${client_env[@]}" VESK_ACCOUNT_CONFIG_FILE="$stand_ins/config.yaml" "$build"/bin/Vesk "$@" || status=$?
exit "$status"
