#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly, starting from its
# kept corpus (regression inputs included).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="fuzz/corpus/$name"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$work" "$corpus" 2>&1 | tail -n 3
  rm -rf "$work"
done
