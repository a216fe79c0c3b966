#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs them one after
# another, each starting from its committed corpus, then prints per target the executions, time,
# workers, findings and corpus sizes (also written to build-fuzz/fuzz-summary.md).
# Exits non-zero when any target finds a crash, a leak, a timeout or runs out of memory.
#
#   scripts/fuzz.sh [-t seconds] [-n executions] [-j workers] [-m] [target...]
#     -t seconds     time per target (default 60; a bare number as first argument means the same)
#     -n executions  stop a target once it has run this many inputs (the time still bounds it)
#     -j workers     parallel fuzzing processes per target (libFuzzer -fork); with more than one,
#                    a finding is saved and the campaign goes on
#     -m             merge what the run found into the committed corpus (corpus/<target> beside
#                    the target's source): only inputs that reach code or counts the committed
#                    corpus does not are added, smallest first
#     target         names such as tx_decode or base58 (default: every fuzz_*.cpp)
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_BUILD_JOBS (default: all cores).
#
# A finding is replayed once with full allocation stacks into <artifact>.txt; to do it by hand:
#   ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=30 build-fuzz/.../fuzz_<target> <artifact>
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=60
MAX_RUNS=
WORKERS=1
MERGE=0
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  SECONDS_PER_TARGET=$1
  shift
fi
while getopts "t:n:j:mh" opt; do
  case $opt in
    t) SECONDS_PER_TARGET=$OPTARG ;;
    n) MAX_RUNS=$OPTARG ;;
    j) WORKERS=$OPTARG ;;
    m) MERGE=1 ;;
    *) sed -n '2,/^set /p' "$0" | sed -n 's/^# \{0,1\}//p'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

# Every target source; its committed corpus is corpus/<name> next to it.
declare -A sources
for src in tests/fuzz/fuzz_*.cpp tests/devnode/fuzz_*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  sources[${name#fuzz_}]=$src
done
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(printf '%s\n' "${!sources[@]}" | sort)
fi
targets=()
for name in "${names[@]}"; do
  if [ -z "${sources[$name]:-}" ]; then
    echo "no fuzz target '$name'; known: $(printf '%s\n' "${!sources[@]}" | sort | tr '\n' ' ')" >&2
    exit 2
  fi
  targets+=("fuzz_$name")
done

# Longest input per target. Base58 texts are at most a backup string (about 3,300 characters)
# and the target ignores anything past 4 KiB; the restore targets get twice a real backup. The
# conversion is quadratic, so longer inputs there would only slow the search down.
max_len_of() {
  case $1 in
    base58) echo 4096 ;;
    restore_*) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

# The sanitizers must cover the library code too, not only the fuzzer entry points.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD_DIR" --target "${targets[@]}" -j"${FUZZ_BUILD_JOBS:-$(nproc)}"

count_files() { find "$1" -maxdepth 1 -type f | wc -l; }
size_of() { find "$1" -maxdepth 1 -type f -printf '%s\n' | awk '{n += $1} END {printf "%.0f KiB", n / 1024}'; }
list_artifacts() { find "$1" -maxdepth 1 -type f ! -name '*.txt' -printf '%f\n' | sort; }

status=0
summary_file="$BUILD_DIR/fuzz-summary.md"
{
  echo "| target | executions | seconds | workers | exec/s | findings | corpus found | committed corpus |"
  echo "|---|---:|---:|---:|---:|---|---:|---:|"
} >"$summary_file"

for target in "${targets[@]}"; do
  name=${target#fuzz_}
  bin=$(find "$BUILD_DIR" -type f -name "$target" -perm -u+x | head -n1)
  corpus_seed="$(dirname "${sources[$name]}")/corpus/$name"
  # New inputs go to a scratch corpus in the build folder; the committed seeds change only by -m.
  work="$BUILD_DIR/fuzz-corpus/$name"
  artifacts="$BUILD_DIR/fuzz-artifacts/$name/"
  log="$BUILD_DIR/fuzz-$name.log"
  mkdir -p "$work" "$artifacts" "$corpus_seed"
  max_len=$(max_len_of "$name")
  seed_files_before=$(count_files "$corpus_seed")
  mapfile -t artifacts_before < <(list_artifacts "$artifacts")

  args=(-max_total_time="$SECONDS_PER_TARGET" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -n "$MAX_RUNS" ] && args+=(-runs="$MAX_RUNS")
  if [ "$WORKERS" -gt 1 ]; then
    args+=(-fork="$WORKERS" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  echo "== $target: ${SECONDS_PER_TARGET}s${MAX_RUNS:+ or $MAX_RUNS executions}, $WORKERS worker(s), max_len $max_len"
  started=$(date +%s)
  set +e
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$bin" "${args[@]}" "$work" "$corpus_seed" >"$log" 2>&1
  rc=$?
  set -e
  elapsed=$(( $(date +%s) - started ))

  # One process reports its final stats; -fork reports the running total on its "#N: cov:" lines.
  runs=$(awk '/^stat::number_of_executed_units/ {n = $2} END {print n}' "$log")
  if [ "$WORKERS" -gt 1 ]; then
    runs=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$log" | tail -n1)
  fi
  runs=${runs:-0}

  # What libFuzzer saved during this run (crash-, leak-, oom-, timeout-, slow-unit- files).
  findings=()
  while IFS= read -r artifact; do
    [ -n "$artifact" ] || continue
    findings+=("$artifact")
    ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=30 UBSAN_OPTIONS=print_stacktrace=1 \
      timeout 120 "$bin" -rss_limit_mb=2048 -timeout=60 "$artifacts$artifact" >"$artifacts$artifact.txt" 2>&1 || true
  done < <(comm -13 <(printf '%s\n' "${artifacts_before[@]}") <(list_artifacts "$artifacts"))
  if [ "$rc" -ne 0 ] || [ ${#findings[@]} -gt 0 ]; then
    status=1
    tail -n 40 "$log"
  fi

  merged=""
  if [ "$MERGE" -eq 1 ]; then
    "$bin" -merge=1 -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 "$corpus_seed" "$work" \
      >"$BUILD_DIR/fuzz-$name-merge.log" 2>&1
    merged=" (+$(( $(count_files "$corpus_seed") - seed_files_before )) merged)"
  fi

  found="none"
  if [ ${#findings[@]} -gt 0 ]; then
    # Inputs, not distinct faults: with several workers one fault is usually saved many times.
    found="$(printf '%s\n' "${findings[@]}" | sed 's/-[0-9a-f]*$//' | sort | uniq -c |
             awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}') in $artifacts"
    printf '%s\n' "${findings[@]}" >"$BUILD_DIR/fuzz-$name-findings.txt"
  elif [ "$rc" -ne 0 ]; then
    found="exit $rc, see $log"
  fi
  rate=$(( runs / (elapsed > 0 ? elapsed : 1) ))
  echo "| $name | $runs | $elapsed | $WORKERS | $rate | $found | $(count_files "$work") files, $(size_of "$work") |" \
       "$(count_files "$corpus_seed") files, $(size_of "$corpus_seed")$merged |" >>"$summary_file"
done

echo
echo "== fuzz summary (also in $summary_file)"
cat "$summary_file"
exit $status
