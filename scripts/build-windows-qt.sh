# shellcheck shell=bash disable=SC2154
# Sourced by build-windows.sh, which sets out, jobs and toolchain and defines
# fetch_source. Qt for the window, built for mingw-w64 from Debian's source of
# the qt6-base the machine has as host tools (moc, rcc and uic must be of the
# same version), as shared DLLs that a user may swap.
#
# Qt is built once per machine and kept outside the clone, under
# ${XDG_CACHE_HOME:-~/.cache}/sarkvane/, in a folder named after the source's
# version and a hash of the configure options and the compiler, so that a fresh
# clone pays nothing and a changed option builds anew. The folder counts only
# once its stamp is written, after the install; an interrupted build starts
# over. Sets qt_prefix, qt_version and qt_debian_version.

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # Only what the window and its tests use: Core, Gui, Widgets, Test, the
  # Windows and offscreen platforms and the Windows styles.
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  # Debian's source drops wintab.h; the Windows platform plugin of 6.4 needs
  # desktop OpenGL to compile.
  -DFEATURE_tabletevent=OFF -DINPUT_opengl=desktop
  # Qt's own copies of the libraries it needs, inside its DLLs.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
)

# The host's Qt (moc, rcc, uic and the description of where they are).
qt_host_info="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/Qt6HostInfo"

