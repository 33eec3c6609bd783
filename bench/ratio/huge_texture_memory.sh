#!/usr/bin/env bash
# The peak memory of putting a huge picture into a texture: a PNG of SIDE x
# SIDE (16384 by default) written into a DXT5 entry of that size with all its
# mip levels by `sarkvane-cli replace`, and encoded alone by encode-texture,
# against the picture's own texels in RGBA (4 bytes a texel). The goal is at
# most 2.5 times that. Needs some 12 GiB of disk in TMPDIR for the part and the
# originals kept beside it, and a few minutes.
#   bench/ratio/huge_texture_memory.sh [BUILD_DIR] [SIDE] [PICTURE.png made before]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
side=${2:-16384}
work=$(mktemp -d "${TMPDIR:-/tmp}/sarkvane-huge-texture.XXXXXX")
trap 'rm -rf "$work"' EXIT
loadAverage() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }
loadBefore=$(loadAverage)

levels=1
for ((s = side; s > 1; s /= 2)); do levels=$((levels + 1)); done
length=0
for ((s = side; ; s /= 2)); do
  blocks=$(((s + 3) / 4))
  length=$((length + blocks * blocks * 16))
  [ "$s" -gt 1 ] || break
done
# One part holding one DXT5 resource: "PCD9", its header (format, length,
# four unread bytes, width, height, three bytes, levels - 1), its pixel data.
le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
mkdir -p "$work/set"
printf '%b' "PCD9DXT5$(le32 "$length")\\0\\0\\0\\0$(le16 "$side")$(le16 "$side")\\0\\0\\0$(printf '\\x%02x' $((levels - 1)))" \
  > "$work/set/bigfile.000"
truncate -s $((24 + length)) "$work/set/bigfile.000"
picture=${3:-$work/huge.png}
[ -f "$picture" ] || "$build/make-bench-pictures" --huge "$side" "$picture"
"$build/sarkvane-cli" --yes list "$work/set" > /dev/null

peakOf() {  # peakOf COMMAND...: the peak resident set in KiB
  /usr/bin/time -f "%M" -o "$work/peak" "$@" > /dev/null
  cat "$work/peak"
}
texels=$((side * side * 4 / 1024))
replacePeak=$(peakOf "$build/sarkvane-cli" --yes replace "$work/set" 1 "$picture")
encodePeak=$(peakOf "$build/encode-texture" "$picture" "$work/huge.dds" dxt5)
echo "A $side x $side picture, $levels levels, DXT5 ($length bytes): its texels in RGBA are $((texels / 1024)) MiB"
awk -v r="$replacePeak" -v e="$encodePeak" -v t="$texels" 'BEGIN {
  printf "%-28s %8d MiB  %5.2fx the texels\n", "sarkvane-cli replace", r / 1024, r / t
  printf "%-28s %8d MiB  %5.2fx the texels\n", "encode-texture", e / 1024, e / t
}'
echo "Load average (1, 5, 15 min): $loadBefore before, $(loadAverage) after, on $(nproc) cores"
