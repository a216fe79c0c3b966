#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (UI tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=$WERROR
cmake --build "$BUILD_DIR" -j"$(nproc)"

# The Windows-only files are compile-checked with the mingw-w64 cross-compiler.
if [ -f scripts/check-windows.sh ]; then bash scripts/check-windows.sh; fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# One virtual display for the whole run: the QML tests and the screenshot tour need it.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$jobs" "$@"
