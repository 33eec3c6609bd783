#!/usr/bin/env bash
# Builds the project and runs every test. Optional argument: a CMake preset
# (default, debug, release, asan-ubsan, tsan). SARKVANE_WERROR=ON in the
# environment makes every compiler warning an error, as CI has it.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" -DSARKVANE_WERROR="${SARKVANE_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)" --timeout 600
