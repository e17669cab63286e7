#!/usr/bin/env bash
# Race: training time of a radial classifier, ours against LIBSVM's
# svm-train (Debian libsvm-tools), on the same generated sets of 30
# attributes, with the same C (1), gamma (1/30), tolerance (0.001), kernel
# cache (256 MB), shrinking on and no scaling. Prints the ratio ours/LIBSVM.
#
#   bench/race_libsvm.sh [BUILD_DIR] [SIZES...]
#
# BUILD_DIR must hold bench_train (configure with -DORVANE_BENCH=ON,
# preferably Release). Default sizes: 5000 20000.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
shift || true
SIZES=${*:-5000 20000}
BENCH=$BUILD/bench_train
command -v svm-train >/dev/null || { echo "svm-train not found (apt-get install libsvm-tools)" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "$BENCH not found (build with -DORVANE_BENCH=ON)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

printf "%8s %12s %12s %8s %10s %10s %s\n" examples ours_s libsvm_s ratio our_svs libsvm_svs step_allocs
for n in $SIZES; do
  ours=$("$BENCH" race "$n" "$TMP/data.$n")
  our_s=$(echo "$ours" | awk '{print $2}')
  our_svs=$(echo "$ours" | awk '{print $6}')
  allocs=$(echo "$ours" | awk '{print $8}')
  start=$(date +%s.%N)
  svm-train -q -s 0 -t 2 -c 1 -g "$(python3 -c 'print(1/30)')" -e 0.001 -m 256 -h 1 \
    "$TMP/data.$n" "$TMP/model.$n"
  end=$(date +%s.%N)
  lib_s=$(python3 -c "print(round($end - $start, 3))")
  lib_svs=$(awk '/^total_sv/ {print $2}' "$TMP/model.$n")
  ratio=$(python3 -c "print(round($our_s / $lib_s, 2))")
  printf "%8s %12s %12s %8s %10s %10s %s\n" "$n" "$our_s" "$lib_s" "$ratio" "$our_svs" "$lib_svs" "$allocs"
done
