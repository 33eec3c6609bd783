#!/usr/bin/env bash
# Starts the real window program under a virtual X display, waits until its
# window has painted, keeps that screenshot in OUTDIR and ends the program with
# SIGTERM, which must end it like a close: no temporary folder stays behind.
# Also checks that without any display the program says so and exits 1, and
# that --version and --help answer there all the same.
# Usage: smoke_test.sh PATH/TO/sarkvane OUTDIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_driver.sh"

# The part that runs inside the virtual display: smoke_test.sh --inside PROGRAM SHOT.
inside() {
  local program="$1" shot="$2"
  unset QT_QPA_PLATFORM
  start_window "$program"
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  wait_until_painted "$shot"
  end_window_by_signal
  trap - EXIT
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
for option in --version --help; do
  answer="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" 2>&1)" && status=0 || status=$?
  expected="sarkvane "
  [ "$option" = --help ] && expected="Usage: sarkvane"
  if [ "$status" -ne 0 ] || [[ "$answer" != "$expected"* ]]; then
    echo "$option without a display: exit $status, output: $answer" >&2
    exit 1
  fi
done

# A temporary folder of the program's own, to see what it leaves there.
temp="$(mktemp -d)"
trap 'rm -rf "$temp"' EXIT
mkdir -m 700 "$temp/runtime"
shot="$outdir/ui_smoke.png"
rm -f "$shot"
# The settings the window remembers go to the run's own folder, not the user's.
TMPDIR="$temp" XDG_RUNTIME_DIR="$temp/runtime" XDG_CONFIG_HOME="$temp/runtime/config" \
  with_virtual_display "$0" --inside "$program" "$shot"

left="$(find "$temp" -mindepth 1 -maxdepth 1 ! -name runtime)"
if [ -n "$left" ]; then
  echo "the program left behind: $left" >&2
  exit 1
fi
echo "window shown and ended; screenshot in $shot ($(identify -format '%k' "$shot") colours)"
