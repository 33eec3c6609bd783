#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the window: the demo set
# opened, a texture selected, its info and preview shown. Run it again after a
# change of the window. Needs the build (scripts/test.sh or scripts/run.sh
# makes it) and the packages of the window tests (Xvfb, xdotool, ImageMagick).
# Usage: scripts/make-screenshot.sh [TEXTURE_NUMBER]   (default 9, a DXT5 disc)
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/ui/window_driver.sh

# Where the window's controls are, in pixels from its top-left corner.
readonly OPEN_AT=(48 32)
readonly FIRST_LINE_AT=(150 14)
readonly LINE_HEIGHT=13
readonly PREVIEW_PANE=361x265+312+216

# True when the preview pane in a screenshot of the window shows what
# sarkvane-cli preview renders for the texture (in all but a few pixels, should
# the window's device round a little differently): it has been drawn.
preview_shows() {
  local shot="$1" expected="$2" differing
  import -window "$window" "$shot" 2>/dev/null || return 1
  differing="$(convert "$shot" -crop "$PREVIEW_PANE" +repage miff:- |
    compare -metric AE -fuzz 2% - "$expected" null: 2>&1)" || true
  [[ "$differing" =~ ^[0-9]+$ ]] && [ "$differing" -le 900 ]
}

# The part that runs inside the virtual display.
inside() {
  local program="$1" set="$2" texture="$3" expected="$4" shot="$5"
  unset QT_QPA_PLATFORM
  start_window "$program"
  trap 'kill "$window_pid" 2>/dev/null || true' EXIT
  wait_until_painted "$shot"

  open_set_by_prompt "$set"

  click_window_at "${FIRST_LINE_AT[0]}" $((FIRST_LINE_AT[1] + LINE_HEIGHT * (texture - 1)))
  # The pointer off the list, so that no line is drawn hovered.
  xdotool mousemove --window "$window" 0 0
  wait_until preview_shows "$shot" "$expected" || {
    echo "the window never showed the preview of texture $texture" >&2
    return 1
  }
  end_window_by_signal
  trap - EXIT
}
if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi

texture="${1:-9}"
[ -x build/sarkvane ] && [ -x build/make-sample-archive ] || {
  echo "build first: scripts/test.sh or scripts/run.sh" >&2
  exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/tmp" "$work/runtime"
build/make-sample-archive "$work/demo" >/dev/null
# What the pane must show, rendered from a copy (the window makes the cache).
cp -r "$work/demo" "$work/copy"
build/sarkvane-cli preview --yes "$work/copy" "$texture" "$work/expected.png" 2>/dev/null
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  with_virtual_display "$0" --inside "$PWD/build/sarkvane" "$work/demo" "$texture" \
  "$work/expected.png" "$work/shot.png"
mkdir -p docs
# Metadata that changes from run to run stays out, so an unchanged window
# makes the same file.
convert "$work/shot.png" -strip docs/screenshot.png
echo "docs/screenshot.png: texture $texture selected ($(identify -format '%wx%h' docs/screenshot.png))"
