#!/usr/bin/env bash
# Writes what the manual page and the shell completion say about sarkvane-cli's
# commands from the program's own --help, so that neither can drift from it.
# Usage: generate-from-help.sh man-commands|completion PATH/TO/sarkvane-cli OUT
set -euo pipefail
mode="$1"
cli="$2"
out="$3"

# Turns one help text into lines of tab-separated fields, the kind first:
#   about LINE / usage LINE / positional TERM DESCRIPTION /
#   option TERM DESCRIPTION / subcommand TERM DESCRIPTION
# (a TERM is the item's left column: "FOLDER TEXT REQUIRED", "--kind TEXT:{...}").
# An item starts two spaces in; its description follows after two or more
# spaces, or on the lines below when the item is too wide for its column.
parse_help() {
  awk '
    function flush() {
      if (kind != "") print kind "\t" term "\t" desc
      kind = ""
    }
    BEGIN { section = "about" }
    /^Usage: / { flush(); sub(/^Usage: /, ""); print "usage\t" $0; section = ""; next }
    /^[A-Z][A-Za-z ]*:$/ { flush(); section = tolower(substr($0, 1, length($0) - 1)); next }
    /^$/ { flush(); next }
    section == "about" { print "about\t" $0; next }
    /^  [^ ]/ && (section == "positionals" || section == "options" || section == "subcommands") {
      flush()
      rest = substr($0, 3)
      split_at = index(rest, "  ")
      if (split_at == 0) { term = rest; desc = "" }
      else { term = substr(rest, 1, split_at - 1); desc = substr(rest, split_at); sub(/^ +/, "", desc) }
      kind = section == "positionals" ? "positional" : section == "options" ? "option" : "subcommand"
      next
    }
    /^   +[^ ]/ && kind != "" { line = $0; sub(/^ +/, "", line); desc = (desc == "" ? line : desc " " line); next }
    END { flush() }
  '
}

subcommands() {
  "$cli" --help | parse_help | awk -F '\t' '$1 == "subcommand" { split($2, word, " "); print word[1] }'
}

# Roff for text: backslashes and hyphens escaped, no line taken for a request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

# The COMMANDS section that help2man includes: each command's usage, its
# description, its arguments and its options (the help flag left out).
man_commands() {
  echo "[COMMANDS]"
  local name parsed field term desc head tail
  for name in $(subcommands); do
    parsed="$("$cli" "$name" --help | parse_help)"
    # The help gives the description before the usage line; the page gives it after.
    { grep '^usage' <<<"$parsed" || true; grep -v '^usage' <<<"$parsed" || true; } |
      while IFS=$'\t' read -r field term desc; do
        case "$field" in
          usage) printf '.SS "%s"\n' "$(roff <<<"$term")" ;;
          about) printf '%s\n' "$(roff <<<"$term")" ;;
          positional | option)
            case "$term" in -h,--help*) continue ;; esac
            head="${term%% *}" tail=""
            [ "$head" != "$term" ] && tail=" ${term#* }"
            printf '.TP\n\\fB%s\\fR%s\n%s\n' "$(roff <<<"$head")" "$(roff <<<"$tail")" \
              "$(roff <<<"$desc")"
            ;;
        esac
      done
  done
}

# A bash completion function with each command's options, the values of the
# options that take one (their choices where the help lists them), and what
# each positional argument is: a folder, a file, or a number (nothing offered).
completion() {
  local names
  names="$(subcommands | tr '\n' ' ')"
  local global_options
  global_options="$("$cli" --help | parse_help |
    awk -F '\t' '$1 == "option" { split($2, w, " "); gsub(",", " ", w[1]); printf "%s ", w[1] }')"
  cat <<EOF
# bash completion for sarkvane-cli, generated from its --help by
# packaging/generate-from-help.sh: change the program, not this file.

