#!/usr/bin/env bash
# The Debian changelog written from CHANGELOG.md, read back by Debian's own
# parser: each release an entry of its own, newest first, dated on its day,
# every item kept and no line past 80 columns; a heading without a date is
# refused rather than written as a broken entry.
# Usage: debian_changelog_test.sh PATH/TO/changelog-from-markdown.sh
set -uo pipefail
writer="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
maintainer="Sarkvane developers <developers@sarkvane.example>"
failures=0
fail() { echo "$1"; ((++failures)); }

cat >"$work/CHANGELOG.md" <<'MARKDOWN'
# Changelog

Text before the first release is not part of any entry.

## [1.1.0] - 2027-02-01

### Fixed
- A long item that runs on over several lines of the Markdown file, long
  enough that written again after the marker it would pass the eightieth
  column of the line, and so must be wrapped.
- `replace` says what it wrote.

## [1.0.0] - 2026-12-24

The first release.
MARKDOWN
"$writer" "$work/CHANGELOG.md" sarkvane "$maintainer" "$work/changelog.gz" || fail "the writer failed"
zcat "$work/changelog.gz" >"$work/changelog" || fail "changelog.gz is not gzip"

entries="$(dpkg-parsechangelog -l "$work/changelog" --all --format rfc822)"
versions="$(awk '$1 == "Version:" { printf "%s ", $2 }' <<<"$entries")"
[ "$versions" = "1.1.0 1.0.0 " ] || fail "the entries are '$versions', not '1.1.0 1.0.0 '"
dates="$(sed -n 's/^Date: //p' <<<"$entries" | tr '\n' '|')"
[ "$dates" = "Mon, 01 Feb 2027 00:00:00 +0000|Thu, 24 Dec 2026 00:00:00 +0000|" ] ||
  fail "the dates are '$dates'"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "the maintainer is not $maintainer"
changes="$entries"
for text in "[ Fixed ]" "* A long item" "must be wrapped." "* \`replace\` says what it wrote." \
  "* The first release."; do
  [[ "$changes" == *"$text"* ]] || fail "the changes lack '$text'"
done
[[ "$changes" != *"Text before"* ]] || fail "the preamble became part of an entry"
# The sign-off lines are as Debian writes them, whatever their length.
long="$(awk 'length > 80 && !/^ -- /' "$work/changelog")"
[ -z "$long" ] || fail "lines past 80 columns: $long"
warnings="$(dpkg-parsechangelog -l "$work/changelog" --all 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "dpkg-parsechangelog warns: $warnings"

printf '# Changelog\n\n## [2.0.0]\n\n- no date\n' >"$work/undated.md"
if "$writer" "$work/undated.md" sarkvane "$maintainer" "$work/undated.gz" 2>/dev/null; then
  fail "a release without a date was written"
fi
leftovers="$(ls "$work" | grep undated.gz)"
[ -z "$leftovers" ] || fail "a refused changelog left $leftovers"

[ "$failures" -eq 0 ] || exit 1
echo "the Debian changelog reads back as written"
