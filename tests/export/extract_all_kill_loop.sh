#!/usr/bin/env bash
# Real kill -9 in the middle of real extract-all batches of many small
# textures, over and over: once a random number of files is in place, the
# batch is killed. Into an empty folder, every name left is a file of the
# batch, whole (the bytes of a batch that ran to its end); over the files of
# an earlier batch, every name holds its old bytes or its new ones, whole,
# and besides them at most the one temporary file being renamed at the kill.
#
#   extract_all_kill_loop.sh CLI EXPORT_SET [KILLS] [TEXTURES]
#
# CLI is the sarkvane-cli program, EXPORT_SET the benchmark's set maker;
# KILLS (default 40) batches of TEXTURES (default 3000) are killed. The test
# suite runs a short version.
set -euo pipefail

cli=$1
export_set=$2
kills=${3:-40}
count=${4:-3000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$export_set" make "$work/set" "$count" >/dev/null
"$cli" extract-all "$work/set" "$work/whole" >/dev/null 2>&1

fail() {
  echo "$*" >&2
  exit 1
}

# Starts a batch into $1 and kills it once at least $2 files are in place;
# true when the kill landed before the batch ended.
kill_batch() {
  local out=$1 at=$2 pid
  "$cli" extract-all "$work/set" "$out" >"$work/stdout" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(find "$out" -maxdepth 1 -newer "$work/start" -type f 2>/dev/null | wc -l)" -ge "$at" ] && break
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null && return 1
  # A batch that ended of itself reports its summary.
  ! grep -q "written" "$work/stdout"
}

landed=0
for ((k = 0; k < kills; k++)); do
  replacing=$((k % 2))
  out=$work/out
  rm -rf "$out"
  mkdir "$out"
  if ((replacing)); then
    for name in $(ls "$work/whole"); do printf 'old' >"$out/$name"; done
  fi
  touch -d '-1 second' "$work/start"
  if ((replacing)); then touch -d '-2 seconds' "$out"/*; fi
  kill_batch "$out" $((RANDOM % (count * 3 / 4) + 1)) && landed=$((landed + 1))
  temporaries=0
  for file in "$out"/* "$out"/.[!.]*; do
    [ -e "$file" ] || continue
    name=${file##*/}
    if [ -f "$work/whole/$name" ]; then
      cmp -s "$file" "$work/whole/$name" && continue
      ((replacing)) && [ "$(cat "$file")" = old ] && continue
      fail "kill $k: $name is neither whole nor the old file"
    fi
    [[ $name == .sarkvane-*.tmp ]] || fail "kill $k: $name is no file of the batch"
    ((replacing)) || fail "kill $k: a temporary file $name was left in an empty folder"
    temporaries=$((temporaries + 1))
  done
  ((temporaries <= 1)) || fail "kill $k: $temporaries temporary files were left"
done
# Most kills must land mid-batch, or the loop tested little.
((landed * 2 >= kills)) || fail "only $landed of $kills kills landed before the batch ended"
echo "$kills batches killed, $landed mid-batch: every file whole"
