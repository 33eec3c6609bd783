#!/usr/bin/env bash
# Checks that every include in src/ goes down the layers, and that only the
# platform layer includes the system's own headers. The layers, bottom up:
#   common (its platform/ folder the only one that talks to the system)
#   -> image -> formats -> index -> encode, export, preview (side by side)
#   -> import (on encode and export) -> cli, ui
# Each folder may include itself and what is listed for it; the build's
# per-layer libraries hold the same order for what links.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A below=(
  [common]=""
  [image]="common"
  [formats]="common image"
  [index]="common image formats"
  [encode]="common image"
  [export]="common image formats index"
  [import]="common image formats index encode export"
  [preview]="common image formats index"
  [cli]="common image formats index encode export import preview"
  [ui]="common image formats index encode export import preview"
)
# The system's headers, which only src/common/platform includes.
system_headers='windows\.h|unistd\.h|fcntl\.h|signal\.h|csignal|pthread\.h|sched\.h|dirent\.h|poll\.h|io\.h|shellapi\.h|aclapi\.h|sddl\.h|sys/[a-z_]+\.h'

status=0
for folder in */; do
  folder=${folder%/}
  if [[ ! -v below[$folder] ]]; then
    echo "src/$folder: a folder of no known layer (add it to scripts/check-layers.sh)" >&2
    status=1
    continue
  fi
  allowed=" $folder ${below[$folder]} "
  while IFS=: read -r file line target; do
    if [[ "$allowed" != *" $target "* ]]; then
      echo "src/$file:$line: includes $target/, a layer above or beside $folder/" >&2
      status=1
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/' "$folder" --include='*.h' --include='*.cpp' |
             sed -E 's|#include "([a-z_]+)/$|\1|')
done

while IFS= read -r found; do
  echo "src/$found: a system header outside src/common/platform" >&2
  status=1
done < <(grep -rnE "^#include <($system_headers)>" . --include='*.h' --include='*.cpp' |
           sed 's|^\./||' | grep -v '^common/platform/' || true)

if [ "$status" = 0 ]; then echo "layers: every include goes down"; fi
exit "$status"
