#!/usr/bin/env bash
# Unpacks Debian's source package PACKAGE into the folder INTO (once: a later
# call finds it there) and prints the folder it made. Without VERSION, the
# newest the mirror has.
#   scripts/fetch-debian-source.sh PACKAGE INTO [VERSION]
# The source entries are the machine's own Debian package entries (deb822
# .sources files and one-line lists) turned into deb-src, in an apt
# configuration of our own under INTO/.apt: the machine's is not changed.
# Needs dpkg-dev (dpkg-source) to unpack.
set -euo pipefail
package="$1"
into="$2"
wanted="${3:-}"
mkdir -p "$into"
if ! ls -d "$into/$package"-*/ >/dev/null 2>&1; then
  apt_dir="$into/.apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$file"
  done > "$apt_dir/sources.list"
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
  done > "$apt_dir/parts/debian-sources.sources"
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
               -o "Dir::Etc::SourceParts=$apt_dir/parts"
               -o "Dir::State::Lists=$apt_dir/lists"
               -o "Dir::Cache=$apt_dir/cache"
               -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq >&2
  # Newest first; a mirror may lack the sources of one update: take the next.
  for version in ${wanted:-$(apt-cache "${apt_options[@]}" showsrc "$package" |
                             awk '$1 == "Version:" { print $2 }' | sort -rV | uniq)}; do
    (cd "$into" && apt-get "${apt_options[@]}" source -qq "$package=$version" \
      >/dev/null 2>&1) && break
    echo "The sources of $package $version could not be fetched; trying an older version." >&2
  done
fi
found=$(ls -d "$into/$package"-*/ 2>/dev/null | head -n 1)
[ -n "$found" ] || { echo "No source of $package could be fetched." >&2; exit 1; }
echo "${found%/}"