build_qt() {
  local version cache key source build jobs_qt started
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  qt_debian_version="$version"
  qt_version="${version%%+*}"
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/sarkvane"
  key=$( (echo "$version"; printf '%s\n' "${qt_options[@]}"; x86_64-w64-mingw32-g++-posix --version |
          head -n 1) | sha256sum | cut -c1-12)
  qt_prefix="$cache/qt-$version-mingw-w64-$key"
  [ -f "$qt_prefix/.complete" ] && return 0

  mkdir -p "$cache"
  # Two clones on one machine: one builds, the other waits and uses it.
  exec {qt_lock}>"$qt_prefix.lock"
  flock "$qt_lock"
  if [ ! -f "$qt_prefix/.complete" ]; then
    echo "Building Qt $version for Windows into $qt_prefix (once per machine)"
    started=$(date +%s)
    rm -rf "$qt_prefix" "$qt_prefix.build" "$qt_prefix.source"
    source=$(fetch_source qt6-base "$version" "$qt_prefix.source")
    build="$qt_prefix.build"
    # Each job of Qt's compile takes up to a GiB: at most eight.
    jobs_qt=$((jobs < 8 ? jobs : 8))
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_INSTALL_PREFIX="$qt_prefix" -DQT_HOST_PATH=/usr \
      -DQt6HostInfo_DIR="$qt_host_info" "${qt_options[@]}" \
      >"$qt_prefix.configure.log" 2>&1 ||
      { tail -n 40 "$qt_prefix.configure.log" >&2; return 1; }
    cmake --build "$build" -j "$jobs_qt" >"$qt_prefix.build.log" 2>&1 ||
      { grep -m 20 -B 2 -A 10 'error' "$qt_prefix.build.log" >&2; return 1; }
    cmake --install "$build" >/dev/null
    # The licence texts of Qt and of the libraries inside it, for the folder
    # that goes out with the window.
    mkdir -p "$qt_prefix/licenses"
    cp -p "$source"/LICENSES/* "$qt_prefix/licenses/"
    (cd "$source/src/3rdparty" &&
      find . -maxdepth 3 -type f \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -iname 'NOTICE*' \
        -o -iname 'README*' -o -name 'qt_attribution.json' \) -print0 |
      while IFS= read -r -d '' file; do
        mkdir -p "$qt_prefix/licenses/3rdparty/$(dirname "$file")"
        cp -p "$file" "$qt_prefix/licenses/3rdparty/$file"
      done)
    rm -rf "$build" "$source" "$qt_prefix.source"
    touch "$qt_prefix/.complete"
    echo "Qt built in $(( $(date +%s) - started )) s"
  fi
  flock -u "$qt_lock"
}

# Windows' own DLLs, which a program may import without shipping them.
windows_system_dll() {
  case "${1,,}" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
      oleaut32.dll | comdlg32.dll | comctl32.dll | winmm.dll | imm32.dll | uxtheme.dll | \
      dwmapi.dll | version.dll | ws2_32.dll | shlwapi.dll | msvcrt.dll | opengl32.dll | \
      d3d9.dll | d3d11.dll | dxgi.dll | dwrite.dll | netapi32.dll | userenv.dll | \
      setupapi.dll | wtsapi32.dll | mpr.dll | authz.dll | shcore.dll | api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}

# lay_beside FILE...: copies into $out the DLLs that the files (relative to
# $out) import, and theirs in turn, from Qt's prefix and the mingw runtime, and
# prints the relative path of each file laid. An import found nowhere that is
# no Windows DLL is an error: the program would not start on Windows.
lay_beside() {
  local queue=("$@") file dll found
  local -A seen=()
  while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    for dll in $(x86_64-w64-mingw32-objdump -p "$out/$file" | awk '/DLL Name:/ { print $3 }'); do
      [ -z "${seen[${dll,,}]:-}" ] || continue
      seen[${dll,,}]=1
      windows_system_dll "$dll" && continue
      found=""
      for candidate in "$qt_prefix/bin/$dll" "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")"; do
        [ -f "$candidate" ] && { found="$candidate"; break; }
      done
      if [ -z "$found" ]; then
        echo "$file imports $dll, which is neither Windows' own nor laid beside it" >&2
        return 1
      fi
      cp -p "$found" "$out/$dll"
      # The runtime comes with its debugging symbols: a user needs none.
      x86_64-w64-mingw32-strip --strip-unneeded "$out/$dll"
      echo "$dll"
      queue+=("$dll")
    done
  done
}

# After the build: sarkvane.exe runs from $out as it is, with Qt's DLLs and
# plugins and the C++ runtime's DLLs beside it, and window-files.txt names
# every one of them (one path relative to $out a line) for the packages. The
# window's tests need Qt's test DLL and offscreen platform as well, laid
# beside too but not named. The licences of Qt, of what Qt bundles and of the
# runtime go into licenses/.
lay_out_window_files() {
  local plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll) plugin
  local -a listed
  for plugin in "${plugins[@]}" platforms/qoffscreen.dll; do
    mkdir -p "$out/$(dirname "$plugin")"
    cp -p "$qt_prefix/plugins/$plugin" "$out/$plugin"
  done
  mapfile -t listed < <(lay_beside sarkvane.exe "${plugins[@]}")
  printf '%s\n' "${plugins[@]}" "${listed[@]}" | sort >"$out/window-files.txt"
  lay_beside sarkvane_ui_tests.exe platforms/qoffscreen.dll >/dev/null

  rm -rf "$out/licenses/qt" "$out/licenses/mingw-w64-runtime"
  mkdir -p "$out/licenses/qt" "$out/licenses/mingw-w64-runtime"
  cp -rp "$qt_prefix/licenses/." "$out/licenses/qt/"
  # What the LGPL asks a user be told so as to rebuild the DLLs and swap them.
  {
    echo "The Qt DLLs beside sarkvane.exe are Qt $qt_version as Debian's source package"
    echo "qt6-base $qt_debian_version carries it (Debian's patches applied), built for"
    echo "mingw-w64 with CMake and these options:"
    printf '  %s\n' "${qt_options[@]}"
    echo "They may be replaced by any build of the same Qt version."
  } >"$out/licenses/qt/SOURCE.txt"
  cp -p /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright \
    "$out/licenses/mingw-w64-runtime/libstdc++-and-libgcc.txt"
  cp -p /usr/share/doc/mingw-w64-x86-64-dev/copyright \
    "$out/licenses/mingw-w64-runtime/winpthreads.txt"
}
