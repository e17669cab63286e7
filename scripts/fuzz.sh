#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS.
#   scripts/fuzz.sh SECONDS [HARNESS ...]     (HARNESS: example_set, parameters,
#                                              kernel, input, predict, learn,
#                                              predict_model_data; default all)
# FUZZ_JOBS=N runs up to N harnesses at once (default 1: one after another);
# FUZZ_TIMEOUT=S sets what counts as a hang (below).
# The seeds in fuzz/corpus/NAME are read, never written: what a run finds
# goes to build-fuzz/corpus/NAME, and a crash, hang or memory blow-up to
# build-fuzz/artifacts/ (the script then ends with status 1).
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [HARNESS ...]}
shift
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(example_set parameters kernel input predict learn
                                          predict_model_data)
jobs=${FUZZ_JOBS:-1}
# FUZZ_TIMEOUT=S: an input taking longer than S seconds is a hang (default 10;
# more on a machine whose load can stall a process for seconds).
timeout=${FUZZ_TIMEOUT:-10}

build="$ORVANE_ROOT/build-fuzz"
CXX=clang++ cmake -S "$ORVANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_UI=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
# Runs harness $1 and reports; its status is the harness's.
fuzz_one() {
  local h=$1
  local corpus="$build/corpus/$h"
  mkdir -p "$corpus"
  # -timeout: one input taking longer is a hang; -rss_limit_mb: a blow-up.
  if ! "$build/fuzz_$h" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$h-" \
      "$corpus" "$ORVANE_ROOT/fuzz/corpus/$h" 2>"$build/fuzz_$h.log"; then
    echo "fuzz_$h FAILED (log: $build/fuzz_$h.log)"
    grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$build/fuzz_$h.log" | head -n 20 || true
    return 1
  fi
  echo "fuzz_$h: $(grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" \
    "$build/fuzz_$h.log" | tr '\n' ' ')"
}

status=0
running=0
for h in "${harnesses[@]}"; do
  echo "== fuzz_$h for ${seconds}s"
  if [ "$jobs" -le 1 ]; then
    fuzz_one "$h" || status=1
    continue
  fi
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$h" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
