#!/usr/bin/env bash
# `sarkvane-cli list --json` and `list --long` over caches of 1,000,000 and
# 5,000,000 records against `cat` of their own output, interleaved in one run
# (goal: ratio at most 3), and the peak memory of each against the size of the
# cache it maps (goal: within a few MiB, as plain `list` is).
#   bench/ratio/list_formats.sh [BUILD_DIR] [REPS] [RECORDS...]
set -euo pipefail
build=${1:-build}
reps=${2:-9}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000000 5000000)
work=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-list-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
cli="$build/sarkvane-cli"
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
uptime
for count in "${counts[@]}"; do
  folder="$work/set-$count"
  "$build/make-large-cache" "$folder" "$count"
  cache_kib=$(($(stat -c %s "$folder/bigfile.cache") / 1024))
  echo "$count records, a cache of $((cache_kib / 1024)) MiB; plain list peaks at" \
    "$(($(peak_kib "$cli" list "$folder") / 1024)) MiB"
  for style in --json --long; do
    out="$work/out$style"
    "$cli" list "$folder" "$style" > "$out"
    echo "list $style ($(($(stat -c %s "$out") / 1048576)) MiB of text) vs cat of it:"
    "$build/side-by-side" --reps "$reps" "$cli" list "$folder" "$style" -- cat "$out"
    echo "  peak memory $(($(peak_kib "$cli" list "$folder" "$style") / 1024)) MiB"
    rm -f "$out"
  done
  rm -rf "$folder"
done
