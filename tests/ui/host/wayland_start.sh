#!/usr/bin/env bash
# Starts the program under a real Wayland compositor (weston, headless, on a private socket in a
# private runtime folder; it has no input seat) and waits for its first painted frame, takes a
# screenshot of the compositor's screen into SCREENSHOT_DIR; then ends the program as the desktop
# does (SIGTERM) and expects status 0. Skipped (77) where weston is missing.
#   wayland_start.sh PROGRAM SCREENSHOT_DIR
set -euo pipefail
program=$1
shots=${2:-}
weston_bin=$(command -v weston || true)
[ -n "$weston_bin" ] || { echo "SKIP: weston is not installed (Debian package weston)"; exit 77; }

work=$(mktemp -d)
chmod 700 "$work"
compositor=""
client=""
cleanup() {
  if [ -n "$client" ]; then kill "$client" 2>/dev/null || true; wait "$client" 2>/dev/null || true; fi
  if [ -n "$compositor" ]; then kill "$compositor" 2>/dev/null || true; wait "$compositor" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -40 "$f"; }; done; exit 1; }
# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() { local n=$1; shift; for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

socket=ostrel-test-$$
# Drawn with pixman so that a screenshot can read it; --debug lets the screenshot tool in.
XDG_RUNTIME_DIR="$work" "$weston_bin" --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
  --socket="$socket" --idle-time=0 --debug --no-config > "$work/weston.log" 2>&1 &
compositor=$!
wait_for 300 test -S "$work/$socket" || fail "weston made no socket"

mkdir -p "$work/home"
env -u DISPLAY -u QT_IM_MODULE XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  OSTREL_HOME="$work/home" OSTREL_SEED=127.0.0.1:9 OSTREL_PROBE="$work/probe.txt" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_LOGGING_RULES="ostrel.ui.info=true" \
  "$program" > "$work/program.log" 2>&1 &
client=$!
first_frame() { grep -q '^frame ' "$work/probe.txt" 2>/dev/null; }
running() { kill -0 "$client" 2>/dev/null; }
wait_for 600 bash -c "grep -q '^frame ' '$work/probe.txt' 2>/dev/null || ! kill -0 $client 2>/dev/null" || true
running || { wait "$client" && status=0 || status=$?; client=""; fail "the program ended at start (status $status)"; }
first_frame || fail "no frame was painted within a minute"
grep -q "interface loaded" "$work/program.log" || fail "the interface was not loaded"
echo "first frame under weston: $(grep '^frame ' "$work/probe.txt" | head -1 | cut -d' ' -f2) ms"
if [ -n "$shots" ] && command -v weston-screenshooter > /dev/null; then
  mkdir -p "$shots"
  (cd "$work" && XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" timeout 30 weston-screenshooter) \
    > "$work/screenshot.log" 2>&1 || fail "no screenshot of the compositor"
  shot=$(ls "$work"/wayland-screenshot-*.png 2>/dev/null | head -1)
  [ -n "$shot" ] || fail "the screenshot tool wrote no picture"
  cp "$shot" "$shots/wayland_weston_start.png"
  echo "screenshot: $shots/wayland_weston_start.png"
fi

kill -TERM "$client"
status=0
wait "$client" || status=$?
client=""
[ "$status" = 0 ] || fail "the program ended with status $status after SIGTERM"
echo "wayland start passed"
