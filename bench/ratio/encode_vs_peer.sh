#!/usr/bin/env bash
# Our encoder (encode-texture: the picture read, DXT-encoded with its full mip
# chain, written as DDS) against nvcompress at its default settings, on the
# same pictures and formats, in one run:
#   quality: PSNR of the top level against the source, over RGB and over A
#            (for DXT1 the colour of texels whose alpha is below 128 is left
#            out, as DXT1 stores them as transparent black);
#   speed:   the whole process of each, interleaved (ratio below 1: ours is
#            faster): wall time on every core, processor time (user + system,
#            every thread), and wall time with both pinned to two cores
#            (taskset -c 0,1). Ours uses every core, so other work on the
#            machine weighs on its wall time more than on the single-threaded
#            peer: the load average is printed before and after.
# Extra pictures (PNG, TGA or DDS files, e.g. photographs) may follow:
#   bench/ratio/encode_vs_peer.sh [BUILD_DIR] [REPS] [PICTURE...]
# The peer is skipped when nvcompress is not installed (Debian: libnvtt-bin).
set -euo pipefail
build=${1:-build}
reps=${2:-3}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-encode-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
loadAverage() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }
loadBefore=$(loadAverage)
"$build/make-bench-pictures" "$work"
for extra in "$@"; do
  convert "$extra" "$work/$(basename "${extra%.*}").png"
done
peer=$(command -v nvcompress || true)
[ -n "$peer" ] || echo "nvcompress not found: only our own figures follow."

declare -A peerFlag=([dxt1]=-bc1 [dxt3]=-bc2 [dxt5]=-bc3)
quality=()
speed=()
for picture in "$work"/*.png; do
  name=$(basename "$picture" .png)
  for format in dxt1 dxt3 dxt5; do
    visible=()
    [ "$format" = dxt1 ] && visible=(--visible)
    "$build/encode-texture" "$picture" "$work/$name.$format.ours.dds" "$format"
    read -r oursRgb oursAlpha < <("$build/texture-psnr" "$picture" "$work/$name.$format.ours.dds" "${visible[@]}")
    if [ -n "$peer" ]; then
      "$peer" "${peerFlag[$format]}" "$picture" "$work/$name.$format.peer.dds" > /dev/null 2>&1
      read -r peerRgb peerAlpha < <("$build/texture-psnr" "$picture" "$work/$name.$format.peer.dds" "${visible[@]}")
      verdict=$(awk -v a="$oursRgb" -v b="$peerRgb" -v c="$oursAlpha" -v d="$peerAlpha" \
        'BEGIN { print (a >= b - 0.005 && c >= d - 0.005) ? "ok" : "BELOW" }')
      quality+=("$(printf '%-16s %-5s %7s %7s %7s %7s  %s' "$name" "$format" "$oursRgb" "$peerRgb" "$oursAlpha" "$peerAlpha" "$verdict")")
      # Both sides write a new file: ours flushes a file it replaces, which
      # would time the disk rather than the encoder.
      pair=("$build/side-by-side" --reps "$reps" --before "rm -f '$work/t.ours.dds' '$work/t.peer.dds'"
            "$build/encode-texture" "$picture" "$work/t.ours.dds" "$format" --
            "$peer" "${peerFlag[$format]}" "$picture" "$work/t.peer.dds")
      read -r wall processor < <("${pair[@]}" 2>/dev/null | sed -n 's/.*ratio \([0-9.]*\).*/\1/p' | paste -sd' ')
      pinned=$(taskset -c 0,1 "${pair[@]}" 2>/dev/null | sed -n 's/.* ratio \([0-9.]*\)  (.*/\1/p')
      verdict=$(awk -v c="$processor" -v p="$pinned" 'BEGIN { print (c <= 1 && p <= 1) ? "ok" : "SLOWER" }')
      speed+=("$(printf '%-16s %-5s %6s %9s %8s  %s' "$name" "$format" "$wall" "$processor" "$pinned" "$verdict")")
    else
      quality+=("$(printf '%-16s %-5s %7s %7s %7s %7s' "$name" "$format" "$oursRgb" - "$oursAlpha" -)")
    fi
  done
done

echo "Quality: PSNR in dB of the top level against the source (99 = exact)"
printf '%-16s %-5s %7s %7s %7s %7s\n' picture fmt rgb peer alpha peer
printf '%s\n' "${quality[@]}"
if [ -n "$peer" ]; then
  echo
  echo "Speed: whole process with the full mip chain, ours / nvcompress (medians of $reps, interleaved)"
  printf '%-16s %-5s %6s %9s %8s\n' picture fmt wall processor '2 cores'

  printf '%s\n' "${speed[@]}"
fi
echo
echo "Load average (1, 5, 15 min): $loadBefore before, $(loadAverage) after, on $(nproc) cores"
