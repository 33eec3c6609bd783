#!/usr/bin/env bash
# Builds the project and runs every test. Optional argument: a CMake preset
# (default, debug, release, asan-ubsan, tsan; tsan runs the tests labelled
# "threads"). SARKVANE_WERROR=ON in the environment makes every compiler
# warning an error, as CI has it; SARKVANE_JOBS sets how many compilers and
# tests run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" -DSARKVANE_WERROR="${SARKVANE_WERROR:-OFF}" >/dev/null
jobs="${SARKVANE_JOBS:-$(nproc)}"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" --timeout 600
