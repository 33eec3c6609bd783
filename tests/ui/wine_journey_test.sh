#!/usr/bin/env bash
# A user's journey through the Windows window program, sarkvane.exe under
# wine64 on a virtual X display: started with the demo set (in a folder whose
# name is not ASCII) as its argument, the cache question answered Yes, the DXT5
# texture 9.dds selected and its pane compared with what the Linux command
# line's preview draws, EXTRACT as PNG, REPLACE from an edited PNG, "Restore
# original" from the list's menu, and the window closed with Alt+F4. Every file
# the window writes must equal, byte for byte, what the Linux command line
# writes doing the same, and nothing may be left in the temporary folder.
# Usage: wine_journey_test.sh WINDOWS_BUILD_DIR LINUX_CLI LINUX_MAKE_SAMPLE OUTDIR
# with WINEPREFIX set to a prefix made by wineboot.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_driver.sh"

# Where the window's controls are, in pixels from its top-left corner.
readonly FIRST_LINE_AT=(150 14)
readonly REPLACE_AT=(532 48)
readonly EXTRACT_AT=(532 104)
readonly PANE_GEOMETRY=361x265+312+216
readonly LINE_PITCH=20      # the list's lines in Wine's default font, with room for the changed mark
readonly RECORD=9           # 9.dds, DXT5, 128 x 128
readonly RESTORE_IN_MENU=6  # "Restore original": View, Filter, Gallery, EXTRACT, REPLACE, then it

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# A path of this machine as Wine's programs name it: on drive Z:.
windows_path() {
  local path="$1"
  echo "Z:${path//\//\\}"
}

# True when a visible window is named as the main window but is not it: a
# message box of the program. Prints its id.
message_box() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$WINDOW_TITLE\$" 2>/dev/null); do
    [ "$id" != "$window" ] && { echo "$id"; return 0; }
  done
  return 1
}
# The program's visible windows, named or not (a menu has no name).
program_windows() {
  xdotool search --onlyvisible --class 'sarkvane.exe' 2>/dev/null | sort || true
}
# True when a visible window of the program is not among those in BEFORE; prints it.
new_program_window() {
  local id
  id="$(comm -13 <(echo "$1") <(program_windows) | head -n 1)"
  [ -n "$id" ] && echo "$id"
}
# True when a screenshot of window ID into SHOT shows more than one colour and
# equals the one before it: painted, and done painting.
painted_into() {
  import -window "$1" "$2.next.png" 2>/dev/null || return 1
  local settled=1
  [ "$(identify -format '%k' "$2.next.png")" -ge 2 ] && [ -f "$2" ] &&
    [ "$(compare -metric AE "$2" "$2.next.png" null: 2>&1)" = 0 ] && settled=0
  mv "$2.next.png" "$2"
  return "$settled"
}
# Waits for a message box, keeps a screenshot of it in SHOT once it is painted
# and answers it with Return.
answer_message() {
  local box
  box="$(wait_until message_box)" || {
    echo "no message box appeared (waiting for: $2)" >&2
    return 1
  }
  wait_until painted_into "$box" "$1" || echo "the message box was never painted: $1" >&2
  press_in "$box" Return
  wait_until_message_gone "$box"
}
wait_until_message_gone() {
  local gone=1 look
  for ((look = 0; look < MOST_LOOKS; ++look)); do
    xdotool search --onlyvisible --name "^$WINDOW_TITLE\$" 2>/dev/null | grep -qx "$1" || {
      gone=0
      break
    }
    sleep 0.05
  done
  [ "$gone" = 0 ] || echo "the message box $1 stayed" >&2
  return "$gone"
}

# True when the pane in a screenshot of the window differs from the expected
# picture in no more than TOLERANCE pixels; the pane's crop stays in CROP.
pane_shows() {
  local expected="$1" crop="$2" differing
  import -window "$window" "$crop.window.png" 2>/dev/null || return 1
  convert "$crop.window.png" -crop "$PANE_GEOMETRY" +repage "$crop" || return 1
  differing=$(compare -metric AE "$expected" "$crop" null: 2>&1) || true
  [ "${differing%%.*}" -le "$PANE_TOLERANCE" ] 2>/dev/null
}

run_window() {
  "$wine" "$win/sarkvane.exe" "$(windows_path "$set")"
}

