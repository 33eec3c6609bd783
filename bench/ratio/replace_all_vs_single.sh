#!/usr/bin/env bash
# `sarkvane-cli replace-all` of COUNT small textures (DXT5, SIDE x SIDE, one
# level) against COUNT runs of `sarkvane-cli replace`, one texture each, on
# the same set and the same files, in one run, interleaved: wall time (goal:
# replace-all at most 0.05x the single runs) and the flushes each makes
# (fsync, fdatasync and syncfs, counted with strace -c -f; goal: a pack's do not grow
# with its size). Both write the same textures back, first over the pristine
# set (the originals kept then) and again over the replaced one.
#   bench/ratio/replace_all_vs_single.sh [BUILD_DIR] [REPS] [COUNT] [SIDE]
set -euo pipefail
build=$(realpath "${1:-build}")
reps=${2:-3}
count=${3:-1000}
side=${4:-64}
work=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cli="$build/sarkvane-cli"

"$build/make-texture-set" "$work/pristine" "$count" "$side" noise
"$cli" -y list "$work/pristine" >/dev/null 2>&1
found=$("$cli" list "$work/pristine" | wc -l)
[ "$found" -eq "$count" ] || { echo "the set holds $found textures, not $count"; exit 1; }
mkdir "$work/pack"
"$cli" extract-all "$work/pristine" "$work/pack" >/dev/null
# The same pictures with other pixels: a write that changes every texture.
"$build/make-texture-set" "$work/other" "$count" "$side" picture
"$cli" -y list "$work/other" >/dev/null 2>&1
rm -rf "$work/pack" && mkdir "$work/pack"
"$cli" extract-all "$work/other" "$work/pack" >/dev/null

fresh() { rm -rf "$work/set" && cp -r "$work/pristine" "$work/set"; }
singles() {
  local n
  for ((n = 1; n <= count; n++)); do "$cli" replace "$work/set" "$n" "$work/pack/$n.dds" >/dev/null; done
}
pack() { "$cli" replace-all "$work/set" "$work/pack" >/dev/null; }
seconds() { local s=$(date +%s%N); "$@"; echo $((($(date +%s%N) - s) / 1000000)); }
export -f singles pack
export cli work count
flushes() {
  strace -f -c -e trace=fsync,fdatasync,syncfs -o "$work/strace" bash -c "$1"
  awk '$NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" { n += $4 } END { print n + 0 }' "$work/strace"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

uptime
for round in first again; do
  : >"$work/ours" && : >"$work/theirs"
  for ((r = 0; r < reps; r++)); do
    fresh; [ "$round" = again ] && pack
    seconds pack >>"$work/ours"
    fresh; [ "$round" = again ] && pack
    seconds singles >>"$work/theirs"
  done
  fresh; [ "$round" = again ] && pack
  pack_flushes=$(flushes pack)
  fresh; [ "$round" = again ] && pack
  single_flushes=$(flushes singles)
  ours=$(median <"$work/ours")
  theirs=$(median <"$work/theirs")
  echo "$round write of $count textures: replace-all ${ours} ms, $count x replace ${theirs} ms," \
    "ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }') (goal <= 0.05);" \
    "flushes $pack_flushes against $single_flushes"
done
uptime
