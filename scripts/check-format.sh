#!/bin/bash
# Lists the tracked C and C++ files that clang-format (Debian's, with the
# top .clang-format) would change, and exits 1 when there is one; 0 when
# every file agrees, 2 when clang-format cannot read the style, 77 when
# clang-format or the git checkout it lists files from is missing.
# JOBS sets how many run at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh)" >&2
  exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout: no list of our files" >&2
  exit 77
fi
# A style it cannot read would otherwise list every file.
if ! clang-format --style=file --dump-config --assume-filename=check.cpp </dev/null >/dev/null; then
  echo "check-format: clang-format cannot read .clang-format" >&2
  exit 2
fi

differ=$(mktemp)
trap 'rm -f "$differ"' EXIT
# clang-format takes a fifth of a second to start, longer than most files
# take to check: a batch runs in one process, and only a batch that fails
# is checked again file by file to name the files.
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 -n 48 -P "${JOBS:-4}" sh -c '
    clang-format --style=file --dry-run --Werror --ferror-limit=1 "$@" >/dev/null 2>&1 && exit 0
    for f; do
      clang-format --style=file --dry-run --Werror --ferror-limit=1 "$f" >/dev/null 2>&1 ||
        printf "%s\n" "$f"
    done' sh >"$differ"

if [ -s "$differ" ]; then
  sort "$differ"
  echo "check-format: $(wc -l <"$differ") files differ from .clang-format" \
    "(git clang-format formats the lines you changed)" >&2
  exit 1
fi
echo "check-format: every file agrees with .clang-format"
