#!/usr/bin/env bash
# Real kill -9 at random moments of real replacements, each followed by an
# opening of the folder, over and over. After every opening the part holds, as
# a whole, exactly the old texture or exactly the new one, the cache agrees
# with it, and no journal is left.
#
#   replace_kill_loop.sh CLI [KILLS] [MIB]
#
# CLI is the sarkvane-cli program; KILLS (default 240) replacements of a MIB
# (default 64) MiB texture are killed. The test suite runs a short version.
set -euo pipefail

cli=$1
kills=${2:-240}
mib=${3:-64}
length=$((mib << 20))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set_dir=$work/set
mkdir "$set_dir"
part=$set_dir/bigfile.000
cache=$set_dir/bigfile.cache

le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
filler() { head -c "$1" /dev/zero | tr '\0' '\356'; }
# Random pixels without a "P", so that no stray "PCD9" is ever scanned.
pixels() { head -c "$length" /dev/urandom | tr 'P' 'Q' >"$1"; }
# A DDS file of one level: "DDS ", the 124-byte header, then the pixels.
dds() {
  local fourcc=$1 data=$2
  {
    printf 'DDS '; le32 124; le32 4103; le32 1024; le32 1024; le32 "$length"; le32 0; le32 1
    head -c 44 /dev/zero
    le32 32; le32 4; printf '%s' "$fourcc"
    head -c 40 /dev/zero
    cat "$data"
  }
}

pixels "$work/a.bin"
pixels "$work/b.bin"
# One DXT1 texture after 37 bytes of filler (its header at byte 42), and filler after it.
{
  filler 37; printf 'PCD9DXT1'; le32 "$length"; le32 0; le16 1024; le16 1024; le32 0
  cat "$work/a.bin"
  filler 100
} >"$part"
# Source a writes the texture back exactly as it is; source b replaces it.
dds DXT1 "$work/a.bin" >"$work/a.dds"
dds DXT1 "$work/b.bin" >"$work/b.dds"
rm "$work/a.bin" "$work/b.bin"

"$cli" --yes list "$set_dir" >/dev/null 2>&1

digest() { sha256sum "$1" | cut -d' ' -f1; }
state_a="$(digest "$part") $(digest "$cache")"
start=$(date +%s%N)
"$cli" replace "$set_dir" 1 "$work/b.dds" >/dev/null
took=$(($(date +%s%N) - start))
state_b="$(digest "$part") $(digest "$cache")"
[ "$state_a" != "$state_b" ] || { echo "the replacement changed nothing"; exit 1; }

current=b
interrupted=0 old=0 new=0
for ((i = 1; i <= kills; i++)); do
  next=$([ "$current" = a ] && echo b || echo a)
  "$cli" replace "$set_dir" 1 "$work/$next.dds" >/dev/null 2>&1 &
  pid=$!
  # Somewhere within the time a whole replacement takes, or a little after.
  delay=$(((RANDOM * 32768 + RANDOM) % (took * 12 / 10 + 1)))
  sleep "$(printf '%d.%09d' $((delay / 1000000000)) $((delay % 1000000000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  # Every command opens the folder, and every opening rolls a leftover journal back.
  if ! "$cli" list "$set_dir" >/dev/null 2>"$work/err"; then
    echo "kill $i: the folder did not open:"; cat "$work/err"; exit 1
  fi
  grep -q "had been interrupted" "$work/err" && interrupted=$((interrupted + 1))
  [ ! -e "$set_dir/bigfile.journal" ] || { echo "kill $i: a journal was left"; exit 1; }
  state="$(digest "$part") $(digest "$cache")"
  if [ "$state" = "$state_a" ]; then
    current=a
  elif [ "$state" = "$state_b" ]; then
    current=b
  else
    echo "kill $i: the part and the cache are neither the old texture nor the new one"; exit 1
  fi
  if [ "$current" = "$next" ]; then new=$((new + 1)); else old=$((old + 1)); fi
done
echo "$kills kills of a $mib MiB replacement: $new ended new, $old old" \
  "($interrupted of them rolled back at the next opening); none torn"