# Prints, for COMMAND, the shell words: its options, the options that take a
# value, the choices of OPTION (when given), and its positional arguments' kinds.
_sarkvane_cli_table() {
  case "\$1" in
EOF
  local name
  for name in $names; do
    "$cli" "$name" --help | parse_help | awk -F '\t' -v name="$name" '
      $1 == "option" {
        n = split($2, word, " ")
        count = split(word[1], flag, ",")
        for (i = 1; i <= count; ++i) options = options " " flag[i]
        # A value follows the flag when the help names its type (TEXT, INT, ...).
        if (n >= 2 && word[2] ~ /^[A-Z]+([:=]|$)/) {
          for (i = 1; i <= count; ++i) valued = valued " " flag[i]
          if (match(word[2], /\{[^}]*\}/)) {
            list = substr(word[2], RSTART + 1, RLENGTH - 2)
            gsub(",", " ", list)
            for (i = 1; i <= count; ++i) choices = choices "            " flag[i] ") echo \"" list "\" ;;\n"
          }
        }
      }
      $1 == "positional" {
        split($2, word, " ")
        kind = word[1] ~ /(FOLDER|DIR)$/ ? "folder" : word[1] == "N" ? "number" : "file"
        positionals = positionals " " kind
      }
      END {
        print "    " name ")"
        print "      case \"$2\" in"
        print "        options) echo \"" substr(options, 2) "\" ;;"
        print "        valued) echo \"" substr(valued, 2) "\" ;;"
        print "        positionals) echo \"" substr(positionals, 2) "\" ;;"
        print "        choices)"
        print "          case \"$3\" in"
        printf "%s", choices
        print "          esac ;;"
        print "      esac ;;"
      }'
  done
  cat <<EOF
  esac
}

_sarkvane_cli() {
  local cur="\${COMP_WORDS[COMP_CWORD]}" prev="\${COMP_WORDS[COMP_CWORD-1]}"
  local commands="${names% }" global_options="${global_options% }"
  COMPREPLY=()
  local command="" i word
  for ((i = 1; i < COMP_CWORD; ++i)); do
    word="\${COMP_WORDS[i]}"
    case " \$commands " in *" \$word "*) command="\$word"; break ;; esac
  done
  if [ -z "\$command" ]; then
    if [[ "\$cur" == -* ]]; then
      COMPREPLY=(\$(compgen -W "\$global_options" -- "\$cur"))
    else
      COMPREPLY=(\$(compgen -W "\$commands" -- "\$cur"))
    fi
    return 0
  fi
  local valued=" \$(_sarkvane_cli_table "\$command" valued) "
  if [[ "\$valued" == *" \$prev "* ]]; then
    COMPREPLY=(\$(compgen -W "\$(_sarkvane_cli_table "\$command" choices "\$prev")" -- "\$cur"))
    return 0
  fi
  if [[ "\$cur" == -* ]]; then
    COMPREPLY=(\$(compgen -W "\$(_sarkvane_cli_table "\$command" options) \$global_options" \\
      -- "\$cur"))
    return 0
  fi
  # Which positional argument this word is: the words after the command that are
  # neither options nor an option's value.
  local position=0
  for ((i = i + 1; i < COMP_CWORD; ++i)); do
    word="\${COMP_WORDS[i]}"
    if [[ "\$word" == -* ]]; then
      [[ "\$valued" == *" \$word "* ]] && ((++i))
    else
      ((++position))
    fi
  done
  local kinds=(\$(_sarkvane_cli_table "\$command" positionals))
  local IFS=\$'\\n'
  case "\${kinds[position]:-}" in
    folder) COMPREPLY=(\$(compgen -d -- "\$cur")) ;;
    file) COMPREPLY=(\$(compgen -f -- "\$cur")) ;;
    *) return 0 ;;
  esac
  # Names with spaces stay whole; folders get their slash.
  compopt -o filenames 2>/dev/null || true
}
complete -F _sarkvane_cli sarkvane-cli
EOF
}

tmp="$out.tmp"
case "$mode" in
  man-commands) man_commands >"$tmp" ;;
  completion) completion >"$tmp" ;;
  *) echo "usage: $0 man-commands|completion PATH/TO/sarkvane-cli OUT" >&2; exit 2 ;;
esac
mv "$tmp" "$out"
