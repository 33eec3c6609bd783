#!/usr/bin/env bash
# Starts the real window program under a virtual X display, waits for its
# window, takes a screenshot into OUTDIR and closes the program again. Also
# checks that without any display the program says so and exits 1.
# Usage: smoke_test.sh PATH/TO/sarkvane OUTDIR
set -euo pipefail

# The part that runs inside the virtual display: smoke_test.sh --inside PROGRAM SHOT.
inside() {
  local program="$1" shot="$2"
  unset QT_QPA_PLATFORM
  "$program" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  if ! window="$(timeout 30 xdotool search --sync --name "Sarkvane v1.1b" | head -n 1)"; then
    echo "the window did not appear" >&2
    return 1
  fi
  sleep 1  # let it paint
  import -window root "$shot"
  kill "$pid"
  wait "$pid" || true
}
if [ "${1:-}" = "--inside" ]; then
  inside "$2" "$3"
  exit
fi

program="$1"
outdir="$2"
mkdir -p "$outdir"
message="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)" && status=0 || status=$?
if [ "$status" -ne 1 ] || [[ "$message" != *"needs a graphical display"* ]]; then
  echo "without a display: exit $status, message: $message" >&2
  exit 1
fi

shot="$outdir/ui_smoke.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 800x600x24" "$0" --inside "$program" "$shot"

# Not blank: the window's grey, the white list and the black pane make many colours.
colours="$(identify -format '%k' "$shot")"
if [ "$colours" -lt 3 ]; then
  echo "the screenshot $shot is blank ($colours colours)" >&2
  exit 1
fi
echo "window shown; screenshot in $shot ($colours colours)"
