#!/usr/bin/env bash
# Every place that names the release names the project's one version: the
# programs' --version, the newest release of the AppStream metadata and the
# newest entry of the changelog.
# Usage: version_test.sh VERSION PATH/TO/sarkvane-cli METAINFO CHANGELOG [PATH/TO/sarkvane]
set -uo pipefail
version="$1"
failures=0
# check WHAT EXPECTED ACTUAL
check() {
  if [ "$2" != "$3" ]; then
    echo "$1 says '$3', not '$2'"
    ((++failures))
  fi
}

said="$("$2" --version)"
status=$?
check "sarkvane-cli --version (exit $status)" "sarkvane-cli $version" "$said"
check "sarkvane-cli --version's exit status" 0 "$status"
if [ -n "${5:-}" ]; then
  said="$(QT_QPA_PLATFORM=offscreen "$5" --version 2>/dev/null)"
  check "sarkvane --version" "sarkvane $version" "$said"
fi
newest_release="$(grep -o '<release version="[^"]*"' "$3" | head -n 1 | cut -d '"' -f 2)"
check "the metainfo's newest release" "$version" "$newest_release"
newest_entry="$(grep -m 1 '^## ' "$4" | sed -E 's/^## \[?([^] ]*)\]?.*/\1/')"
check "the changelog's newest entry" "$version" "$newest_entry"

[ "$failures" -eq 0 ] || exit 1
echo "version $version everywhere"
