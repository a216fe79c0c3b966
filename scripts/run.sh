#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it (under Xvfb when there is no display).
# Unless OSTREL_SEED names another host, a local ledger node and the echo bot are started on
# loopback first (scripts/start-demo-services.sh), so the program has a server to talk to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ostrel app
bash scripts/start-demo-services.sh "$BUILD_DIR"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/ostrel" "$@"
fi
exec "$BUILD_DIR/ostrel" "$@"
