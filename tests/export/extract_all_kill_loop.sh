#!/usr/bin/env bash
# Real kill -9 in the middle of real extract-all batches of many small
# textures, over and over, each at a step of the file layer drawn from the
# whole run. Into an empty folder, every name left is a file of the batch,
# whole (the bytes of a batch that ran to its end); over the files of an
# earlier batch, every name holds its old bytes or its new ones, whole, and
# besides them at most the one temporary file being renamed at the kill.
#
#   extract_all_kill_loop.sh CLI EXPORT_SET [KILLS] [TEXTURES]
#
# CLI is the command line built to kill itself at a chosen step
# (SARKVANE_KILL_AT_STEP, SARKVANE_COUNT_STEPS), EXPORT_SET the benchmark's
# set maker; KILLS (default 40) batches of TEXTURES (default 3000) are killed.
# The test suite runs a short version.
set -euo pipefail

cli=$1
export_set=$2
kills=${3:-40}
count=${4:-3000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$export_set" make "$work/set" "$count" >/dev/null

fail() {
  echo "$*" >&2
  exit 1
}

# A folder holding an older file under every name the batch writes.
old_files() {
  mkdir "$1"
  for name in $(ls "$work/whole"); do printf 'old' >"$1/$name"; done
}

SARKVANE_COUNT_STEPS=$work/new-steps "$cli" extract-all "$work/set" "$work/whole" >/dev/null 2>&1
old_files "$work/over"
SARKVANE_COUNT_STEPS=$work/old-steps "$cli" extract-all "$work/set" "$work/over" >/dev/null 2>&1
steps=("$(cat "$work/new-steps")" "$(cat "$work/old-steps")")

for ((k = 0; k < kills; k++)); do
  replacing=$((k % 2))
  out=$work/out
  rm -rf "$out"
  if ((replacing)); then old_files "$out"; else mkdir "$out"; fi
  at=$(((RANDOM * 32768 + RANDOM) % ${steps[replacing]} + 1))
  end=0
  SARKVANE_KILL_AT_STEP=$at "$cli" extract-all "$work/set" "$out" >/dev/null 2>&1 || end=$?
  ((end == 128 + 9)) || fail "kill $k at step $at: the batch ended with $end, not by the kill"
  temporaries=0
  for file in "$out"/* "$out"/.[!.]*; do
    [ -e "$file" ] || continue
    name=${file##*/}
    if [ -f "$work/whole/$name" ]; then
      cmp -s "$file" "$work/whole/$name" && continue
      ((replacing)) && [ "$(cat "$file")" = old ] && continue
      fail "kill $k at step $at: $name is neither whole nor the old file"
    fi
    [[ $name == .sarkvane-*.tmp ]] || fail "kill $k at step $at: $name is no file of the batch"
    ((replacing)) || fail "kill $k at step $at: a temporary file $name was left in an empty folder"
    temporaries=$((temporaries + 1))
  done
  ((temporaries <= 1)) || fail "kill $k at step $at: $temporaries temporary files were left"
done
echo "$kills batches killed mid-batch: every file whole"
