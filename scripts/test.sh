#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in an
# optimised build and in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the Windows edition, cross-built with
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

echo "== optimised build =="
orvane_build "$ORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=Release
(cd "$ORVANE_ROOT/build" && ctest --output-on-failure -j "$(nproc)") || status=1

echo "== Windows edition (mingw-w64 build, tests under Wine) =="
"$ORVANE_ROOT/scripts/test-windows.sh" "$ORVANE_ROOT/build" || status=1
exit $status
