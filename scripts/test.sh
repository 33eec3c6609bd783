#!/usr/bin/env bash
# Builds the project and runs every test. Optional argument: a CMake preset
# (default, debug, asan-ubsan, tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)" --timeout 600
