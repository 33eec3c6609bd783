#!/usr/bin/env bash
# The generated bash completion, asked as bash asks it: each case is the words
# typed so far (the last one being completed) and what must, or must not, be
# offered. The folder holds a folder with a space in its name and a file.
# Usage: completion_test.sh PATH/TO/completion-file
set -uo pipefail
source "$1" || exit 1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/demo set"
touch "$work/art.dds"
cd "$work"

failures=0
# check "WORD|WORD|..." "OFFERED ..." "NOT OFFERED ..."
check() {
  local words=() rest="$1"
  while [[ "$rest" == *"|"* ]]; do
    words+=("${rest%%|*}")
    rest="${rest#*|}"
  done
  words+=("$rest")
  COMP_WORDS=("sarkvane-cli" "${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _sarkvane_cli
  local offered=" ${COMPREPLY[*]-} " want
  for want in $2; do
    want="${want//+/ }"
    [[ "$offered" == *" $want "* ]] || {
      echo "'$1': '$want' not offered (offered:$offered)"
      ((++failures))
    }
  done
  for want in ${3-}; do
    want="${want//+/ }"
    [[ "$offered" == *" $want "* ]] && {
      echo "'$1': '$want' offered, but must not be"
      ((++failures))
    }
  done
}

# A + stands for a space inside one word.
check ""                          "list info extract extract-all replace replace-all restore pack preview" \
  "demo+set art.dds"
check "ex"                        "extract extract-all" "list"
check "-y|"                       "list extract-all"
check "--"                        "--yes --version --help"
check "list|"                     "demo+set" "art.dds list"
check "list|demo set|-"           "--help --yes"
check "info|demo set|"            "" "demo+set art.dds"
check "extract|demo set|1|"       "art.dds demo+set"
check "extract|demo set|1|--r"    "--raw" "--kind"
check "extract-all|--k"           "--kind" "--raw"
check "extract-all|--kind|"       "all dds tga shp raw" "demo+set"
check "extract-all|--kind|d"      "dds" "all"
check "extract-all|--kind|dds|"   "demo+set" "art.dds"
check "extract-all|demo set|"     "demo+set" "art.dds"
check "list|--"                    "--json --long --changed --yes" "--raw"
check "replace-all|demo set|"     "demo+set" "art.dds"
check "restore|demo set|"         "" "demo+set art.dds"
check "pack|demo set|"            "demo+set" "art.dds"
check "pack|--"                   "--png --dds --help" "--raw"
check "--yes|preview|d|1|--size|" "" "art.dds"
check "preview|--size|8x8|d|1|"   "art.dds"

if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion offers what the help says"
