#!/usr/bin/env bash
# Makes the Debian package from the default build, installs it into this
# machine as a user would (apt-get install ./sarkvane_*.deb), uses the installed
# programs on the demo set (the command line and the window), checks the files
# that desktops read, and removes the package again.
# Needs root (or sudo); apt runs under /tmp/apt.lock, which others sharing the
# machine take too.
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside a virtual display: the installed window's icon property, as X has it.
window_icon() {
  source tests/ui/window_driver.sh
  unset QT_QPA_PLATFORM
  start_window /usr/bin/sarkvane
  local property
  property="$(xprop -id "$window" _NET_WM_ICON)"
  echo "${property:0:200}"
  kill "$window_pid"
  wait "$window_pid" 2>/dev/null || true
}
if [ "${1:-}" = "--window-icon" ]; then
  window_icon
  exit
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock apt-get "$@"; }

if dpkg-query -W -f='${Status}' sarkvane 2>/dev/null | grep -q "install ok installed"; then
  echo "sarkvane is installed already; this test would remove it at the end: remove it first" >&2
  exit 1
fi

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
rm -f build/sarkvane_*.deb
(cd build && cpack -G DEB >/dev/null)
deb="$(echo build/sarkvane_*.deb)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)"
echo "made $deb"
# Debian's own checks of a package: any error or warning fails.
if command -v lintian >/dev/null; then
  findings="$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^(E|W): ' || true)"
  if [ -n "$findings" ]; then
    echo "lintian finds faults in $deb:" >&2
    echo "$findings" >&2
    exit 1
  fi
  echo "lintian: no error or warning"
else
  echo "lintian is not installed: the package's own checks are skipped" >&2
fi

work="$(mktemp -d)"
cleanup() {
  apt_get remove --purge -y -qq sarkvane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
apt_get install -y -qq --no-install-recommends "$PWD/$deb" >/dev/null

# What a user's desktop and shell look for.
for file in \
  /usr/bin/sarkvane /usr/bin/sarkvane-cli \
  /usr/share/applications/org.sarkvane.Sarkvane.desktop \
  /usr/share/metainfo/org.sarkvane.Sarkvane.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.sarkvane.Sarkvane.svg \
  /usr/share/icons/hicolor/48x48/apps/org.sarkvane.Sarkvane.png \
  /usr/share/man/man1/sarkvane-cli.1.gz \
  /usr/share/bash-completion/completions/sarkvane-cli \
  /usr/share/man/man1/sarkvane.1.gz \
  /usr/share/doc/sarkvane/README.md \
  /usr/share/doc/sarkvane/copyright \
  /usr/share/doc/sarkvane/changelog.gz; do
  [ -f "$file" ] || { echo "the package installed no $file" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/org.sarkvane.Sarkvane.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.sarkvane.Sarkvane.metainfo.xml >/dev/null
zcat /usr/share/man/man1/sarkvane-cli.1.gz | groff -man -Tascii -ww >/dev/null
zcat /usr/share/man/man1/sarkvane.1.gz | groff -man -Tascii -ww >/dev/null
# The licence and the history where a distributor looks for them.
grep -q '^License: Expat' /usr/share/doc/sarkvane/copyright
[ "$(zcat /usr/share/doc/sarkvane/changelog.gz | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  { echo "the installed changelog's newest entry is not $version" >&2; exit 1; }
bash -c 'source /usr/share/bash-completion/completions/sarkvane-cli && complete -p sarkvane-cli' \
  >/dev/null

# The command line from the installed binary, found on PATH as a user runs it.
cli="$(command -v sarkvane-cli)"
[ "$cli" = /usr/bin/sarkvane-cli ] || { echo "sarkvane-cli on PATH is $cli" >&2; exit 1; }
sarkvane-cli --help >/dev/null
said="$(sarkvane-cli --version)"
[ "$said" = "sarkvane-cli $version" ] || { echo "--version says '$said'" >&2; exit 1; }
said="$(QT_QPA_PLATFORM=offscreen sarkvane --version 2>/dev/null)"
[ "$said" = "sarkvane $version" ] || { echo "the window's --version says '$said'" >&2; exit 1; }

set_dir="$work/demo"
build/make-sample-archive "$set_dir" >/dev/null
sarkvane-cli list --yes "$set_dir" >"$work/list.txt"
count="$(wc -l <"$work/list.txt")"
[ "$count" -gt 0 ] || { echo "list printed no texture" >&2; exit 1; }
sarkvane-cli info "$set_dir" 1 | grep -q '^ARCHIVE: BIGFILE.000'
sarkvane-cli extract "$set_dir" 1 "$work/first.dds" 2>/dev/null
sarkvane-cli extract-all "$set_dir" "$work/all" --kind dds 2>/dev/null
[ -n "$(ls "$work/all")" ] || { echo "extract-all wrote nothing" >&2; exit 1; }
sarkvane-cli preview "$set_dir" 1 "$work/first.png" 2>/dev/null
[ "$(identify -format '%wx%h' "$work/first.png")" = 361x265 ]
# Written back as it was exported: the part keeps its bytes.
cp "$set_dir/bigfile.000" "$work/part.before"
sarkvane-cli replace "$set_dir" 1 "$work/first.dds" 2>&1 | grep -q '^Done\.'
cmp "$set_dir/bigfile.000" "$work/part.before"
sarkvane-cli list "$set_dir" | cmp - "$work/list.txt"
echo "installed sarkvane-cli: $count textures listed, exported, previewed and written back"

# The window from the installed binary, through the journey of its own tests;
# it shows the installed icon, found by its name in the icon theme.
tests/ui/journey_test.sh /usr/bin/sarkvane /usr/bin/sarkvane-cli build/make-sample-archive \
  "$work/window" >/dev/null
mkdir -m 700 "$work/runtime"
icon="$(source tests/ui/window_driver.sh &&
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    with_virtual_display "$0" --window-icon)"
[[ "$icon" == *"Icon ("* ]] || { echo "the installed window shows no icon: $icon" >&2; exit 1; }
echo "installed sarkvane: the window's journey passed, its icon shown"

cleanup
trap - EXIT
if [ -e /usr/bin/sarkvane-cli ] || [ -e /usr/bin/sarkvane ]; then
  echo "removing the package left its programs behind" >&2
  exit 1
fi
echo "package $deb installed, used and removed"
