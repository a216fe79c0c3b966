#!/usr/bin/env bash
# Runs every benchmark in full (ctest runs them only briefly) and prints each with its baseline
# and ratio. Usage: scripts/bench.sh [BENCH_NAME_REGEX]   e.g. scripts/bench.sh 'sync|wallet'
# Figures depend on the machine: each binary says how many cores its figures used.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
FILTER=${1:-.}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
benches=$(sed -n 's/^  \(bench_[a-z_]*\)\.cpp.*/\1/p' bench/CMakeLists.txt | grep -E "$FILTER" || true)
[ -n "$benches" ] || { echo "no benchmark matches $FILTER" >&2; exit 2; }
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j"$(nproc)" --target $benches
echo "machine: $(nproc) cores"
for b in $benches; do
  echo "== $b"
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/$b"
done
