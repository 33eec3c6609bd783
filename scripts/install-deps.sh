#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the project needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsquish-dev libpng-dev libdeflate-dev
  qt6-base-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick pngcheck fonts-dejavu-core
  help2man librsvg2-bin groff-base desktop-file-utils appstream dpkg-dev file lintian
  # The Windows build (scripts/build-windows.sh) and its tests under Wine.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  nsis zip unzip icoutils libxml2-utils
)
"$(dirname "$0")/apt-install.sh" "${packages[@]}"
