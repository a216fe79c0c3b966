#!/usr/bin/env bash
# The user's view of a long catch-up, measured on the real program:
#   scripts/bench-e2e.sh [FLOORS...]        (default: 10000 50000)
# For each length: builds a chain of that many floors, one text each paying a fixture user, into
# a local node's data file; starts the node on a free loopback port; runs the program under
# xvfb-run on a fresh profile of that user with OSTREL_PROBE set until it is level with the node,
# then idle a while; then starts it again several times on the full and on an empty database.
# Prints floors per second (overall and around 10/50/90 % of the chain), how late a 5 ms timer
# on the UI thread fired during catch-up against idle, resident memory before and after, and the
# time to the first painted frame with the full against an empty database (median of the runs),
# the UI thread's longest busy stretch up to the first frame (the first-frame stall) and private
# memory (from /proc/PID/smaps_rollup) idle after the catch-up against an empty profile, and the
# first paint, the stall and private memory of an empty profile against a minimal Material window
# (bench_minimal_window, the same probe, started the same way); and the
# catch-up rate against bare SQLite doing the same statements with the commits and sums the
# program's composition makes (bench_sync, run first at the same lengths in this run). Once per
# run: the chat's jump to the oldest of 10,000 messages (Ctrl+Home to the painted frame) and a
# search match among the oldest from found to shown, each against a history of 100
# (bench_chat_jumps, the chat page over a real database under xvfb-run; MESSAGES=10000).
# The send, from outside the program: the synced profile of each length sends SENDS texts in
# the chat with oneself, typed and entered through XTest, its node behind a loopback relay that
# timestamps every packet (tools/sendprobe/send_latency.py); Enter to the bubble painted (the
# window's pixels) against Enter to the upload's first byte at the relay, and both against the
# same sends of a fresh profile whose one payable record is the node's gift (once per run).
#
#   BUILD_DIR=build  COLD_RUNS=5  IDLE_SECONDS=5  SENDS=20  KEEP=1 (keep the work folders)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
COLD_RUNS=${COLD_RUNS:-5}
IDLE_SECONDS=${IDLE_SECONDS:-5}
JOBS=${JOBS:-6}
if [ $# -eq 0 ]; then set -- 10000 50000; fi
for n in "$@"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "bench-e2e: not a number of floors: $n" >&2; exit 2; }
done

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target ostrel app ostrel-devnode bench_sync bench_chat_jumps bench_minimal_window \
  -j"$JOBS" >/dev/null
OSTREL="$BUILD_DIR/ostrel"
MINIMAL="$BUILD_DIR/bench/bench_minimal_window"
DEVNODE="$BUILD_DIR/tools/devnode/ostrel-devnode"
FIXTURE_KEY="$ROOT/tests/fixtures/state_account.pkcs8.der"
# The fixture user's address: the contacts search finds the chat with oneself by it.
OWN_ADDRESS=MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXWu
SEND_TOOL="$ROOT/tools/sendprobe/send_latency.py"
SENDS=${SENDS:-20}
# The node makes a floor this often while texts are sent, and each text waits for this many
# floors after the one before, so the change of a one-record wallet is payable again.
SEND_FLOOR_MS=300
SEND_FLOORS_BETWEEN=7

# Every process this script starts, so the exit trap stops exactly those, by pid.
STARTED=()
WORKDIRS=()
cleanup() {
  local pid
  for pid in "${STARTED[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -z "${KEEP:-}" ]; then
    for d in "${WORKDIRS[@]}"; do rm -rf "$d"; done
  fi
}
trap cleanup EXIT

forget() { # drops a pid from STARTED once it is gone
  local gone=$1 kept=() pid
  for pid in "${STARTED[@]}"; do [ "$pid" = "$gone" ] || kept+=("$pid"); done
  STARTED=("${kept[@]}")
}

# A profile of the fixture user: the key as the program stores it where no keyring protects it.
make_profile() {
  local home=$1
  mkdir -p "$home"
  chmod 700 "$home"
  {
    echo "[General]"
    echo "private_key_pkcs8=$(od -An -v -tx1 "$FIXTURE_KEY" | tr -d ' \n')"
    echo "account_created_at=$(date +%s%3N)"
  } >"$home/preferences.ini"
  chmod 600 "$home/preferences.ini"
}

