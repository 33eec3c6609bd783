#!/usr/bin/env bash
# Cross-builds the core, the command line and the core's tests for 64-bit
# Windows with Debian's mingw-w64, statically (no DLL to ship):
#   build-windows/sarkvane-cli.exe, build-windows/make-sample-archive.exe,
#   build-windows/sarkvane_tests.exe and the fuzz corpus replays; and the
# window, build-windows/sarkvane.exe, with Qt's DLLs and plugins and the C++
# runtime's DLLs laid beside it and named in build-windows/window-files.txt,
# and its tests (Qt itself: build-windows-qt.sh, once per machine); then the
# release made of them (scripts/package-windows.sh): the zip and the installer.
# libpng, libsquish and libdeflate are built for mingw from Debian's source
# packages and GoogleTest from the sources libgtest-dev installs; all four are
# kept in build-windows/deps, so a second run only rebuilds the project.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-windows"
deps="$out/deps"
jobs="${JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
          libcli11-dev nlohmann-json3-dev libgtest-dev dpkg-dev cmake ninja-build
          nsis zip unzip icoutils librsvg2-bin qt6-base-dev-tools qt6-base-dev)
"$root/scripts/apt-install.sh" "${packages[@]}"

mkdir -p "$deps/include" "$deps/src"

# fetch_source PACKAGE [VERSION [FOLDER]]: Debian's source package unpacked
# into FOLDER (deps/src by default); prints the folder it made.
fetch_source() {
  "$root/scripts/fetch-debian-source.sh" "$1" "${3:-$deps/src}" "${2:-}"
}

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$deps" -DSARKVANE_WINDOWS_DEPS="$deps"
       -DBUILD_SHARED_LIBS=OFF)

if [ ! -f "$deps/lib/libpng16.a" ]; then
  png_source=$(fetch_source libpng1.6)
  cmake -S "$png_source" -B "$deps/build/libpng" "${cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >/dev/null
  cmake --build "$deps/build/libpng" -j "$jobs" --target install >/dev/null
fi

# libsquish with its SSE2 path, as the Linux build has it: its fits then give
# the same bytes on both systems. Its own CMake leaves SSE2 out on Windows, so
# the flags are given here; the stamp tells such a build from an older one.
squish_stamp="$deps/lib/libsquish-sse2.stamp"
if [ ! -f "$deps/lib/libsquish.a" ] || [ ! -f "$squish_stamp" ]; then
  squish_source=$(fetch_source libsquish)
  # Without OpenMP: the program shares the blocks out over its own threads.
  rm -rf "$deps/build/libsquish"
  cmake -S "$squish_source" -B "$deps/build/libsquish" "${cross[@]}" \
    -DCMAKE_CXX_FLAGS="-msse2 -DSQUISH_USE_SSE=2" \
    -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_WITH_SSE2=ON -DBUILD_SQUISH_EXTRA=OFF >/dev/null
  cmake --build "$deps/build/libsquish" -j "$jobs" --target install >/dev/null
  touch "$squish_stamp"
fi

# libdeflate compresses the PNG files the program writes: Debian's source built
# with its own Makefile, its static library kept under the usual name.
if [ ! -f "$deps/lib/libdeflate.a" ]; then
  deflate_source=$(fetch_source libdeflate)
  make -C "$deflate_source" -j "$jobs" CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
    libdeflatestatic.lib >/dev/null
  mkdir -p "$deps/lib"
  cp "$deflate_source/libdeflate.h" "$deps/include/"
  cp "$deflate_source/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
fi

if [ ! -f "$deps/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$deps/build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DSARKVANE_WINDOWS_DEPS="$deps" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/build/googletest" -j "$jobs" --target install >/dev/null
fi

. "$root/scripts/build-windows-qt.sh"
build_qt

# CLI11 and nlohmann's JSON are headers only: the ones Debian installs, as they are.
# Copied only when they changed, so that a rerun rebuilds nothing.
for headers in CLI nlohmann; do
  if ! diff -rq "/usr/include/$headers" "$deps/include/$headers" >/dev/null 2>&1; then
    rm -rf "${deps:?}/include/$headers"
    cp -rp "/usr/include/$headers" "$deps/include/$headers"
  fi
done

# Qt's toolchain file finds Qt and the host's tools, then loads ours. -U: a
# folder configured before libraries were taken as archives finds them again.
# A folder configured with another toolchain file cannot change it: its cache
# starts anew.
qt_toolchain="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake"
if [ -f "$out/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt_toolchain" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt_toolchain" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr -DQt6HostInfo_DIR="$qt_host_info" \
  -U "ZLIB_LIBRARY*" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARKVANE_WINDOWS_DEPS="$deps" \
  -DSARKVANE_WERROR="${SARKVANE_WERROR:-OFF}" -DSARKVANE_BUILD_UI=ON -DSARKVANE_BUILD_BENCH=OFF -DSARKVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$out" -j "$jobs"
lay_out_window_files
echo "Windows programs in $out: sarkvane-cli.exe sarkvane.exe make-sample-archive.exe" \
  "sarkvane_tests.exe sarkvane_ui_tests.exe"

# What a Windows user downloads: the portable zip and the installer.
"$root/scripts/package-windows.sh"
