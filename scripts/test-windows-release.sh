# The Windows release's checks, sourced by scripts/test-windows.sh (which sets
# root, win, linux, wine and WINEPREFIX, and defines cli_journey): what each
# shipped program imports, its icon, version and manifest, names on a
# console, what the zip holds, and the installer's round trip under Wine (a
# silent install, the installed command line's journey, the installed
# window's start when the window is built, a silent uninstall that leaves
# nothing of ours).

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Prints the DLLs that the .exe or .dll FILE imports, in lower case.
imported_dlls() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "DLL" && $2 == "Name:" { print tolower($3) }'
}

# Every .exe and .dll under FOLDER imports only Windows' own DLLs
# (packaging/windows/system-dlls.txt) or DLLs shipped in FOLDER.
check_imports() {  # check_imports FOLDER
  local allowed file dll failures=0
  allowed="$(grep -v '^#' "$root/packaging/windows/system-dlls.txt";
    find "$1" -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')"
  while IFS= read -r file; do
    for dll in $(imported_dlls "$file"); do
      if ! grep -qxF "$dll" <<<"$allowed"; then
        echo "FAILED: ${file#"$1"/} imports $dll, which Windows has not and we do not ship" >&2
        failures=1
      fi
    done
  done < <(find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \))
  return "$failures"
}

# The text of resource TYPE of FILE (16: the version, 24: the manifest), one
# string a line.
resource_text() {  # resource_text FILE TYPE
  case "$2" in
    16) wrestool -x --raw -t 16 "$1" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' |
          grep -v '^$' ;;
    *) wrestool -x --raw -t "$2" "$1" ;;
  esac
}

# FILE carries the icon, the version VERSION and (for a program of ours, not
# the installer) the manifest that Windows reads.
check_resources() {  # check_resources FILE VERSION [installer]
  local failures=0 version manifest
  version="$(resource_text "$1" 16)"
  for field in FileVersion ProductVersion; do
    [ "$(grep -A 1 -x "$field" <<<"$version" | tail -n 1)" = "$2" ] ||
      { echo "FAILED: $(basename "$1")'s $field is not $2" >&2; failures=1; }
  done
  [ -n "$(wrestool -l -t 14 "$1")" ] || { echo "FAILED: $(basename "$1") has no icon" >&2; failures=1; }
  if [ "${3:-}" != installer ]; then
    manifest="$(resource_text "$1" 24)"
    for setting in '<activeCodePage [^>]*>UTF-8</activeCodePage>' \
      '<longPathAware [^>]*>true</longPathAware>' '<dpiAwareness [^>]*>PerMonitorV2'; do
      grep -q "$setting" <<<"$manifest" ||
        { echo "FAILED: $(basename "$1")'s manifest lacks $setting" >&2; failures=1; }
    done
    xmllint --noout - <<<"$manifest" || { echo "FAILED: $(basename "$1")'s manifest is no XML" >&2; failures=1; }
  fi
  return "$failures"
}

