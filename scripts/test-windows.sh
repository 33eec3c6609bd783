#!/usr/bin/env bash
# Runs the Windows build (scripts/build-windows.sh) under Wine: the core's test
# binary, the fuzz corpus replays, and a journey of the command line on the
# demo set whose every output (stdout, stderr, exit status and the files it
# writes) must equal, byte for byte, the Linux build's on the same set; then
# the window's tests and a journey of the window (tests/ui/wine_journey_test.sh),
# each on a virtual display of its own; then the release (the zip and the
# installer, scripts/test-windows-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win="$root/build-windows"
linux="$root/build"

scripts/apt-install.sh wine64
for program in sarkvane-cli.exe sarkvane.exe make-sample-archive.exe sarkvane_tests.exe \
               sarkvane_ui_tests.exe window-files.txt; do
  [ -f "$win/$program" ] || { echo "No $win/$program: run scripts/build-windows.sh first." >&2; exit 1; }
done
if [ ! -x "$linux/sarkvane-cli" ] || [ ! -x "$linux/make-sample-archive" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target sarkvane-cli make-sample-archive
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$win/wine" WINEDEBUG=-all WINEARCH=win64
# No browser or .NET runtime for the prefix: console programs need neither, and
# offering to install them would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || true

# Journals and kept originals are signed with the user's key on this computer:
# the Linux runs and the Windows runs share one, made for this run, so that
# the files they write can be compared byte for byte.
export XDG_CONFIG_HOME="$win/test-config"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p -m 700 "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME/sarkvane"
(umask 077 && head -c 32 /dev/urandom >"$XDG_CONFIG_HOME/sarkvane/machine.key")
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
windows_key_folder="$("$wine" winepath -u "$appdata" 2>/dev/null)/sarkvane"
mkdir -p "$windows_key_folder"
cp "$XDG_CONFIG_HOME/sarkvane/machine.key" "$windows_key_folder/machine.key"

status=0
echo "== core tests under Wine"
"$wine" "$win/sarkvane_tests.exe" --gtest_brief=1 || status=1
echo "== fuzz corpus replays under Wine"
for replay in "$win"/*_fuzz_replay.exe; do
  name=$(basename "$replay" _replay.exe)
  "$wine" "$replay" "fuzz/corpus/$name" >/dev/null || { echo "FAILED: $name" >&2; status=1; }
done

# The command line's journey on the demo set, with the Windows program given
# (the build's, or the installed copy) against the Linux build; it sets status
# to 1 on a difference.
cli_journey() {  # cli_journey WINDOWS_CLI JOURNEY_FOLDER
  windows_cli="$1"
  journey="$2"
  # One wine server for the whole journey, kept while its steps run: a server
  # that ends of itself between two steps can drop the next one's connection
  # ("wine client error: … Connection reset by peer"). It is ended after the
  # last step, so that a window later starts a server on its own display.
  "$wineserver" -w
  "$wineserver" -p || true
  rm -rf "$journey"
  mkdir -p "$journey/linux" "$journey/windows"
  run_both() {  # run_both STEP ARGUMENTS...: the same command line in each folder
    local step="$1"
    shift
    local code
    code=0
    (cd "$journey/linux" && "$linux/sarkvane-cli" "$@" >"$step.out" 2>"$step.err") || code=$?
    echo "$code" >"$journey/linux/$step.status"
    code=0
    (cd "$journey/windows" && "$wine" "$windows_cli" "$@" >"$step.out" 2>"$step.err") || code=$?
    echo "$code" >"$journey/windows/$step.status"
  }
  (cd "$journey/linux" && "$linux/make-sample-archive" set >maker.out)
  (cd "$journey/windows" && "$wine" "$win/make-sample-archive.exe" set >maker.out)
  # A Unicode folder name as well: the whole journey runs on this set.
  set="Ünïcødé Spiele"
  mv "$journey/linux/set" "$journey/linux/$set"
  mv "$journey/windows/set" "$journey/windows/$set"
  run_both 01-list --yes list "$set"
  run_both 02-list-long list "$set" --long
  run_both 03-list-json list "$set" --json
  run_both 03-info-1 info "$set" 1
  run_both 04-info-4 info "$set" 4
  run_both 05-info-missing info "$set" 99
  run_both 06-extract-dds extract "$set" 3 three.dds
  run_both 07-extract-tga extract "$set" 4 four.tga
  run_both 08-extract-raw extract "$set" 6 six.raw --raw
  run_both 10-extract-all extract-all "$set" all
  run_both 11-preview preview "$set" 3 three.png
  run_both 12-preview-small preview "$set" 9 nine.png --size 40x30
  # The round trip: record 1 replaced by a picture (encoded with its levels),
  # exported as it now is, then put back from its first export. A texture of
  # another size and other levels is refused.
  run_both 13-replace-refused replace "$set" 3 all/2.dds
  run_both 14-replace-unanswered replace "$set" 1 all/2.dds
  run_both 15-picture preview "$set" 1 one-256.png --size 256x256
  run_both 15-replace-dry-run --yes replace "$set" 1 one-256.png --dry-run
  run_both 15-replace-png --yes replace "$set" 1 one-256.png
  run_both 15-list-changed list "$set" --changed
  run_both 16-extract-replaced extract "$set" 1 one-after.dds
  run_both 17-replace-back replace "$set" 1 all/1.dds
  run_both 18-extract-restored extract "$set" 1 one-restored.dds
  run_both 19-replace-tga replace "$set" 4 four.tga
  run_both 19-picture preview "$set" 4 four-64.png --size 64x64
  run_both 19-replace-png replace "$set" 4 four-64.png
  run_both 19-replace-missing replace "$set" 4 "no such file.png"
  run_both 19-pack pack "$set" pack
  run_both 19-replace-all --yes replace-all "$set" all
  run_both 19-restore restore "$set" 4
  run_both 19-restore-all restore "$set" --all
  run_both 19-list-changed-after list "$set" --changed
  # The pack made before the restores puts the changed textures back, found by their originals.
  run_both 19-apply-pack --yes replace-all "$set" pack
  run_both 19-list-changed-pack list "$set" --changed
  run_both 19-restore-pack restore "$set" --all
  run_both 20-usage extract "$set"
  run_both 21-no-folder list "no such folder"
  # A file error naming a path in the Unicode folder: the name comes out as UTF-8.
  run_both 22-no-target-folder extract "$set" 3 "$set/missing/three.dds"
  run_both 23-no-source-in-folder replace "$set" 1 "$set/missing.dds"
  run_both 24-no-source-folder replace-all "$set" "$set/missing"

  if ! cmp -s "$journey/linux/all/1.dds" "$journey/linux/one-restored.dds"; then
    echo "FAILED: the round trip did not give record 1 back as it was" >&2
    status=1
  fi
  # Windows must write the same bytes into the same names; the Wine prefix's
  # own folders are not part of the journey.
  if diff -r "$journey/linux" "$journey/windows" >"$journey/differences.txt"; then
    echo "the outputs and files of $(ls "$journey/linux" | grep -c '\.status$') commands are identical"
  else
    echo "FAILED: the Windows build differs from the Linux build:" >&2
    head -n 40 "$journey/differences.txt" >&2
    status=1
  fi
  "$wineserver" -k || true
  "$wineserver" -w
}

echo "== command-line journey, Windows against Linux"
cli_journey "$win/sarkvane-cli.exe" "$win/journey"

# The window. A prefix's server binds its desktop to the display of the
# program that started it: the console programs' server must have ended
# before a window starts one on a virtual display.
source "$root/tests/ui/window_driver.sh"
"$wineserver" -w
echo "== window tests under Wine"
# On Windows' own platform: under Wine the offscreen platform's modal dialogs
# never close.
# Wine's own programs end with the last of ours, before the display goes.
then_wine_ends() {
  local code=0
  "$@" || code=$?
  "$wineserver" -w
  return "$code"
}
with_virtual_display then_wine_ends env -u QT_QPA_PLATFORM "$wine" "$win/sarkvane_ui_tests.exe" \
  --gtest_brief=1 || status=1

echo "== window journey under Wine"
# From a folder that holds sarkvane.exe and what window-files.txt names, and
# nothing else: what the packages ship.
window_only="$win/window-only"
rm -rf "$window_only"
mkdir -p "$window_only"
cp -p "$win/sarkvane.exe" "$window_only/"
while IFS= read -r file; do
  mkdir -p "$window_only/$(dirname "$file")"
  cp -p "$win/$file" "$window_only/$file"
done <"$win/window-files.txt"
"$root/tests/ui/wine_journey_test.sh" "$window_only" "$linux/sarkvane-cli" "$linux/make-sample-archive" \
  "$win" || status=1
# The release: imports, the zip and the installer's round trip.
source "$root/scripts/test-windows-release.sh"
test_windows_release || status=1
exit $status
