#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS.
#   scripts/fuzz.sh SECONDS [HARNESS ...]     (HARNESS: example_set, parameters,
#                                              kernel, input, predict; default all)
# The seeds in fuzz/corpus/NAME are read, never written: what a run finds
# goes to build-fuzz/corpus/NAME, and a crash, hang or memory blow-up to
# build-fuzz/artifacts/ (the script then ends with status 1).
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [HARNESS ...]}
shift
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(example_set parameters kernel input predict)

build="$ORVANE_ROOT/build-fuzz"
CXX=clang++ cmake -S "$ORVANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_UI=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
status=0
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  mkdir -p "$corpus"
  echo "== fuzz_$h for ${seconds}s"
  # -timeout: one input taking longer is a hang; -rss_limit_mb: a blow-up.
  if ! "$build/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$h-" \
      "$corpus" "$ORVANE_ROOT/fuzz/corpus/$h" 2>"$build/fuzz_$h.log"; then
    echo "fuzz_$h FAILED (log: $build/fuzz_$h.log)"
    grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$build/fuzz_$h.log" | head -n 20 || true
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/fuzz_$h.log" | tr '\n' ' '
    echo
  fi
done
exit $status
