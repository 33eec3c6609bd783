#!/usr/bin/env bash
# Real kill -9 of real folder write-backs of two textures, each followed by an
# opening of the folder, over and over. The kills land at steps spread evenly
# over a whole write-back: each process kills itself just before its K-th
# write, flush, rename or removal, so the same kills land in the same places
# on any machine. After every opening the pack holds, as a whole, exactly its
# old pixels or its new ones, the cache agrees with the part, no journal is
# left, and list --changed names exactly the textures that differ from the
# originals kept by the first write; some kills must have found a journal,
# that is, landed inside the write. At the end restore --all gives back the
# first part and cache byte for byte.
#
#   replace_all_kill_loop.sh KILLABLE_CLI [KILLS] [MIB] [pack]
#
# KILLABLE_CLI is sarkvane-cli-killable (the command line with its kill step,
# built with the tests); KILLS (default 200) write-backs of two MIB (default
# 16) MiB textures are killed. The test suite runs a short version.
# With "pack", the write-backs are texture packs that find their textures by
# their originals' hashes: one made by pack after the first write-back, and
# one of the old pixels made from its manifest.
set -euo pipefail

cli=$1
kills=${2:-200}
mib=${3:-16}
mode=${4:-folder}
length=$((mib << 20))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set_dir=$work/set
mkdir "$set_dir" "$work/a" "$work/b"
part=$set_dir/bigfile.000
cache=$set_dir/bigfile.cache

# shellcheck source=../support/kill_loop_files.sh
source "$(dirname "$0")/../support/kill_loop_files.sh"
for t in 1 2; do pixels "$work/a$t.bin"; pixels "$work/b$t.bin"; done
# Texture 1's header at byte 42, texture 2's 100 filler bytes after texture 1.
{
  filler 37; dxt1_header
  cat "$work/a1.bin"
  filler 100; dxt1_header
  cat "$work/a2.bin"
  filler 100
} >"$part"
for t in 1 2; do
  dds DXT1 "$work/a$t.bin" >"$work/a/$t.dds"
  dds DXT1 "$work/b$t.bin" >"$work/b/$t.dds"
done

"$cli" --yes list "$set_dir" >/dev/null 2>&1
digest() { sha256sum "$1" | cut -d' ' -f1; }
first="$(digest "$part") $(digest "$cache")"
# The pixels of texture t as the part holds them.
offset() { echo $(($1 == 1 ? 41 + 20 : 41 + 20 + length + 100 + 4 + 20)); }
region() {
  dd if="$part" bs=1M iflag=skip_bytes,count_bytes skip="$(offset "$1")" count="$length" \
    status=none | sha256sum | cut -d' ' -f1
}
for t in 1 2; do
  declare "a$t=$(digest "$work/a$t.bin")"
  declare "b$t=$(digest "$work/b$t.bin")"
done
rm "$work"/*.bin

source_of() { echo "$work/$1"; }
"$cli" replace-all "$set_dir" "$work/b" >/dev/null
if [ "$mode" = pack ]; then
  "$cli" pack "$set_dir" "$work/pack-b" >/dev/null
  # The same originals with the old pixels: the picture each texture had then,
  # and the hash of the file that holds it.
  mkdir "$work/pack-a"
  cp "$work/a/1.dds" "$work/a/2.dds" "$work/pack-a/"
  awk -v folder="$work/a" '
    /"file":/ { split($0, f, "\""); file = f[4] }
    /"originalSha256":/ { split($0, h, "\""); original = h[4] }
    /"pictureSha256":/ { sub(/: "[0-9a-f]+"/, ": \"" original "\"") }
    /"fileSha256":/ {
      ("sha256sum \"" folder "/" file "\"") | getline digest; split(digest, d, " ")
      sub(/: "[0-9a-f]+"/, ": \"" d[1] "\"")
    }
    { print }' "$work/pack-b/pack.json" >"$work/pack-a/pack.json"
  source_of() { echo "$work/pack-$1"; }
  "$cli" replace-all "$set_dir" "$work/pack-a" >/dev/null
fi

# The steps of a write-back like those killed.
SARKVANE_COUNT_STEPS="$work/steps" "$cli" replace-all "$set_dir" "$(source_of b)" >/dev/null
steps=$(cat "$work/steps")
[ "$steps" -gt 0 ] || { echo "the write-back took no step of the file layer"; exit 1; }

current=b
interrupted=0 inside=0 whole=0
for ((i = 1; i <= kills; i++)); do
  next=$([ "$current" = a ] && echo b || echo a)
  # From the first step to one past the last, which lets the last one finish.
  step=$((1 + (i - 1) * steps / (kills > 1 ? kills - 1 : 1)))
  SARKVANE_KILL_AT_STEP=$step "$cli" replace-all "$set_dir" "$(source_of "$next")" \
    >/dev/null 2>&1 &
  status=0
  wait $! 2>/dev/null || status=$?
  # Whether the kill landed inside the write: the journal is there.
  if [ "$status" = 0 ]; then
    whole=$((whole + 1))
  elif [ "$status" != 137 ]; then
    echo "kill $i: the write-back failed (exit $status) instead of being killed"; exit 1
  elif [ -e "$set_dir/bigfile.journal" ]; then
    inside=$((inside + 1))
  fi

  if ! "$cli" list "$set_dir" >/dev/null 2>"$work/err"; then
    echo "kill $i: the folder did not open:"; cat "$work/err"; exit 1
  fi
  [ ! -e "$set_dir/bigfile.journal" ] || { echo "kill $i: a journal is left"; exit 1; }
  changed=""
  states=""
  for t in 1 2; do
    now=$(region "$t")
    a=a$t b=b$t
    if [ "$now" = "${!a}" ]; then states+=a; elif [ "$now" = "${!b}" ]; then
      states+=b; changed+="$t.dds"$'\n'
    else
      echo "kill $i: texture $t is torn"; exit 1
    fi
  done
  # The cache says what the part holds: a fresh scan of the part agrees with it.
  cp "$cache" "$work/cache.kept"; rm "$cache"
  "$cli" --yes list "$set_dir" >/dev/null 2>&1
  cmp -s "$cache" "$work/cache.kept" || { echo "kill $i: the cache is out of step"; exit 1; }
  listed=$("$cli" list "$set_dir" --changed)
  [ "$listed" = "${changed%$'\n'}" ] || {
    echo "kill $i: list --changed says '$listed' for states $states"; exit 1; }
  [ "$states" = aa ] || [ "$states" = bb ] || { echo "kill $i: half the pack written ($states)"; exit 1; }
  [ "$states" = "$next$next" ] || interrupted=$((interrupted + 1))
  current=${states:0:1}
done

"$cli" restore "$set_dir" --all >/dev/null
[ "$(digest "$part") $(digest "$cache")" = "$first" ] || { echo "restore --all: not the first set"; exit 1; }
echo "$mode: $kills kills at steps spread over $steps, $inside inside the write, $whole not" \
  "killed; $interrupted left the pack old; every pack whole, restored"
[ "$inside" -gt 0 ] || { echo "no kill landed inside the write: the journal was never tested"; exit 1; }
