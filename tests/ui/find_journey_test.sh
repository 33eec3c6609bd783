#!/usr/bin/env bash
# Finding and seeing a texture in the real window program under a virtual X
# display: the folder opened by argument, the list filtered by typing "dxt5"
# (its first match is 7.dds), the viewer opened with Enter, zoomed with the
# wheel about the pointer, and a screenshot of the screen kept.
# Usage: find_journey_test.sh PATH/TO/sarkvane PATH/TO/sarkvane-cli PATH/TO/make-sample-archive OUTDIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_driver.sh"

# True when a screenshot of window $2 differs from the file $1.
shows_other_than() {
  import -window "$2" "$1.now.png" 2>/dev/null && ! cmp -s "$1" "$1.now.png"
}

inside() {
  local program="$1" set="$2" shot="$3"
  unset QT_QPA_PLATFORM
  "$program" "$set" &
  window_pid=$!
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  set -E
  trap 'import -window root "${shot%.png}-failed.png" 2>/dev/null || true' ERR
  # The title names the folder once it is open.
  window="$(wait_for_window "$WINDOW_TITLE - $(basename "$set")")"
  wait_until_painted "$shot"

  press_in "$window" ctrl+f
  type_into "$window" "dxt5"
  press_in "$window" Return Return
  local viewer
  viewer="$(wait_for_window "Viewer - 7.dds")"
  xdotool windowmove --sync "$viewer" 0 0
  xdotool windowsize --sync "$viewer" 640 480
  local before="${shot%.png}-before-zoom.png"
  wait_until window_painted_as "$viewer" "$before"
  xdotool mousemove --window "$viewer" 200 200 click 4 click 4 click 4
  wait_until shows_other_than "$before" "$viewer" || {
    echo "the wheel did not zoom the viewer" >&2
    return 1
  }
  import -window root "$shot"
  end_window_by_signal
  trap - EXIT
}

# A screenshot of window $1 in $2 that shows it painted (several colours).
window_painted_as() {
  import -window "$1" "$2" 2>/dev/null && [ "$(identify -format '%k' "$2")" -ge 3 ]
}

if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi

program="$1"
cli="$2"
make_sample="$3"
outdir="$4"
mkdir -p "$outdir"
work="$(mkdir -p "$outdir" && mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/tmp" "$work/runtime" "$work/config"
"$make_sample" "$work/demo set" >/dev/null
"$cli" list "$work/demo set" --yes >/dev/null 2>&1  # the cache, so that no question is asked

shot="$outdir/ui_find_journey.png"
rm -f "$shot"
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  with_virtual_display "$0" --inside "$program" "$work/demo set" "$shot"
echo "find journey done: filtered, viewed and zoomed; screenshot in $shot"
