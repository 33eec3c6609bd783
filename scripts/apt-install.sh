#!/usr/bin/env bash
# Installs the Debian packages named that are not installed yet, and nothing
# when all are. Other builds on the machine may be installing at the same
# moment: every apt-get here runs under /tmp/apt.lock, one at a time.
#   scripts/apt-install.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" flock /tmp/apt.lock apt-get update -qq
"${sudo[@]}" flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