# Starts a node; sets NODE_PID and NODE_PORT once it listens (after building, when asked to).
start_node() {
  local log=$1; shift
  "$DEVNODE" --port 0 --floor-ms 0 "$@" >"$log" 2>&1 &
  NODE_PID=$!
  STARTED+=("$NODE_PID")
  local waited=0
  until grep -q '^listening on ' "$log"; do
    if ! kill -0 "$NODE_PID" 2>/dev/null; then
      echo "bench-e2e: the node ended:" >&2; cat "$log" >&2; exit 1
    fi
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 6000 ]; then echo "bench-e2e: the node did not start" >&2; exit 1; fi
  done
  NODE_PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
}

# Runs the program (or the given binary) on a profile with the probe; sets APP_PID (the program)
# and XVFB_PID.
start_app() {
  local home=$1 port=$2 probe=$3 binary=${4:-$OSTREL}
  rm -f "$home/.bench.pid"
  OSTREL_HOME="$home" OSTREL_SEED="127.0.0.1:$port" OSTREL_PROBE="$probe" \
    QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.info=false}" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    sh -c 'echo "$DISPLAY $XAUTHORITY" > "$0.display"; echo $$ > "$0"; exec "$@"' "$home/.bench.pid" "$binary" \
    >"$probe.log" 2>&1 &
  XVFB_PID=$!
  STARTED+=("$XVFB_PID")
  local waited=0
  until [ -s "$home/.bench.pid" ]; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 600 ]; then echo "bench-e2e: the program did not start" >&2; exit 1; fi
  done
  APP_PID=$(cat "$home/.bench.pid")
  STARTED+=("$APP_PID")
}

# The process's private memory in KiB (clean and dirty pages no other process shares).
private_kib() {
  awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  forget "$APP_PID"
  forget "$XVFB_PID"
}

# Waits until the probe has a line matching the pattern; fails after the given seconds.
wait_probe() {
  local probe=$1 pattern=$2 seconds=$3 start=$SECONDS
  until [ -f "$probe" ] && grep -qE "$pattern" "$probe"; do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      echo "bench-e2e: the program ended:" >&2; tail -20 "$probe.log" >&2; exit 1
    fi
    if [ $((SECONDS - start)) -gt "$seconds" ]; then
      echo "bench-e2e: no \"$pattern\" in $probe after ${seconds} s" >&2; tail -3 "$probe" >&2; exit 1
    fi
    sleep 0.2
  done
}

# Starts the relay in front of a node's port; sets RELAY_PID and RELAY_PORT once it listens.
start_relay() {
  local node_port=$1 log=$2 waited=0
  python3 "$SEND_TOOL" relay --node-port "$node_port" --port-file "$log.port" --log "$log" &
  RELAY_PID=$!
  STARTED+=("$RELAY_PID")
  until [ -s "$log.port" ]; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 200 ]; then echo "bench-e2e: the relay did not start" >&2; exit 1; fi
  done
  RELAY_PORT=$(cat "$log.port")
}

# Runs the program on a profile through a relay to the node until it is level, then sends SENDS
# texts in the chat with oneself; the "send" lines go to the file.
measure_sends() {
  local home=$1 node_port=$2 out=$3 display xauth window
  start_relay "$node_port" "$out.relay"
  start_app "$home" "$RELAY_PORT" "$out.probe"
  # Level: the current floor is the announced one.
  wait_probe "$out.probe" '^sample [0-9.]+ [0-9]+ ([1-9][0-9]*) \1$' 600
  read -r display xauth <"$home/.bench.pid.display"
  window=$(DISPLAY=$display XAUTHORITY=$xauth xdotool search --sync --onlyvisible --pid "$APP_PID" | head -1)
  DISPLAY=$display XAUTHORITY=$xauth python3 "$SEND_TOOL" send --window "$window" --relay-log "$out.relay" \
    --sends "$SENDS" --floors-between "$SEND_FLOORS_BETWEEN" --open-chat "$OWN_ADDRESS" --out "$out" \
    2>>"$out.log"
  stop_app
  kill "$RELAY_PID" 2>/dev/null || true
  wait "$RELAY_PID" 2>/dev/null || true
  forget "$RELAY_PID"
}

