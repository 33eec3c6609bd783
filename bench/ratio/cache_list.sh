#!/usr/bin/env bash
# `sarkvane-cli list` over a cache of 1,000,000 records against `cat` of the same
# cache, interleaved in one run (goal: ratio within 2).
#   bench/ratio/cache_list.sh [BUILD_DIR] [REPS]
set -euo pipefail
build=${1:-build}
reps=${2:-9}
folder=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-list-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/make-large-cache" "$folder" 1000000
cat "$folder/bigfile.cache" > /dev/null  # both sides read it warm
echo "list of a 1,000,000-record cache vs cat of it:"
"$build/side-by-side" --reps "$reps" "$build/sarkvane-cli" list "$folder" -- cat "$folder/bigfile.cache"
