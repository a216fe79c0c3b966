#!/usr/bin/env bash
# The long kill campaign (a minute or two; ctest runs three kills of the same test): the echo
# bot's program is killed with SIGKILL at random moments around its sends and started again on
# its folder, while a user writes to it. Prints a table of the kills and the counts at the end,
# and fails when an answer is missing or doubled, a queue row is stuck, or a record was spent
# twice.
#   BUILD_DIR=build scripts/kill-campaign.sh [KILLS [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target tst_e2e_kill_campaign ostrel-bot -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))"
exe="$BUILD_DIR/tests/e2e/tst_e2e_kill_campaign"
OSTREL_KILLS="${1:-24}" OSTREL_KILL_SEED="${2:-5}" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=false;*.info=false}" "$exe" -maxwarnings 0
