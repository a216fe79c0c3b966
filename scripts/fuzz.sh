#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs each one for the
# given number of seconds (default 60), starting from its committed corpus. Prints the number of
# executions per target; exits non-zero when any target finds a crash.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

# The sanitizers must cover the library code too, not only the fuzzer entry points.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

targets=()
for src in tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$BUILD_DIR" --target "${targets[@]}" -j"$(nproc)"

status=0
summary=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  bin=$(find "$BUILD_DIR" -type f -name "$target" -perm -u+x | head -n1)
  corpus_seed="tests/fuzz/corpus/$name"
  # New inputs go to a scratch corpus in the build folder; the committed seeds stay as they are.
  work="$BUILD_DIR/fuzz-corpus/$name"
  artifacts="$BUILD_DIR/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  log="$BUILD_DIR/fuzz-$name.log"
  echo "== $target: ${SECONDS_PER_TARGET}s"
  set +e
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$corpus_seed" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -n1)
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$target: FINDING after ${runs:-?} executions (exit $rc), see $log and $artifacts")
    tail -n 40 "$log"
  else
    summary+=("$target: ${runs:-?} executions, no finding")
  fi
done

echo
echo "== fuzz summary (${SECONDS_PER_TARGET}s per target)"
printf '%s\n' "${summary[@]}"
exit $status
