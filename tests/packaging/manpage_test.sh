#!/usr/bin/env bash
# The generated manual page: it renders without a warning, carries the
# program's version, and describes every command that the program's --help
# lists, with each of that command's options.
# Usage: manpage_test.sh PATH/TO/sarkvane-cli.1 PATH/TO/sarkvane-cli
set -uo pipefail
page="$1"
cli="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "$*"
  ((++failures))
}

groff -man -Tascii -ww "$page" >"$work/page.txt" 2>"$work/warnings.txt" || fail "groff failed"
# Overstrike (bold, underline) taken out: plain text to search.
sed -e 's/.\x08//g' "$work/page.txt" >"$work/plain.txt"
[ -s "$work/warnings.txt" ] && fail "groff warns: $(cat "$work/warnings.txt")"

version="$("$cli" --version)"
grep -qF "$version" "$work/plain.txt" || fail "the page does not name '$version'"

commands="$("$cli" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/ { print $1 }')"
[ -n "$commands" ] || fail "the program's --help lists no commands"
for command in $commands; do
  # The command's part of the page: from its heading to the next heading.
  awk -v heading="sarkvane-cli $command [" '
    index($0, heading) == 4 { on = 1; print; next }
    on && /^   [^ ]/ { exit }
    on { print }' "$work/plain.txt" >"$work/part.txt"
  if [ ! -s "$work/part.txt" ]; then
    fail "no part of the page for '$command'"
    continue
  fi
  for option in $("$cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = "--help" ] && continue
    grep -qF -- "$option" "$work/part.txt" || fail "'$command' is described without $option"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures manual page checks failed"
  exit 1
fi
echo "the manual page describes: $(echo $commands)"
