#!/usr/bin/env bash
# Installs what is needed, builds Release and starts the client.
#
# The client runs in its own home folder (VESK_RUN_HOME, default build/run-home), so a developer's real settings
# are never touched. A fresh run home gets one demo profile, so the core starts at once beside the client (the
# stand-in core, unless a real core was placed beside the client).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset release
cmake --build --preset release --target Vesk VeskHelperService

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
  cat >"$data/shared_preferences.json" <<'JSON'
{"config": "{\"profiles\":[{\"id\":\"demo\",\"label\":\"Demo\",\"autoUpdate\":false,\"autoUpdateDuration\":86400000000}],\"currentProfileId\":\"demo\"}"}
JSON
fi
exec env HOME="$run_home" XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share" \
  XDG_CACHE_HOME="$run_home/.cache" ./build/release/bin/Vesk "$@"
