#!/usr/bin/env bash
# Real kill -9 of real replacements, each followed by an opening of the folder,
# over and over. The kills land at steps spread evenly over a whole
# replacement: each process kills itself just before its K-th write, flush,
# rename or removal, so the same kills land in the same places on any machine.
# After every opening the part holds, as a whole, exactly the old texture or
# exactly the new one, the cache agrees with it, and no journal is left; and
# some kills must have found a journal, that is, landed inside the write.
#
#   replace_kill_loop.sh KILLABLE_CLI [KILLS] [MIB]
#
# KILLABLE_CLI is sarkvane-cli-killable (the command line with its kill step,
# built with the tests); KILLS (default 240) replacements of a MIB (default 64)
# MiB texture are killed. The test suite runs a short version.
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

# shellcheck source=../support/kill_loop_files.sh
source "$(dirname "$0")/../support/kill_loop_files.sh"

pixels "$work/a.bin"
pixels "$work/b.bin"
# One DXT1 texture after 37 bytes of filler (its header at byte 42), and filler after it.
{
  filler 37; dxt1_header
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
"$cli" replace "$set_dir" 1 "$work/b.dds" >/dev/null
state_b="$(digest "$part") $(digest "$cache")"
[ "$state_a" != "$state_b" ] || { echo "the replacement changed nothing"; exit 1; }
# The steps of a replacement like those killed (the first one also kept the original).
SARKVANE_COUNT_STEPS="$work/steps" "$cli" replace "$set_dir" 1 "$work/a.dds" >/dev/null
steps=$(cat "$work/steps")
[ "$steps" -gt 0 ] || { echo "the replacement took no step of the file layer"; exit 1; }

current=a
interrupted=0 old=0 new=0 before=0 inside=0 after=0 whole=0
for ((i = 1; i <= kills; i++)); do
  next=$([ "$current" = a ] && echo b || echo a)
  # From the first step to one past the last, which lets the last one finish.
  step=$((1 + (i - 1) * steps / (kills > 1 ? kills - 1 : 1)))
  SARKVANE_KILL_AT_STEP=$step "$cli" replace "$set_dir" 1 "$work/$next.dds" >/dev/null 2>&1 &
  status=0
  wait $! 2>/dev/null || status=$?
  # Where the kill landed: before the journal, inside the write (the journal
  # is there), after it, or nowhere (this replacement took fewer steps).
  if [ "$status" = 0 ]; then
    whole=$((whole + 1))
  elif [ "$status" != 137 ]; then
    echo "kill $i: the replacement failed (exit $status) instead of being killed"; exit 1
  elif [ -e "$set_dir/bigfile.journal" ]; then
    inside=$((inside + 1))
  elif [ "$(digest "$part") $(digest "$cache")" = "$([ "$next" = a ] && echo "$state_a" || echo "$state_b")" ]; then
    after=$((after + 1))
  else
    before=$((before + 1))
  fi

  # Every command opens the folder, and every opening rolls a leftover journal back.
  if ! "$cli" list "$set_dir" >/dev/null 2>"$work/err"; then
    echo "kill $i at step $step: the folder did not open:"; cat "$work/err"; exit 1
  fi
  grep -q "had been interrupted" "$work/err" && interrupted=$((interrupted + 1))
  [ ! -e "$set_dir/bigfile.journal" ] || { echo "kill $i at step $step: a journal was left"; exit 1; }
  state="$(digest "$part") $(digest "$cache")"
  if [ "$state" = "$state_a" ]; then
    current=a
  elif [ "$state" = "$state_b" ]; then
    current=b
  else
    echo "kill $i at step $step: the part and the cache are neither the old texture nor the new one"
    exit 1
  fi
  if [ "$current" = "$next" ]; then new=$((new + 1)); else old=$((old + 1)); fi
done
echo "$kills kills of a $mib MiB replacement of $steps steps: $before before the journal," \
  "$inside inside the write, $after after it, $whole not killed; $new ended new, $old old" \
  "($interrupted of them rolled back at the next opening); none torn"
[ "$inside" -gt 0 ] || { echo "no kill landed inside the write: the journal was never tested"; exit 1; }
[ "$interrupted" -ge "$inside" ] || { echo "a journal left by a kill was not rolled back"; exit 1; }
