#!/usr/bin/env bash
# extract-all of many small textures (64x64 DXT1, 2 KiB of pixels) against a
# plain copy of the same bytes (one read, then open, write, close per file),
# interleaved in one run, each side into a folder emptied before every run.
# Goal: ratio at most 1.2. The same is timed on one core too, where the
# batch makes every file on its own thread. The system calls of one
# extract-all's own thread are counted too when strace is there.
#   bench/ratio/export_vs_copy.sh [BUILD_DIR] [TEXTURES] [REPS]
# The set and the output folders are removed at exit.
set -euo pipefail
build=${1:-build}
count=${2:-10000}
reps=${3:-9}
folder=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-export-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/export-set" make "$folder/set" "$count"
mkdir "$folder/ours" "$folder/copy"
empty="find $folder/ours $folder/copy -mindepth 1 -delete"
# Both outputs must be the same bytes, or the pair measures nothing.
"$build/sarkvane-cli" extract-all "$folder/set" "$folder/ours" >/dev/null 2>&1
"$build/export-set" copy "$folder/set" "$folder/copy"
diff -r "$folder/ours" "$folder/copy" >/dev/null || { echo "the outputs differ" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "extract-all of $count small textures vs a plain copy:"
"$build/side-by-side" --reps "$reps" --before "$empty" \
  "$build/sarkvane-cli" extract-all "$folder/set" "$folder/ours" -- \
  "$build/export-set" copy "$folder/set" "$folder/copy"
if command -v taskset >/dev/null; then
  core=$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')
  echo "the same on one core (taskset -c $core, no workers):"
  "$build/side-by-side" --reps "$reps" --before "$empty" \
    taskset -c "$core" "$build/sarkvane-cli" extract-all "$folder/set" "$folder/ours" -- \
    taskset -c "$core" "$build/export-set" copy "$folder/set" "$folder/copy"
fi
echo "the same over the files already there (each replaced):"
"$build/side-by-side" --reps "$reps" \
  "$build/sarkvane-cli" extract-all "$folder/set" "$folder/ours" -- \
  "$build/export-set" copy "$folder/set" "$folder/copy"
if command -v strace >/dev/null; then
  sh -c "$empty"
  strace -c -o "$folder/calls" "$build/sarkvane-cli" extract-all "$folder/set" "$folder/ours" \
    >/dev/null 2>&1
  echo "system calls of the thread of one extract-all into an empty folder, per texture:"
  awk -v n="$count" '$NF != "total" && $4 ~ /^[0-9]+$/ && $4 >= n / 10 {
    printf "  %-16s %.2f\n", $NF, $4 / n }
    $NF == "total" { printf "  %-16s %.2f\n", "all", $4 / n }' "$folder/calls"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
