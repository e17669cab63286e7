#!/usr/bin/env bash
# Cross-builds the Windows edition (brindle.exe, orvane.exe and the tests)
# with Debian's mingw-w64 into build-windows/ (or the folder given as $1),
# installing the compilers and Wine when they are missing.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"

# mingw-w64 in its posix-threads variant (std::thread), GoogleTest's sources
# for the tests, Wine to run them, ImageMagick for the screenshots.
orvane_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest
  wine wine64 xvfb xauth xdotool imagemagick zip)
orvane_install_missing

dir=${1:-$ORVANE_ROOT/build-windows}
cmake -S "$ORVANE_ROOT" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ORVANE_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}"