# Enter to bubble and Enter to upload of the sends in the file, against the one-record sends.
report_sends() {
  python3 - "$1" "$2" "$SEND_BASELINE" "$CORES" <<'EOF'
import statistics, sys
path, label, baseline_path, cores = sys.argv[1:5]

def read(p):
    bubble, upload, lost = [], [], 0
    with open(p) as f:
        for line in f:
            _, _, enter, b, u = line.split()
            if int(b) < 0 or int(u) < 0:
                lost += 1
                continue
            bubble.append((int(b) - int(enter)) / 1e6)
            upload.append((int(u) - int(enter)) / 1e6)
    return bubble, upload, lost

def pct(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, int(q * len(v)))] if v else float('nan')

def line(v):
    mid = statistics.median(v) if v else float('nan')
    return f'median {mid:.1f} ms, p90 {pct(v, .9):.1f}, max {max(v, default=float("nan")):.1f}'

bubble, upload, lost = read(path)
print(f'send with {label} on {cores} cores ({len(upload)} texts to oneself{f", {lost} not seen" if lost else ""}): '
      f'Enter to the painted bubble {line(bubble)}; Enter to the upload\'s first byte at the node {line(upload)}')
if bubble and upload:
    print(f'send: upload against the bubble (medians): ratio {statistics.median(upload) / statistics.median(bubble):.2f}; '
          f'slowest upload {max(upload):.1f} ms')
if baseline_path != path:
    b_bubble, b_upload, _ = read(baseline_path)
    if b_upload and upload:
        print(f'send with {label} against one payable record (medians): upload {statistics.median(upload):.1f} '
              f'against {statistics.median(b_upload):.1f} ms, ratio {statistics.median(upload) / statistics.median(b_upload):.2f}; '
              f'bubble {statistics.median(bubble):.1f} against {statistics.median(b_bubble):.1f} ms, '
              f'ratio {statistics.median(bubble) / statistics.median(b_bubble):.2f}')
EOF
}

CORES=$(nproc)
echo "bench-e2e: $CORES cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))," \
     "load $(cut -d' ' -f1-3 /proc/loadavg); commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"

# The baseline: bare prepared SQLite statements on the same schema, with as many commits and
# balance sums as the program's composition (engine, message service, list holders) made in
# process over the same number of floors.
BASELINE_LOG=$(mktemp "${TMPDIR:-/tmp}/ostrel-bench-sqlite.XXXXXX")
WORKDIRS+=("$BASELINE_LOG")
echo "baseline: bare SQLite at $* floors (bench_sync) ..."
OSTREL_BENCH_FLOORS="$*" QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/bench_sync" \
  --benchmark_filter='BM_App' >"$BASELINE_LOG" 2>&1
grep -E '^(program|bare SQLite floors|SQLite limit)' "$BASELINE_LOG"

JUMPS_LOG=$(mktemp "${TMPDIR:-/tmp}/ostrel-bench-jumps.XXXXXX")
WORKDIRS+=("$JUMPS_LOG")
OSTREL_BENCH_MESSAGES="${MESSAGES:-10000}" OSTREL_SEED=127.0.0.1:9 QT_LOGGING_RULES="*.info=false" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tests/ui/chat/bench_chat_jumps" >"$JUMPS_LOG" 2>&1 || true
grep -oE 'bench: .*' "$JUMPS_LOG" || { echo "bench-e2e: the chat's jumps were not measured:" >&2; tail -5 "$JUMPS_LOG" >&2; }

# The one-record sends: a fresh profile whose only record is the node's gift; each text's change
# is its next one.
SEND_WORK=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-send.XXXXXX")
WORKDIRS+=("$SEND_WORK")
SEND_BASELINE="$SEND_WORK/sends"
echo
echo "== sends with one payable record (work folder $SEND_WORK)"
start_node "$SEND_WORK/node.log" --floor-ms "$SEND_FLOOR_MS"
make_profile "$SEND_WORK/home"
measure_sends "$SEND_WORK/home" "$NODE_PORT" "$SEND_BASELINE"
report_sends "$SEND_BASELINE" "one payable record"
kill "$NODE_PID" 2>/dev/null || true
wait "$NODE_PID" 2>/dev/null || true
forget "$NODE_PID"

