#!/usr/bin/env bash
# Starts the demo's local services on loopback, unless they already run: a ledger node
# (ostrel-devnode on 127.0.0.1:8194, chain kept in a file) and the echo bot (ostrel-bot, with its
# own identity). Prints the bot's address so it can be added as a contact.
#
#   scripts/start-demo-services.sh [BUILD_DIR]     start what is missing (builds the two tools)
#   scripts/start-demo-services.sh --stop          stop what this script started
#
# OSTREL_SEED=127.0.0.1:PORT (or localhost:PORT) moves both to that port; nothing is started
# when OSTREL_SEED names another host.
# State and logs live in $OSTREL_DEMO_DIR (default: ~/.local/share/ostrel-demo).
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO_DIR=${OSTREL_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/ostrel-demo}
PORT=8194
case "${OSTREL_SEED:-}" in
  "") ;;
  127.0.0.1:*|localhost:*) PORT=${OSTREL_SEED##*:} ;;
  *) echo "demo services: OSTREL_SEED is $OSTREL_SEED; not starting a local node or bot"; exit 0 ;;
esac
case "$PORT" in ''|*[!0-9]*) echo "demo services: bad port in OSTREL_SEED" >&2; exit 2 ;; esac
mkdir -p "$DEMO_DIR/bot"
chmod 700 "$DEMO_DIR" "$DEMO_DIR/bot"

stop_one() {
  local pidfile="$DEMO_DIR/$1.pid"
  if [ -f "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    # Only a process that still is ours (same command) is stopped.
    if kill -0 "$pid" 2>/dev/null && grep -q "ostrel-$1" "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" && echo "stopped ostrel-$1 ($pid)"
    fi
    rm -f "$pidfile"
  fi
}

if [ "${1:-}" = "--stop" ]; then
  stop_one bot
  stop_one devnode
  exit 0
fi

BUILD_DIR=${1:-${BUILD_DIR:-build}}

running() { # pidfile holds a live process of that tool
  local pidfile="$DEMO_DIR/$1.pid"
  [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null \
    && grep -q "ostrel-$1" "/proc/$(cat "$pidfile")/cmdline" 2>/dev/null
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }

cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ostrel-devnode ostrel-bot >/dev/null

if port_open; then
  echo "demo services: a node already listens on 127.0.0.1:$PORT"
else
  nohup "$BUILD_DIR/tools/devnode/ostrel-devnode" --port "$PORT" --data "$DEMO_DIR/devnode.db" \
    >"$DEMO_DIR/devnode.log" 2>&1 &
  echo $! >"$DEMO_DIR/devnode.pid"
  for _ in $(seq 1 50); do port_open && break; sleep 0.1; done
  port_open || { echo "demo services: the node did not start; see $DEMO_DIR/devnode.log" >&2; exit 1; }
  echo "demo services: node listening on 127.0.0.1:$PORT (log: $DEMO_DIR/devnode.log)"
fi

if running bot; then
  echo "demo services: the bot already runs"
else
  OSTREL_HOME="$DEMO_DIR/bot" OSTREL_SEED="127.0.0.1:$PORT" \
    nohup "$BUILD_DIR/tools/bot/ostrel-bot" >"$DEMO_DIR/bot.log" 2>&1 &
  echo $! >"$DEMO_DIR/bot.pid"
  # A first start makes the bot's key pair, which takes a few seconds.
  for _ in $(seq 1 300); do grep -q '^bot address: ' "$DEMO_DIR/bot.log" 2>/dev/null && break; sleep 0.1; done
fi
address=$(sed -n 's/^bot address: //p' "$DEMO_DIR/bot.log" | tail -1)
if [ -n "$address" ]; then
  echo "$address" >"$DEMO_DIR/bot-address.txt"
  echo "demo services: echo bot address: $address"
else
  echo "demo services: the bot has not reported its address yet; see $DEMO_DIR/bot.log" >&2
fi
