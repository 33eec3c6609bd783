#!/usr/bin/env bash
# Writes CHANGELOG.md as a Debian changelog, the form Debian's tools read at
# /usr/share/doc/PACKAGE/changelog.gz: each "## [VERSION] - DATE" section
# becomes an entry of its own, its "### Heading"s "[ Heading ]" lines and its
# items "*" lines, signed by the maintainer on the release's date.
# Usage: changelog-from-markdown.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" OUT.gz
set -euo pipefail
markdown="$1"
package="$2"
maintainer="$3"
out="$4"
# Nothing half written is left behind, whatever fails.
trap 'rm -f "$out.text" "$out.part"' EXIT

awk -v package="$package" -v maintainer="$maintainer" '
  # An item is gathered from its lines, then written again within 80 columns.
  function flush(   words, count, i, line) {
    if (item == "") return
    count = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= count; i++) {
      if (length(line) + 1 + length(words[i]) > 79 && line != "  *" && line != "   ") {
        print line
        line = "   "
      }
      line = line " " words[i]
    }
    print line
    item = ""
  }
  function sign(   command, stamp) {
    flush()
    if (version == "") return
    command = "LC_ALL=C date -u -R -d " date
    command | getline stamp
    close(command)
    printf "\n -- %s  %s\n\n", maintainer, stamp
  }
  /^## / {
    sign()
    line = $0
    sub(/^## \[?/, "", line)
    version = line; sub(/[] ].*$/, "", version)
    date = line; sub(/^.* - /, "", date)
    if (date !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
      print "no date in the changelog heading: " $0 > "/dev/stderr"
      version = ""
      exit 1
    }
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
  }
  version == "" { next }           # the preamble before the first release
  /^### / { flush(); sub(/^### /, ""); printf "\n  [ %s ]\n", $0; next }
  /^- / { flush(); sub(/^- /, ""); item = $0; next }
  /^  [^ ]/ && item != "" { item = item " " $0; next }
  /^$/ { flush(); next }
  { flush(); item = $0 }
  END { sign() }
' "$markdown" >"$out.text"
gzip -9 -n -c "$out.text" >"$out.part"
mv "$out.part" "$out"
