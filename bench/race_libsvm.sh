#!/usr/bin/env bash
# The race against LIBSVM: installs Debian's libsvm-tools when svm-train is
# missing, builds brindle (Release) unless a binary is given, and runs
# bench/race.py (see there for the cases and the columns).
#
#   bench/race_libsvm.sh [BRINDLE] [race.py options, e.g. --rounds 5,
#       --base BRINDLE_BEFORE, --cases "moons C100,one-class 10000",
#       --cores 10,11 --core 12, --table]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v svm-train >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq libsvm-tools >/dev/null
fi
BRINDLE=${1:-}
if [ -z "$BRINDLE" ] || [ "${BRINDLE#-}" != "$BRINDLE" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_TESTS=OFF -DORVANE_UI=OFF >/dev/null
  cmake --build "$ROOT/build-release" -j 2 --target brindle
  BRINDLE=$ROOT/build-release/brindle
else
  shift
fi
exec python3 "$ROOT/bench/race.py" "$BRINDLE" "$@"
