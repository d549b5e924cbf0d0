#!/usr/bin/env bash
# Installs what is needed, builds Release and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset release
cmake --build --preset release --target Vesk VeskHelperService
exec ./build/release/bin/Vesk "$@"
