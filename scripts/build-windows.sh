#!/usr/bin/env bash
# Cross-builds the core, the command line and the core's tests for 64-bit
# Windows with Debian's mingw-w64, statically (no DLL to ship):
#   build-windows/sarkvane-cli.exe, build-windows/make-sample-archive.exe,
#   build-windows/sarkvane_tests.exe and the fuzz corpus replays,
# then the release made of them (scripts/package-windows.sh): the zip and the
# installer.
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
          nsis zip unzip icoutils librsvg2-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Other builds on the machine may be installing too: one apt at a time.
  $SUDO flock /tmp/apt.lock apt-get update -qq
  $SUDO flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$deps/include" "$deps/src"

# The source entries are those of the machine's own Debian package entries
# (deb822 .sources files and one-line lists), turned into deb-src, in an apt
# configuration of our own: the machine's is not changed.
write_source_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS=""; FS="\n" }
         /(^|\n)Types:[^\n]*deb/ && /URIs:[^\n]*debian/ {
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^#/) continue
             if ($i ~ /^Types:/) print "Types: deb-src"; else print $i
           }
           print ""
         }' "$file"
  done
}

write_one_line_entries() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$file"
  done
}

fetch_source() {  # fetch_source PACKAGE: unpacks Debian's source package into deps/src
  local package="$1"
  local version
  if ! ls -d "$deps/src/$package"-*/ >/dev/null 2>&1; then
    # Newest first; a mirror may lack the sources of one update: take the next.
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" |
                     awk '$1 == "Version:" { print $2 }' | sort -rV | uniq); do
      (cd "$deps/src" && apt-get "${apt_options[@]}" source -qq "$package=$version" \
        >/dev/null 2>&1) && break
      echo "The sources of $package $version could not be fetched; trying an older version." >&2
    done
  fi
  ls -d "$deps/src/$package"-*/ | head -n 1
}

use_source_entries() {  # sets apt_options to our own apt configuration, updated
  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  write_one_line_entries > "$apt_dir/sources.list"
  write_source_entries > "$apt_dir/parts/debian-sources.sources"
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
               -o "Dir::Etc::SourceParts=$apt_dir/parts"
               -o "Dir::State::Lists=$apt_dir/lists"
               -o "Dir::Cache=$apt_dir/cache"
               -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq
}

if [ ! -f "$deps/lib/libpng16.a" ] || [ ! -f "$deps/lib/libsquish.a" ]; then
  use_source_entries

  cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
         -DCMAKE_INSTALL_PREFIX="$deps" -DSARKVANE_WINDOWS_DEPS="$deps"
         -DBUILD_SHARED_LIBS=OFF)

  png_source=$(fetch_source libpng1.6)
  cmake -S "$png_source" -B "$deps/build/libpng" "${cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >/dev/null
  cmake --build "$deps/build/libpng" -j "$jobs" --target install >/dev/null

  squish_source=$(fetch_source libsquish)
  # Without OpenMP: the program compresses nothing in bulk on Windows, and the
  # bytes are the same.
  cmake -S "$squish_source" -B "$deps/build/libsquish" "${cross[@]}" \
    -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_WITH_SSE2=ON -DBUILD_SQUISH_EXTRA=OFF >/dev/null
  cmake --build "$deps/build/libsquish" -j "$jobs" --target install >/dev/null
fi

# libdeflate compresses the PNG files the program writes: Debian's source built
# with its own Makefile, its static library kept under the usual name.
if [ ! -f "$deps/lib/libdeflate.a" ]; then
  [ -n "${apt_options+set}" ] || use_source_entries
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

# CLI11 and nlohmann's JSON are headers only: the ones Debian installs, as they are.
# Copied only when they changed, so that a rerun rebuilds nothing.
for headers in CLI nlohmann; do
  if ! diff -rq "/usr/include/$headers" "$deps/include/$headers" >/dev/null 2>&1; then
    rm -rf "${deps:?}/include/$headers"
    cp -rp "/usr/include/$headers" "$deps/include/$headers"
  fi
done

# -U: a folder configured before libraries were taken as archives finds them again.
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -U "ZLIB_LIBRARY*" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARKVANE_WINDOWS_DEPS="$deps" \
  -DSARKVANE_BUILD_UI=OFF -DSARKVANE_BUILD_BENCH=OFF -DSARKVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$out" -j "$jobs"
echo "Windows programs in $out: sarkvane-cli.exe make-sample-archive.exe sarkvane_tests.exe"

# What a Windows user downloads: the portable zip and the installer.
"$root/scripts/package-windows.sh"
