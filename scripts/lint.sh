#!/usr/bin/env bash
# Checks that the tree stays clean: the includes going down the layers
# (scripts/check-layers.sh, always), clang-format (a dry run: any change it
# would make is an error) over src, tests, tools, bench and fuzz, then
# clang-tidy over src and tests with the checks in .clang-tidy, on the flags
# of the default build (build/compile_commands.json). Any finding fails the
# script.
#   --tidy-only    skip the format check
#   --format-only  skip clang-tidy
# LINT_JOBS sets how many clang-tidy processes run at once (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

format=1
tidy=1
for argument in "$@"; do
  case "$argument" in
    --tidy-only) format=0 ;;
    --format-only) tidy=0 ;;
    *) echo "usage: scripts/lint.sh [--tidy-only | --format-only]" >&2; exit 2 ;;
  esac
done

status=0

scripts/check-layers.sh || status=1

if [ "$format" = 1 ]; then
  echo "clang-format: src tests tools bench fuzz"
  git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
      'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
    xargs -0 clang-format --dry-run -Werror || status=1
fi

if [ "$tidy" = 1 ]; then
  if [ ! -f build/compile_commands.json ]; then
    cmake --preset default >/dev/null
  fi
  # The window's moc output and the project's generated files must exist for
  # the window's sources to parse.
  cmake --build --preset default -j "${LINT_JOBS:-$(nproc)}" >/dev/null
  # The Win32 half of the platform layer is not in
  # this build's compile commands: scripts/build-windows.sh compiles it,
  # warnings on.
  mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'tests/*.cpp' |
    grep -Ev '^src/common/platform/win32_')
  echo "clang-tidy: ${#sources[@]} files of src and tests"
  # clang-tidy prints its findings on stdout; its stderr only counts them.
  printf '%s\0' "${sources[@]}" |
    xargs -0 -n 4 -P "${LINT_JOBS:-$(nproc)}" clang-tidy -p build --quiet 2> >(
      grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' >&2
    ) || status=1
fi

if [ "$status" != 0 ]; then
  echo "lint: findings above" >&2
fi
exit "$status"
