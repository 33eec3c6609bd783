#!/usr/bin/env bash
# `sarkvane-cli extract-all --png` of 50 DXT5 textures of 2048 x 2048 (4 MiB of
# blocks each) against ImageMagick's mogrify making PNG files of the same
# textures exported as DDS, in one run, interleaved: processor time (user +
# system; goal at most half of ImageMagick's), peak memory (goal at most twice
# its) and the size of the files (goal at most 10% larger), on blocks of noise
# (the export benchmark's) and on smooth pictures. Every PNG of ours is checked
# with pngcheck where it is installed, and with ImageMagick's identify.
#   bench/ratio/png_export_vs_magick.sh [BUILD_DIR] [REPS] [COUNT] [SIDE]
set -euo pipefail
build=${1:-build}
reps=${2:-3}
count=${3:-50}
side=${4:-2048}
work=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-png-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cli="$build/sarkvane-cli"

# "user+system seconds peak-KiB" of a command, its output dropped.
measure() { /usr/bin/time -f "%U %S %M" "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 + $2, $3 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

uptime
for kind in noise picture; do
  set_dir="$work/$kind"
  "$build/make-texture-set" "$set_dir/set" "$count" "$side" "$kind"
  "$cli" -y list "$set_dir/set" >/dev/null 2>&1
  mkdir -p "$set_dir/dds"
  "$cli" extract-all "$set_dir/set" "$set_dir/dds" >/dev/null
  : > "$set_dir/ours" && : > "$set_dir/theirs"
  for ((r = 0; r < reps; r++)); do
    rm -rf "$set_dir/png" "$set_dir/magick" && mkdir -p "$set_dir/png" "$set_dir/magick"
    cp "$set_dir"/dds/*.dds "$set_dir/magick/"
    measure "$cli" extract-all "$set_dir/set" "$set_dir/png" --png >> "$set_dir/ours"
    measure sh -c "cd '$set_dir/magick' && mogrify -format png ./*.dds" >> "$set_dir/theirs"
  done
  ours_cpu=$(cut -d' ' -f1 "$set_dir/ours" | median)
  theirs_cpu=$(cut -d' ' -f1 "$set_dir/theirs" | median)
  ours_peak=$(cut -d' ' -f2 "$set_dir/ours" | median)
  theirs_peak=$(cut -d' ' -f2 "$set_dir/theirs" | median)
  ours_bytes=$(cat "$set_dir"/png/*.png | wc -c)
  theirs_bytes=$(cat "$set_dir"/magick/*.png | wc -c)
  echo "$kind, $count x ${side}^2 DXT5 as PNG (medians of $reps, interleaved):"
  awk -v oc="$ours_cpu" -v tc="$theirs_cpu" -v op="$ours_peak" -v tp="$theirs_peak" \
      -v ob="$ours_bytes" -v tb="$theirs_bytes" 'BEGIN {
    printf "  processor time: ours %.2f s, ImageMagick %.2f s, ratio %.2f (goal <= 0.5)\n", oc, tc, oc / tc
    printf "  peak memory:    ours %.0f MiB, ImageMagick %.0f MiB, ratio %.2f (goal <= 2)\n", op / 1024, tp / 1024, op / tp
    printf "  files:          ours %.1f MiB, ImageMagick %.1f MiB, ratio %.3f (goal <= 1.1)\n", ob / 1048576, tb / 1048576, ob / tb
  }'
  bad=0
  if command -v pngcheck >/dev/null; then
    pngcheck -q "$set_dir"/png/*.png >/dev/null || bad=1
  fi
  identify "$set_dir"/png/*.png >/dev/null 2>&1 || bad=1
  [ "$bad" = 0 ] && echo "  every PNG of ours checks out" || { echo "  a PNG of ours is damaged"; exit 1; }
  rm -rf "$set_dir"
done