# The part that runs inside the virtual display.
inside() {
  start_window run_window
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  set -E
  trap 'import -window root "$shots/failed.png" 2>/dev/null || true' ERR
  wait_until_painted "$shots/1-started.png"

  local question
  question="$(wait_for_window "Create Cache")"
  press_in "$question" Return
  wait_for_file "$set/bigfile.cache"
  wait_until_gone "Create Cache"

  click_window_at "${FIRST_LINE_AT[@]}"
  local step
  for ((step = 1; step < RECORD; ++step)); do press_in "$window" Down; done
  wait_until pane_shows "$expected_pane" "$shots/2-pane.png" || {
    echo "the pane never showed record $RECORD as the Linux preview does" \
      "($(compare -metric AE "$expected_pane" "$shots/2-pane.png" null: 2>&1) pixels differ;" \
      "see $shots/2-pane.png)" >&2
    return 1
  }
  import -window "$window" "$shots/2-selected.png"

  click_window_at "${EXTRACT_AT[@]}"
  local save
  save="$(wait_for_window "Save File As...")"
  press_in "$save" ctrl+a
  type_into "$save" "$(windows_path "$work/picked.png")"
  press_in "$save" Return
  wait_for_file "$work/picked.png"
  wait_until_gone "Save File As..."

  click_window_at "${REPLACE_AT[@]}"
  local open
  open="$(wait_for_window "Open File")"
  press_in "$open" ctrl+a
  type_into "$open" "$(windows_path "$work/edited.png")"
  press_in "$open" Return
  wait_until_gone "Open File"
  answer_message "$shots/3-replaced.png" "Done."
  cp -a "$set" "$work/windows-replaced"
  import -window "$window" "$shots/3-after-replace.png"

  local before_menu
  before_menu="$(program_windows)"
  xdotool mousemove --window "$window" "${FIRST_LINE_AT[0]}" \
    $((FIRST_LINE_AT[1] + (RECORD - 1) * LINE_PITCH)) click 3
  wait_until new_program_window "$before_menu" >/dev/null || {
    echo "the list's menu did not open" >&2
    return 1
  }
  for ((step = 0; step < RESTORE_IN_MENU; ++step)); do xdotool key Down; done
  xdotool key Return
  answer_message "$shots/4-restore-question.png" "the question before restoring"
  answer_message "$shots/4-restored.png" "Restored."

  press_in "$window" alt+F4
  local status=0
  wait "$window_pid" || status=$?
  trap - EXIT
  if [ "$status" -ne 0 ]; then
    echo "closed, the program ended with status $status" >&2
    return 1
  fi
}

if [ "${1:-}" = "--inside" ]; then
  shift
  win="$1" set="$2" work="$3" shots="$4" expected_pane="$5" PANE_TOLERANCE="$6"
  inside
  "$wineserver" -w  # Wine's own programs end before the display goes
  exit
fi

win="$1"
cli="$2"
make_sample="$3"
outdir="$4"
work="$outdir/wine-journey"
shots="$work/screenshots"
rm -rf "$work"
mkdir -p "$shots" "$work/linux"
folder_name="Ünïcødé Spiele"
"$make_sample" "$work/$folder_name" >/dev/null
cp -a "$work/$folder_name" "$work/linux/$folder_name"
set="$work/$folder_name"
linux_set="$work/linux/$folder_name"

# What the Linux build shows and writes for the same steps: the cache made as
# the window's Yes makes it, the pane, EXTRACT as PNG.
"$cli" --yes list "$linux_set" >/dev/null
"$cli" preview "$linux_set" "$RECORD" "$work/expected-pane.png" >/dev/null
"$cli" extract --png "$linux_set" "$RECORD" "$work/linux/picked.png" >/dev/null
# The edited picture: what an image editor writes after inverting the colours.
convert "$work/linux/picked.png" -channel RGB -negate "$work/edited.png"

# No pixel may differ: the pane shows the core's own rendering as it is, drawn
# unscaled into a true-colour display, and the preview draws the same.
tolerance=0
# The temporary folder of Wine's user, where the window makes its private one.
temp_folder="$("$wine" winepath -u "$("$wine" cmd /c echo %TEMP% | tr -d '\r')" | tr -d '\r')"
[ -d "$temp_folder" ] || { echo "Wine's temporary folder $temp_folder is missing" >&2; exit 1; }
before="$(find "$temp_folder" -maxdepth 1 -name 'sar*' 2>/dev/null | sort)"

# A prefix's server binds its desktop to the display of the program that
# started it: the console programs before must have let theirs end, so that
# the window's starts one on the virtual display.
"$wineserver" -w
with_virtual_display "$0" --inside "$win" "$set" "$work" "$shots" "$work/expected-pane.png" "$tolerance"
"$wineserver" -w

status=0
"$cli" --yes replace "$linux_set" "$RECORD" "$work/edited.png" >/dev/null
cp -a "$linux_set" "$work/linux-replaced"
"$cli" --yes restore "$linux_set" "$RECORD" >/dev/null

if ! cmp "$work/picked.png" "$work/linux/picked.png"; then
  echo "FAILED: EXTRACT as PNG wrote something else than the Linux build" >&2
  status=1
fi
if ! diff -r "$work/windows-replaced" "$work/linux-replaced"; then
  echo "FAILED: after REPLACE the set differs from the Linux build's" >&2
  status=1
fi
if ! diff -r "$set" "$linux_set"; then
  echo "FAILED: after the restore the set differs from the Linux build's" >&2
  status=1
fi
if cmp -s "$work/windows-replaced/bigfile.002" "$set/bigfile.002"; then
  echo "FAILED: REPLACE or the restore left the part that holds record $RECORD as it was" >&2
  status=1
fi
after="$(find "$temp_folder" -maxdepth 1 -name 'sar*' 2>/dev/null | sort)"
if [ "$after" != "$before" ]; then
  echo "FAILED: the window left in its temporary folder: $(comm -13 <(echo "$before") <(echo "$after"))" >&2
  status=1
fi
[ "$status" = 0 ] && echo "window journey under Wine done: screenshots in $shots"
exit "$status"
