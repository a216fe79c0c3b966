#!/usr/bin/env bash
# The long soak run (a few minutes; ctest runs a short version of the same test): 1,000 texts,
# 100 payments and 20 attachments between two users and the echo bot against a local node that
# replaces floors 10 times and drops 20 connections on the way. Prints the counts at the end and
# fails when any chat lost or doubled an item or any wallet differs from the node's ledger.
#   BUILD_DIR=build scripts/soak.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target tst_e2e_soak -j"$(nproc)"
exe="$BUILD_DIR/tests/e2e/tst_e2e_soak"
OSTREL_SOAK=full QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.info=false}" \
  "$exe" -maxwarnings 0 "$@"
