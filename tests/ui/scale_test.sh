#!/usr/bin/env bash
# At twice the scale (QT_SCALE_FACTOR=2) on a 1600x1000 screen, the real window
# program opens the main window and the viewer inside the screen, each with
# its bottom line in sight; the screenshots stay in OUTDIR.
# Usage: scale_test.sh PATH/TO/sarkvane PATH/TO/sarkvane-cli PATH/TO/make-sample-archive OUTDIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_driver.sh"

readonly SCREEN_WIDTH=1600 SCREEN_HEIGHT=1000

# True when window $1 lies inside the screen; says where it lies otherwise.
inside_screen() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$SCREEN_WIDTH" ] ||
    [ $((Y + HEIGHT)) -gt "$SCREEN_HEIGHT" ]; then
    echo "window $(xdotool getwindowname "$1") lies at $X,$Y, ${WIDTH}x$HEIGHT: past the screen" >&2
    return 1
  fi
}

inside() {
  local program="$1" set="$2" outdir="$3"
  unset QT_QPA_PLATFORM
  QT_SCALE_FACTOR=2 "$program" "$set" &
  window_pid=$!
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  window="$(wait_for_window "$WINDOW_TITLE - $(basename "$set")")"
  wait_until_painted "$outdir/ui_scale_main.png"
  inside_screen "$window"
  press_in "$window" Return  # the viewer on the first texture, selected at opening
  local viewer
  viewer="$(wait_for_window "Viewer - 1.dds")"
  wait_until window_painted_as "$viewer" "$outdir/ui_scale_viewer.png"
  inside_screen "$viewer"
  end_window_by_signal
  trap - EXIT
}

# A screenshot of window $1 in $2 that shows it painted (several colours).
window_painted_as() {
  import -window "$1" "$2" 2>/dev/null && [ "$(identify -format '%k' "$2")" -ge 3 ]
}

if [ "${1:-}" = "--inside" ]; then
  inside "$2" "$3" "$4"
  exit
fi

program="$1" cli="$2" make_sample="$3" outdir="$4"
mkdir -p "$outdir"
temp="$(mktemp -d)"
trap 'rm -rf "$temp"' EXIT
mkdir -m 700 "$temp/runtime"
set_folder="$temp/demo"
"$make_sample" "$set_folder" >/dev/null
"$cli" list "$set_folder" --yes >/dev/null 2>&1  # the cache: the window asks nothing
TMPDIR="$temp" XDG_RUNTIME_DIR="$temp/runtime" XDG_CONFIG_HOME="$temp/runtime/config" \
  VIRTUAL_SCREEN="${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" \
  with_virtual_display "$0" --inside "$program" "$set_folder" "$outdir"
echo "main window and viewer inside the screen at scale 2; screenshots in $outdir"
