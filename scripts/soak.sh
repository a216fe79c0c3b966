#!/usr/bin/env bash
# The long soak run (a few minutes; ctest runs a short version of the same test): 1,000 texts,
# 100 payments and 20 attachments between two users and the echo bot against a local node that
# replaces floors 10 times and drops 20 connections on the way. Prints the counts at the end and
# fails when any chat lost or doubled an item or any wallet differs from the node's ledger.
#   BUILD_DIR=build scripts/soak.sh [--refuse-percent N [--seed N]] [test arguments]
# With --refuse-percent the node refuses that share of the uploads at random, each copy drawn
# anew (the same ones for the same seed); the users press Retry on what is shown as refused and
# pay again what is told as not made, and the end state must be the same. OSTREL_SOAK_FLOOR_MS
# sets the time between floors (default 250).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
refuse=0
seed=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --refuse-percent) refuse="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target tst_e2e_soak -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))"
exe="$BUILD_DIR/tests/e2e/tst_e2e_soak"
OSTREL_SOAK=full OSTREL_SOAK_REFUSE="$refuse" OSTREL_SOAK_SEED="$seed" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.info=false}" "$exe" -maxwarnings 0 ${args[@]+"${args[@]}"}
