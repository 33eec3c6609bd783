#!/usr/bin/env bash
# A user's journey through the real window program under a virtual X display:
# OPEN, the folder typed into the prompt, the cache question answered Yes, the
# second line selected, EXTRACT, a file name typed into the save prompt. The
# written file must be what the command-line tool writes for that texture, and
# SIGTERM must then end the program with nothing left in its temporary folder.
# Usage: journey_test.sh PATH/TO/sarkvane PATH/TO/sarkvane-cli PATH/TO/make-sample-archive OUTDIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_driver.sh"

# Where the window's controls are, in pixels from its top-left corner.
readonly OPEN_AT=(48 32)
readonly FIRST_LINE_AT=(150 14)
readonly EXTRACT_AT=(532 104)

# The part that runs inside the virtual display.
inside() {
  local program="$1" set="$2" exported="$3" shot="$4"
  unset QT_QPA_PLATFORM
  start_window "$program"
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  # What the screen showed when a step failed.
  set -E
  trap 'import -window root "${shot%.png}-failed.png" 2>/dev/null || true' ERR
  wait_until_painted "$shot"

  open_set_by_prompt "$set"

  click_window_at "${FIRST_LINE_AT[@]}"
  press_in "$window" Down
  click_window_at "${EXTRACT_AT[@]}"
  local save
  save="$(wait_for_window "Save File As...")"
  press_in "$save" ctrl+a
  type_into "$save" "$exported"
  press_in "$save" Return
  wait_for_file "$exported"
  import -window "$window" "$shot"

  end_window_by_signal
  trap - EXIT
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
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/tmp" "$work/runtime"
"$make_sample" "$work/demo set" >/dev/null

shot="$outdir/ui_journey.png"
rm -f "$shot"
# The settings the window remembers go to the run's own folder, not the user's.
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  with_virtual_display "$0" --inside "$program" "$work/demo set" \
  "$work/picked.dds" "$shot"

"$cli" extract "$work/demo set" 2 "$work/expected.dds" >/dev/null
if ! cmp "$work/picked.dds" "$work/expected.dds"; then
  echo "EXTRACT wrote something else than record 2" >&2
  exit 1
fi
left="$(find "$work/tmp" -mindepth 1 -maxdepth 1)"
if [ -n "$left" ]; then
  echo "the program left behind: $left" >&2
  exit 1
fi
echo "journey done: record 2 extracted; last screenshot in $shot"