for FLOORS in "$@"; do
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")
  WORKDIRS+=("$WORK")
  openssl pkey -inform DER -in "$FIXTURE_KEY" -pubout -outform DER -out "$WORK/user.x509"

  echo
  echo "== $FLOORS floors (work folder $WORK)"
  build_start=$SECONDS
  start_node "$WORK/node.log" --data "$WORK/chain.db" --build-chain "$FLOORS" --pay-key "$WORK/user.x509"
  FULL_PORT=$NODE_PORT
  FULL_PID=$NODE_PID
  TOP=$(sed -n 's/^built .* up to floor \([0-9]*\) .*/\1/p' "$WORK/node.log")
  echo "chain: $(grep '^built' "$WORK/node.log"); node serving after $((SECONDS - build_start)) s"
  start_node "$WORK/empty-node.log"
  EMPTY_PORT=$NODE_PORT
  EMPTY_PID=$NODE_PID

  # The catch-up, then idle.
  make_profile "$WORK/home"
  start_app "$WORK/home" "$FULL_PORT" "$WORK/catchup.probe"
  wait_probe "$WORK/catchup.probe" "^sample [0-9.]+ [0-9-]+ $TOP " $((FLOORS / 20 + 300))
  sleep "$IDLE_SECONDS"
  private_kib "$APP_PID" >"$WORK/catchup.private"
  stop_app

  # Cold starts: the synced profile against its node, and fresh empty profiles against an empty one.
  for run in $(seq "$COLD_RUNS"); do
    start_app "$WORK/home" "$FULL_PORT" "$WORK/full-$run.probe"
    wait_probe "$WORK/full-$run.probe" '^frame ' 60
    sleep 1
    stop_app
    make_profile "$WORK/empty-$run"
    start_app "$WORK/empty-$run" "$EMPTY_PORT" "$WORK/empty-$run.probe"
    wait_probe "$WORK/empty-$run.probe" '^frame ' 60
    # Idle: past start-up's return of freed memory (3 s after the start).
    sleep "$IDLE_SECONDS"
    private_kib "$APP_PID" >"$WORK/empty-$run.private"
    stop_app
    mkdir -p "$WORK/minimal-$run"
    start_app "$WORK/minimal-$run" "$EMPTY_PORT" "$WORK/minimal-$run.probe" "$MINIMAL"
    wait_probe "$WORK/minimal-$run.probe" '^frame ' 60
    sleep "$IDLE_SECONDS"
    private_kib "$APP_PID" >"$WORK/minimal-$run.private"
    stop_app
  done

  python3 - "$WORK" "$TOP" "$COLD_RUNS" "$CORES" "$BASELINE_LOG" "$FLOORS" <<'EOF'
import re, statistics, sys
work, top, runs, cores = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
baseline_log, floors = sys.argv[5], int(sys.argv[6])

def read(path, slow=None):
    late, samples, frame = [], [], None
    with open(path) as f:
        for line in f:
            p = line.split()
            if p[0] == 'slow' and slow is not None:
                slow.append((float(p[1]), float(p[2]), p[3], int(p[4])))
            elif p[0] == 'late':
                late.append((float(p[1]), float(p[2])))
            elif p[0] == 'sample':
                samples.append((float(p[1]), int(p[2]), int(p[3]), int(p[4])))
            elif p[0] == 'frame' and frame is None:
                frame = float(p[1])
    return late, samples, frame

def pct(values, q):
    v = sorted(values)
    if not v:
        return float('nan')
    return v[min(len(v) - 1, int(q * len(v)))]

slow = []
late, samples, first_frame = read(f'{work}/catchup.probe', slow)
# The sync engine starts before the window and with it the probe: catch-up is counted from the
# last sample still at the floor of the first one, to the first at the top.
first_floor = samples[0][2]
start = max(t for t, _, cur, _ in samples if cur == first_floor)
level = min(t for t, _, cur, _ in samples if cur >= top)
counted = top - first_floor

