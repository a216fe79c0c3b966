#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says, printing what clang-format
# would change. Checks the files given; with --all every tracked .cpp and .h but the fixtures
# (CI runs that); else every .cpp and .h changed since BASE (a commit, default: where this branch
# left main), including uncommitted changes. It never rewrites a file.
#
# Usage: check-format.sh [FILE...]   check-format.sh --all   BASE=<commit> check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$FORMAT" >/dev/null 2>&1; then
  echo "check-format: $FORMAT not found (Debian package clang-format)" >&2
  exit 1
fi

if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:tests/fixtures/*')
elif [ $# -gt 0 ]; then
  files=("$@")
else
  base=${BASE:-$(git merge-base HEAD main)}
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' | sort -u)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files to check"
  exit 0
fi

failed=0
for f in "${files[@]}"; do
  case "$f" in
    *.cpp|*.h) ;;
    *) continue ;;
  esac
  if [ ! -f "$f" ]; then
    echo "check-format: $f: no such file" >&2
    failed=1
  elif ! "$FORMAT" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >&2; then
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "check-format: ${#files[@]} files formatted as .clang-format says"
exit $failed
