#!/usr/bin/env bash
# The scan of a whole archive set against one `dd bs=4M` over the same files,
# interleaved in one run: warm (goal: ratio at most 0.5), warm against one dd
# per part at once (goal: at most 1), and cold, each file's pages dropped from
# the cache before every run (goal: ratio at most 1).
#   bench/ratio/scan_vs_dd.sh [BUILD_DIR] [PARTS] [MIB_PER_PART] [REPS]
# The set (PARTS x MIB_PER_PART MiB, 8 x 512 by default) is removed at exit.
set -euo pipefail
build=${1:-build}
parts=${2:-8}
mib=${3:-512}
reps=${4:-7}
folder=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-scan-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/scan-set" make "$folder" "$parts" "$mib"
dd_all="for f in $folder/bigfile.*; do dd if=\$f of=/dev/null bs=4M status=none; done"
drop="for f in $folder/bigfile.*; do dd if=\$f iflag=nocache count=0 status=none; done"
sh -c "$dd_all"
# Figures on a shared machine mean something only beside its load.
uptime
echo "warm scan of $parts x $mib MiB vs dd:"
"$build/side-by-side" --reps "$reps" "$build/scan-set" scan "$folder" -- sh -c "$dd_all"
echo "warm scan on one thread vs dd:"
"$build/side-by-side" --reps "$reps" "$build/scan-set" scan "$folder" 1 -- sh -c "$dd_all"
# Against one dd per part, all at once (goal: ratio at most 1), on every core
# and on two.
dd_each="for f in $folder/bigfile.*; do dd if=\$f of=/dev/null bs=4M status=none & done; wait"
echo "warm scan vs one dd per part at once:"
"$build/side-by-side" --reps "$reps" "$build/scan-set" scan "$folder" -- sh -c "$dd_each"
echo "warm scan vs one dd per part at once, both on two cores:"
"$build/side-by-side" --reps "$reps" taskset -c 0,1 "$build/scan-set" scan "$folder" \
  -- taskset -c 0,1 sh -c "$dd_each"
echo "cold scan vs dd:"
"$build/side-by-side" --reps "$reps" --before "$drop" "$build/scan-set" scan "$folder" -- sh -c "$dd_all"
uptime