def when(floor):
    # Between the last sample below the floor and the first at or above it, linearly: samples
    # come every 50 ms, which is much of the time a slice of a fast catch-up takes.
    prev = None
    for t, _, cur, _ in samples:
        if cur >= floor:
            if prev is None or cur == prev[1]:
                return t
            return prev[0] + (t - prev[0]) * (floor - prev[1]) / (cur - prev[1])
        prev = (t, cur)
    return samples[-1][0]

def rate_around(share):
    lo, hi = int(top * (share - 0.05)), int(top * (share + 0.05))
    return (hi - lo) / max(when(hi) - when(lo), 1e-3) * 1000

print(f'catch-up of {top} floors on {cores} cores: {counted / (level - start) * 1000:.0f} floors/s overall '
      f'({counted} floors from floor {first_floor} in {(level - start) / 1000:.1f} s, level '
      f'{level / 1000:.1f} s after the process started); around 10 % {rate_around(0.10):.0f}, '
      f'50 % {rate_around(0.50):.0f}, 90 % {rate_around(0.90):.0f} floors/s')
bare = bare_tail = limit = None
with open(baseline_log) as f:
    for line in f:
        m = re.match(rf'program floors {floors}: ([0-9.]+) floors/s, bare SQLite ([0-9.]+) floors/s', line)
        if m:
            bare = float(m.group(2))
        m = re.match(rf'bare SQLite floors {floors}: last decile against the first ([0-9.]+)', line)
        if m:
            bare_tail = float(m.group(1))
        m = re.match(rf'SQLite limit floors {floors}: ([0-9.]+) floors/s', line)
        if m:
            limit = float(m.group(1))
overall = counted / (level - start) * 1000
if bare:
    print(f'catch-up against bare SQLite with the same statements and commits: {overall:.0f} against '
          f'{bare:.0f} floors/s (baseline, one core): ratio {overall / bare:.2f}')
else:
    print('catch-up against bare SQLite: no baseline figure for this length')
if limit:
    print(f'catch-up against SQLite\'s limit (the same rows, 1,000 a transaction, no sums): {overall:.0f} against '
          f'{limit:.0f} floors/s (one core): ratio {overall / limit:.2f}')
last_decile, first_decile = rate_around(0.90), rate_around(0.10)
print(f'catch-up last decile against the first: {last_decile / first_decile:.2f}'
      + (f' (bare SQLite over the same floors: {bare_tail:.2f})' if bare_tail else ''))
busy = [l for t, l in late if start <= t <= level]
idle = [l for t, l in late if t >= level + 1000]
for name, values in (('during catch-up', busy), ('idle (baseline)', idle)):
    print(f'UI timer late {name}: median {pct(values, .5):.2f} ms, p90 {pct(values, .9):.2f}, '
          f'p99 {pct(values, .99):.2f}, max {max(values, default=float("nan")):.2f} ({len(values)} ticks)')
early = [l for t, l in late if t < start]
print(f'UI timer late before the catch-up began (the first frame at {first_frame or float("nan"):.0f} ms): '
      f'max {max(early, default=float("nan")):.2f} ms ({len(early)} ticks)')
# The UI thread's slowest stretches during the catch-up, by the event that began each.
for t, ms, receiver, kind in sorted((x for x in slow if start <= x[0] <= level), key=lambda x: -x[1])[:5]:
    print(f'  slow UI stretch during catch-up: {ms:.1f} ms at {t:.0f} ms, {receiver} event type {kind}')
before = [rss for t, rss, _, _ in samples if t <= start]
after = [rss for t, rss, _, _ in samples if t >= level + 1000]
print(f'resident memory: {before[-1] / 1024:.0f} MB before catch-up (baseline), '
      f'{max(rss for _, rss, _, _ in samples) / 1024:.0f} MB at most, {after[-1] / 1024:.0f} MB idle after')
# The program idle on an empty profile, window shown: what the window itself costs, so the
# growth after the catch-up is told apart from the first frame's.
empty_idle = statistics.median(read(f'{work}/empty-{i}.probe')[1][-1][1] for i in range(1, runs + 1))
print(f'resident memory idle after the catch-up {after[-1] / 1024:.0f} MB against {empty_idle / 1024:.0f} MB '
      f'idle on an empty profile (baseline, median of {runs}): {(after[-1] - empty_idle) / 1024:+.0f} MB')
