#!/usr/bin/env bash
# Builds the program, writes the demo archive set into demo/ and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ ! -f demo/bigfile.000 ]; then
  build/make-sample-archive demo >/dev/null
fi
echo "Open the folder $(pwd)/demo with OPEN."
exec build/sarkvane "$@"