# The zip holds the staged files and nothing else; the texts have CR LF ends.
check_zip() {  # check_zip ZIP STAGE
  local unpacked file failures=0
  unpacked="$(mktemp -d)"
  (cd "$unpacked" && unzip -q "$1")
  if ! diff -r "$2" "$unpacked/$(basename "$2")" >/dev/null; then
    echo "FAILED: the zip does not hold the staged files" >&2
    failures=1
  fi
  for file in sarkvane-cli.exe sarkvane-prompt.cmd README.txt CHANGELOG.txt LICENSE.txt THIRD-PARTY-NOTICES.txt \
    licenses/libpng.txt licenses/libsquish.txt licenses/libdeflate.txt licenses/zlib.txt licenses/CLI11.txt \
    licenses/nlohmann-json.txt licenses/mingw-w64-runtime.txt licenses/gcc-runtime.txt; do
    [ -f "$2/$file" ] || { echo "FAILED: the release has no $file" >&2; failures=1; }
  done
  if [ -f "$win/sarkvane.exe" ]; then
    [ -f "$2/sarkvane.exe" ] || { echo "FAILED: the window is built but not shipped" >&2; failures=1; }
    [ -n "$(ls -A "$2/licenses/qt" 2>/dev/null)" ] ||
      { echo "FAILED: the window is shipped without Qt's licence" >&2; failures=1; }
    while IFS= read -r file; do
      [ -z "$file" ] || [ -f "$2/$file" ] ||
        { echo "FAILED: the window's $file is not shipped" >&2; failures=1; }
    done <"$win/window-files.txt"
  fi
  for file in README.txt CHANGELOG.txt LICENSE.txt; do
    if grep -q $'[^\r]$' "$2/$file" || grep -q '^$' "$2/$file"; then
      echo "FAILED: $file has a line without CR LF" >&2
      failures=1
    fi
  done
  while IFS= read -r file; do
    # Whole outputs are read before they are searched: grep -q ending early
    # would make the writer fail, and pipefail the test.
    if grep -q '\.debug_' <<<"$(x86_64-w64-mingw32-objdump -h "$file")"; then
      echo "FAILED: the shipped ${file#"$2"/} is not stripped" >&2
      failures=1
    fi
  done < <(find "$2" -type f \( -iname '*.exe' -o -iname '*.dll' \))
  rm -rf "$unpacked"
  return "$failures"
}

# What a console shows of the command line's output and errors naming a
# Unicode folder: a pseudo-terminal gives the program a console under Wine,
# whose screen comes out as UTF-8 with cursor movements, turned back into text
# here. Files and pipes are the journey's: byte for byte the Linux build's.
console_shows() {  # console_shows FOLDER ARGUMENTS...: prints the screen's text
  local folder="$1" command
  shift
  printf -v command '%q ' "$wine" "$win/sarkvane-cli.exe" "$@"
  (cd "$folder" && script -qec "$command" /dev/null) |
    sed 's/\x1b\[[0-9]*C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g'
}