def first_frame_late(path):
    late, _, frame = read(path)
    return max((l for t, l in late if frame is None or t <= frame + 50), default=float('nan'))
print(f'UI timer late up to the first frame (median of {runs}): '
      f'{statistics.median(first_frame_late(f"{work}/full-{i}.probe") for i in range(1, runs + 1)):.0f} ms with '
      f'{top} floors, {statistics.median(first_frame_late(f"{work}/empty-{i}.probe") for i in range(1, runs + 1)):.0f} ms '
      f'empty (baseline)')
def first_frame_stall(path):
    # The longest UI-thread stretch that began before the first frame was painted.
    slow = []
    _, _, frame = read(path, slow)
    return max((ms for t, ms, _, _ in slow if frame is None or t <= frame), default=0.0)
stall_full = [first_frame_stall(f'{work}/full-{i}.probe') for i in range(1, runs + 1)]
stall_empty = [first_frame_stall(f'{work}/empty-{i}.probe') for i in range(1, runs + 1)]
stall_minimal = [first_frame_stall(f'{work}/minimal-{i}.probe') for i in range(1, runs + 1)]
print(f'first-frame stall (UI thread busy, longest stretch of 16 ms or more up to the first frame, median of {runs}): '
      f'{statistics.median(stall_full):.0f} ms with {top} floors, {statistics.median(stall_empty):.0f} ms empty, '
      f'{statistics.median(stall_minimal):.0f} ms for a minimal Material window (baseline); runs full '
      + ' '.join(f'{v:.0f}' for v in stall_full) + ', empty ' + ' '.join(f'{v:.0f}' for v in stall_empty)
      + ', minimal ' + ' '.join(f'{v:.0f}' for v in stall_minimal))
def kib(path):
    with open(path) as f:
        return int(f.read().strip() or 0)
private_after = kib(f'{work}/catchup.private')
private_empty = statistics.median(kib(f'{work}/empty-{i}.private') for i in range(1, runs + 1))
private_minimal = statistics.median(kib(f'{work}/minimal-{i}.private') for i in range(1, runs + 1))
print(f'private memory idle after the catch-up {private_after / 1024:.0f} MB against {private_empty / 1024:.0f} MB '
      f'idle on an empty profile (baseline, median of {runs}): {(private_after - private_empty) / 1024:+.0f} MB')
print(f'private memory idle on an empty profile {private_empty / 1024:.0f} MB against {private_minimal / 1024:.0f} MB '
      f'for a minimal Material window (baseline, median of {runs}): {(private_empty - private_minimal) / 1024:+.0f} MB')
full = [read(f'{work}/full-{i}.probe')[2] for i in range(1, runs + 1)]
empty = [read(f'{work}/empty-{i}.probe')[2] for i in range(1, runs + 1)]
print(f'cold start to first painted frame (median of {runs}): {statistics.median(full):.0f} ms with '
      f'{top} floors, {statistics.median(empty):.0f} ms empty (baseline); runs full '
      + ' '.join(f'{v:.0f}' for v in full) + ', empty ' + ' '.join(f'{v:.0f}' for v in empty))
minimal = [read(f'{work}/minimal-{i}.probe')[2] for i in range(1, runs + 1)]
print(f'first paint on an empty profile against a minimal Material window (baseline, median of {runs}): '
      f'{statistics.median(empty):.0f} ms against {statistics.median(minimal):.0f} ms: ratio '
      f'{statistics.median(empty) / statistics.median(minimal):.2f}')
EOF
  for pid in "$FULL_PID" "$EMPTY_PID"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    forget "$pid"
  done

  # The same sends from the synced profile, its node making floors again.
  start_node "$WORK/send-node.log" --data "$WORK/chain.db" --floor-ms "$SEND_FLOOR_MS"
  measure_sends "$WORK/home" "$NODE_PORT" "$WORK/sends"
  report_sends "$WORK/sends" "$FLOORS payable records"
  kill "$NODE_PID" 2>/dev/null || true
  wait "$NODE_PID" 2>/dev/null || true
  forget "$NODE_PID"
done
