#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (ASan + UBSan) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source ./scripts/ccache-env.sh
cmake --preset test
cmake --build --preset test
ctest --preset test -j "$(nproc)" "$@"
