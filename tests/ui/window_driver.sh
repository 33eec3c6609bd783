# Shell functions for driving the real window program under a virtual X display
# with xdotool, sourced by the window's script tests. Every wait is for a state
# (a window mapped or gone, a painted screenshot, a file in place): it looks
# again until the state holds, and gives up after a bounded number of looks.

readonly WINDOW_TITLE="Sarkvane v1.1b"
readonly MOST_LOOKS=600

# Runs COMMAND... with DISPLAY set to a virtual X display of its own. Servers
# start and end one at a time, under a lock on /tmp that every run shares, and
# each is given a number that no server holds: one left to find a free number
# itself tries the numbers in use too, and that trial can take a running
# display's socket from it, after which the display refuses its clients. A
# running server's socket file marks its number as taken; a number taken
# where no file shows it makes the server end at once, and the next is tried.
# -noreset keeps a display as it is while clients come and go. VIRTUAL_SCREEN
# sets the screen's size and depth (800x600x24 when unset).
with_virtual_display() {
  local dir number server status=0 lock tries=0
  dir="$(mktemp -d)"
  mkfifo "$dir/display"
  exec {lock}</tmp
  flock "$lock"
  number=100
  while :; do
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
      number=$((number + 1))
    done
    Xvfb ":$number" -displayfd 3 -screen 0 "${VIRTUAL_SCREEN:-800x600x24}" -nolisten tcp -noreset \
      3>"$dir/display" 2>"$dir/log" {lock}<&- &
    server=$!
    # The server tells its number once it takes clients, or ends (the number
    # was taken after all: the next one is tried).
    read -r _ <"$dir/display" && break
    wait "$server" 2>/dev/null || true
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
      exec {lock}<&-
      echo "the virtual display did not start:" >&2
      cat "$dir/log" >&2
      rm -rf "$dir"
      return 1
    fi
    number=$((number + 1))
  done
  flock -u "$lock"
  DISPLAY=":$number" "$@" {lock}<&- || status=$?
  if [ "$status" != 0 ]; then
    # What the display was like, should it be the display that failed.
    echo "display :$number, server $(kill -0 "$server" 2>/dev/null && echo running || echo gone):" >&2
    if command -v ss >/dev/null; then
      ss -xl | grep "X11-unix/X$number " >&2 || echo "no socket listens for it" >&2
    fi
    cat "$dir/log" >&2
  fi
  flock "$lock"
  kill "$server"
  wait "$server" 2>/dev/null || true
  exec {lock}<&-
  rm -rf "$dir"
  return "$status"
}

# Runs COMMAND... until it succeeds, looking again a moment later each time.
wait_until() {
  local look
  for ((look = 0; look < MOST_LOOKS; ++look)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# Prints the id of a visible window named NAME. xdotool fails when a window
# goes while it looks at it: that is no answer either way.
visible_window_named() {
  local id
  id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)" || true
  [ -n "$id" ] && echo "$id"
}
# True when nothing is named NAME and xdotool said nothing else either.
no_visible_window_named() {
  [ -z "$(xdotool search --onlyvisible --name "$1" 2>&1)" ]
}
# True when a screenshot of the window shows it painted (the grey window, the
# white list, the black pane: at least three colours); the screenshot stays in SHOT.
window_painted() {
  import -window "$window" "$1" 2>/dev/null && [ "$(identify -format '%k' "$1")" -ge 3 ]
}

# Waits for a visible window named NAME (a prompt or a message box) and prints its id.
wait_for_window() {
  wait_until visible_window_named "$1" || {
    echo "no window named \"$1\" appeared" >&2
    return 1
  }
}

# Starts PROGRAM in the background and waits for its window: sets window_pid and window.
start_window() {
  "$1" &
  window_pid=$!
  window="$(wait_for_window "$WINDOW_TITLE")"
}

# Waits until the window has painted, and keeps the screenshot that shows it in SHOT.
wait_until_painted() {
  wait_until window_painted "$1" || {
    echo "the window was never painted (last screenshot: $1)" >&2
    return 1
  }
}

# Waits until no visible window is named NAME: a click then reaches what lay below it.
wait_until_gone() {
  wait_until no_visible_window_named "$1" || {
    echo "the window named \"$1\" stayed" >&2
    return 1
  }
}

# Waits until PATH exists (the program renames whole files into place).
wait_for_file() {
  wait_until test -e "$1" || {
    echo "$1 never appeared" >&2
    return 1
  }
}

# Ends the program with SIGTERM, which must end it as a close does and then as
# the signal would (status 143).
end_window_by_signal() {
  kill -TERM "$window_pid"
  local status=0
  wait "$window_pid" || status=$?
  if [ "$status" -ne 143 ]; then
    echo "after SIGTERM the program ended with status $status, not as terminated" >&2
    return 1
  fi
}

# Types TEXT into window WINDOW, or presses keys there (press_in WINDOW Return):
# the window gets the keyboard focus first, so no key goes elsewhere.
type_into() {
  xdotool windowfocus --sync "$1"
  xdotool type "$2"
}
press_in() {
  xdotool windowfocus --sync "$1"
  xdotool key "${@:2}"
}

# Clicks at X,Y inside the main window.
click_window_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# OPEN (at the caller's OPEN_AT) of the set in folder $1 through the folder prompt, with the cache
# question answered Yes; returns when the cache is saved and nothing covers the
# list any more.
open_set_by_prompt() {
  click_window_at "${OPEN_AT[@]}"
  local prompt
  prompt="$(wait_for_window "Choose the archive folder")"
  type_into "$prompt" "$1"
  press_in "$prompt" Return
  local question
  question="$(wait_for_window "Create Cache")"
  press_in "$question" Return
  wait_for_file "$1/bigfile.cache"
  wait_until_gone "Create Cache"
}