check_console_text() {
  local work shown failures=0 set="Ünïcødé Spiele"
  work="$(mktemp -d)"
  "$linux/make-sample-archive" "$work/$set" >/dev/null
  "$linux/sarkvane-cli" --yes list "$work/$set" >/dev/null 2>&1
  shown="$(console_shows "$work" extract "$set" 3 "$set/three.dds")"
  [[ "$shown" == *"Wrote $set/three.dds"* ]] ||
    { echo "FAILED: a console shows the standard output as '$shown'" >&2; failures=1; }
  shown="$(console_shows "$work" list "no $set")"
  [[ "$shown" == *"Not a folder: no $set"* ]] ||
    { echo "FAILED: a console shows the errors as '$shown'" >&2; failures=1; }
  rm -rf "$work"
  return "$failures"
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sarkvane'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
installed="$WINEPREFIX/drive_c/Program Files/Sarkvane"

# Prints the value NAME of the uninstall key as reg.exe shows it.
uninstall_value() {
  "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

# Starts the installed window on a virtual display, waits until it has
# painted, and closes it as a user does (with the window driver's functions).
installed_window_starts() {
  "$wine" "$installed/sarkvane.exe" &
  window_pid=$!
  window="$(wait_for_window "$WINDOW_TITLE")" || return 1
  wait_until_painted "$win/installed-window.png" || return 1
  press_in "$window" ctrl+q
  wait "$window_pid" || return 1
  # Wine's own processes that drew on this display end before it does.
  "$wineserver" -w
}

installer_round_trip() {  # installer_round_trip SETUP VERSION
  local failures=0 value expected temp temp_before
  temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
  temp_before="$(find "$temp" -type f 2>/dev/null | sort)"
  # Twice: the second time over the first, which it uninstalls first. The
  # installer returns before its work is done: wait for every process of the
  # prefix to end.
  "$wine" "$1" /S
  "$wineserver" -w
  "$wine" "$1" /S
  "$wineserver" -w
  [ -f "$installed/sarkvane-cli.exe" ] || { echo "FAILED: nothing installed in $installed" >&2; return 1; }
  [ -f "$start_menu/Sarkvane command line.lnk" ] ||
    { echo "FAILED: no Start-menu entry for the command line" >&2; failures=1; }
  if [ -f "$installed/sarkvane.exe" ] && [ ! -f "$start_menu/Sarkvane.lnk" ]; then
    echo "FAILED: no Start-menu entry for the window" >&2
    failures=1
  fi
  for value in DisplayName=Sarkvane DisplayVersion="$2" "Publisher=Sarkvane developers" \
    "InstallLocation=C:\\Program Files\\Sarkvane" \
    "UninstallString=\"C:\\Program Files\\Sarkvane\\uninstall.exe\""; do
    expected="${value#*=}"
    [ "$(uninstall_value "${value%%=*}")" = "$expected" ] ||
      { echo "FAILED: ${value%%=*} is '$(uninstall_value "${value%%=*}")', not '$expected'" >&2; failures=1; }
  done
  [[ "$(uninstall_value EstimatedSize)" == 0x* ]] || { echo "FAILED: no EstimatedSize" >&2; failures=1; }

  # The Start-menu entry's command prompt finds the command line on its PATH.
  local prompt
  prompt="$("$wine" cmd /c 'C:\Program Files\Sarkvane\sarkvane-prompt.cmd' 2>&1 | tr -d '\r')"
  grep -q '^Usage: sarkvane-cli' <<<"$prompt" ||
    { echo "FAILED: the installed command prompt does not run sarkvane-cli" >&2; failures=1; }

  echo "== the installed command line's journey"
  local before=$status
  cli_journey "$installed/sarkvane-cli.exe" "$win/journey-installed"
  [ "$status" = "$before" ] || failures=1
  if [ -f "$installed/sarkvane.exe" ]; then
    echo "== the installed window's start"
    declare -F with_virtual_display >/dev/null || source "$root/tests/ui/window_driver.sh"
    with_virtual_display installed_window_starts || { echo "FAILED: the installed window did not start" >&2; failures=1; }
  else
    echo "(no window built: the installed window's start is not checked)"
  fi

  "$wine" "$installed/uninstall.exe" /S
  "$wineserver" -w
  if [ -e "$installed" ]; then
    echo "FAILED: the uninstall left $(find "$installed" | head -n 5)" >&2
    failures=1
  fi
  if grep -qi sarkvane <<<"$(ls "$start_menu")"; then
    echo "FAILED: the uninstall left a Start-menu entry" >&2
    failures=1
  fi
  if "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then
    echo "FAILED: the uninstall left its registry key" >&2
    failures=1
  fi
  # The uninstaller runs from a copy in the temporary folder, which goes away
  # with it (the empty folder it ran in stays until the next restart).
  if [ "$(find "$temp" -type f 2>/dev/null | sort)" != "$temp_before" ]; then
    echo "FAILED: the round trip left files in the temporary folder" >&2
    failures=1
  fi
  return "$failures"
}

test_windows_release() {
  local version name failures=0
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
  name="sarkvane-$version-windows-x64"
  echo "== the release: imports, resources, console text, zip, installer"
  [ -f "$win/$name.zip" ] && [ -f "$win/$name-setup.exe" ] ||
    { echo "FAILED: no $name.zip or $name-setup.exe: run scripts/build-windows.sh" >&2; return 1; }
  check_imports "$win/package/$name" || failures=1
  check_resources "$win/package/$name/sarkvane-cli.exe" "$version" || failures=1
  if [ -f "$win/package/$name/sarkvane.exe" ]; then
    check_resources "$win/package/$name/sarkvane.exe" "$version" || failures=1
  fi
  check_resources "$win/$name-setup.exe" "$version" installer || failures=1
  check_console_text || failures=1
  check_zip "$win/$name.zip" "$win/package/$name" || failures=1
  # Start-menu entries would also become desktop files in the user's home.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" installer_round_trip \
    "$win/$name-setup.exe" "$version" || failures=1
  [ "$failures" = 0 ] && echo "the zip and the installer are as they should be"
  return "$failures"
}
