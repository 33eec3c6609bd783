#!/usr/bin/env bash
# Makes what a Windows user downloads, from the Windows build (the last step of
# scripts/build-windows.sh):
#   build-windows/sarkvane-VERSION-windows-x64.zip        portable: unpack and run
#   build-windows/sarkvane-VERSION-windows-x64-setup.exe  the installer (NSIS)
# Both hold the same files, staged in build-windows/package/NAME/: the programs
# stripped, what the window needs beside it (build-windows/window-files.txt,
# when the window is built), README.txt and CHANGELOG.txt with Windows line
# ends, and the licence texts of everything the programs bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win="$root/build-windows"
deps="$win/deps"

for tool in zip makensis x86_64-w64-mingw32-strip; do
  command -v "$tool" >/dev/null || { echo "package-windows.sh needs $tool" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
[ -n "$version" ] || { echo "No version in $win/CMakeCache.txt: build first" >&2; exit 1; }
name="sarkvane-$version-windows-x64"
package="$win/package"
stage="$package/$name"
rm -rf "$package"
mkdir -p "$stage/licenses"

# Programs and libraries without their symbols: a tenth of the size.
strip_into() { x86_64-w64-mingw32-strip --strip-unneeded -o "$2" "$1"; }
strip_into "$win/sarkvane-cli.exe" "$stage/sarkvane-cli.exe"
# A command prompt with sarkvane-cli on its PATH (the Start-menu entry starts it).
cp packaging/windows/sarkvane-prompt.cmd "$stage/"
window=0
if [ -f "$win/sarkvane.exe" ]; then
  window=1
  strip_into "$win/sarkvane.exe" "$stage/sarkvane.exe"
  if [ -f "$win/window-files.txt" ]; then
    while IFS= read -r file || [ -n "$file" ]; do
      file="${file%$'\r'}"
      [ -n "$file" ] || continue
      case "/$file/" in
        //* | */../*) echo "window-files.txt names a file outside the build: $file" >&2; exit 1 ;;
      esac
      mkdir -p "$stage/$(dirname "$file")"
      case "$file" in
        *.dll | *.exe) strip_into "$win/$file" "$stage/$file" ;;
        *) cp "$win/$file" "$stage/$file" ;;
      esac
    done <"$win/window-files.txt"
  fi
fi

# Texts a Windows editor shows as they are: CR LF line ends.
with_crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
with_crlf README.md "$stage/README.txt"
with_crlf CHANGELOG.md "$stage/CHANGELOG.txt"
with_crlf LICENSE "$stage/LICENSE.txt"
with_crlf THIRD-PARTY-NOTICES.md "$stage/THIRD-PARTY-NOTICES.txt"
# Each bundled library's licence, from its own sources or from the copyright
# file of the Debian package the build took it from.
licence() {  # licence NAME SOURCE
  [ -f "$2" ] || { echo "No licence text for $1 at $2" >&2; exit 1; }
  with_crlf "$2" "$stage/licenses/$1.txt"
}
licence libpng "$(ls "$deps"/src/libpng1.6-*/LICENSE | head -n 1)"
licence libsquish "$(ls "$deps"/src/libsquish-*/LICENSE.txt | head -n 1)"
licence libdeflate "$(ls "$deps"/src/libdeflate-*/COPYING | head -n 1)"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence CLI11 /usr/share/doc/libcli11-dev/copyright
licence nlohmann-json /usr/share/doc/nlohmann-json3-dev/copyright
licence mingw-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
if [ -d "$win/licenses/qt" ]; then
  cp -r "$win/licenses/qt" "$stage/licenses/qt"
elif [ "$window" = 1 ]; then
  echo "The window is built but build-windows/licenses/qt holds no Qt licence" >&2
  exit 1
fi

zip_file="$win/$name.zip"
rm -f "$zip_file"
(cd "$package" && zip -q -X -r "$zip_file" "$name")

# The installer installs exactly the staged files and its uninstaller deletes
# exactly those, folder by folder: nothing else in the chosen folder is touched,
# even when it is not a folder of its own.
installs="$package/install-files.nsh"
removes="$package/uninstall-files.nsh"
windows_path() { echo "${1//\//\\}"; }
(
  cd "$stage"
  find . -type d | sort | while IFS= read -r folder; do
    target='$INSTDIR'
    [ "$folder" = . ] || target+="\\$(windows_path "${folder#./}")"
    echo "SetOutPath \"$target\""
    find "$folder" -maxdepth 1 -type f | sort | while IFS= read -r file; do
      echo "File \"$stage/${file#./}\""
    done
  done >"$installs"
  find . -type f | sort | while IFS= read -r file; do
    echo "Delete \"\$INSTDIR\\$(windows_path "${file#./}")\""
  done >"$removes"
  # Deepest folders first, each removed only once empty.
  find . -mindepth 1 -type d | sort -r | while IFS= read -r folder; do
    echo "RMDir \"\$INSTDIR\\$(windows_path "${folder#./}")\""
  done >>"$removes"
)
size_kb=$(du -sk "$stage" | cut -f 1)
IFS=. read -r major minor patch <<<"$version"
setup="$win/$name-setup.exe"
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DVERSION_QUAD="$major.$minor.${patch:-0}.0" \
  -DSTAGE="$stage" -DINSTALL_FILES="$installs" -DUNINSTALL_FILES="$removes" \
  -DSIZE_KB="$size_kb" -DWINDOW="$window" -DOUTFILE="$setup" \
  -DICON="$win/windows-icon/sarkvane.ico" \
  packaging/windows/sarkvane.nsi
echo "Windows release: $zip_file $setup"
