#!/usr/bin/env bash
# Compile-checks every Windows-only source (src/**/*_win.cpp) with the mingw-w64 cross-compiler,
# warnings as errors. These files include no Qt header, so the system headers suffice.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "check-windows: $CXX not found (Debian package g++-mingw-w64-x86-64)" >&2
  exit 1
fi

mapfile -t files < <(find src -name '*_win.cpp' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-windows: no Windows-only sources"
  exit 0
fi

failed=0
for f in "${files[@]}"; do
  if "$CXX" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -Isrc -c "$f" -o /dev/null; then
    echo "check-windows: ok   $f"
  else
    echo "check-windows: FAIL $f" >&2
    failed=1
  fi
done
exit $failed
