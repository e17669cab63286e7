#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in an
# optimised build and in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; the window tests, the trainers on several
# threads (also through the public face) and the row cache also under
# ThreadSanitizer;
# each fuzz harness briefly (about a minute in all) when clang with
# libFuzzer is there; the Python package in a virtual environment
# (scripts/test-python.sh); then the Windows edition, cross-built with
# mingw-w64 and tested under Wine (scripts/test-windows.sh).
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"
orvane_install_missing

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== sanitizer build (address, undefined) =="
orvane_build "$ORVANE_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
(cd "$ORVANE_ROOT/build-asan" && ctest --output-on-failure -j "$(nproc)") || status=1

echo "== thread sanitizer build (window tests; the trainers and the row cache on the pool) =="
cmake -S "$ORVANE_ROOT" -B "$ORVANE_ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_TSAN=ON >/dev/null
cmake --build "$ORVANE_ROOT/build-tsan" -j "$(nproc)" --target test_ui orvane test_svm test_kernel \
  test_face
(cd "$ORVANE_ROOT/build-tsan" && ./test_ui) || status=1
(cd "$ORVANE_ROOT/build-tsan" && ./test_svm --gtest_filter='Threads.*' &&
  ./test_kernel --gtest_filter='row_cache*:thread_pool*' &&
  ./test_face --gtest_filter='FaceThreads.*') || status=1

echo "== optimised build =="
orvane_build "$ORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=Release
(cd "$ORVANE_ROOT/build" && ctest --output-on-failure -j "$(nproc)") || status=1

echo "== Python package (virtual environment over Debian's python3, pytest) =="
"$ORVANE_ROOT/scripts/test-python.sh" "$ORVANE_ROOT/build/brindle" || status=1

# A fuzz harness that fails within seconds shows a regression of the
# readers; long runs are scripts/fuzz.sh with more seconds.
fuzz_probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$fuzz_probe/probe.cpp"
if command -v clang++ >/dev/null &&
    clang++ -fsanitize=fuzzer "$fuzz_probe/probe.cpp" -o "$fuzz_probe/probe" 2>/dev/null; then
  echo "== fuzz harnesses (12 s each) =="
  bash "$ORVANE_ROOT/scripts/fuzz.sh" 12 || status=1
else
  echo "== fuzz harnesses skipped: no clang with libFuzzer =="
fi
rm -rf "$fuzz_probe"

echo "== Windows edition (mingw-w64 build, tests under Wine) =="
"$ORVANE_ROOT/scripts/test-windows.sh" "$ORVANE_ROOT/build" || status=1
exit $status
