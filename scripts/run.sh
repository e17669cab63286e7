#!/usr/bin/env bash
# Installs what is missing, builds brindle (and only brindle), and runs the
# main job: brindle learn on the bundled classification example with a
# radial kernel, then brindle predict with the saved model alone.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"
orvane_install_missing
cmake -S "$ORVANE_ROOT" -B "$ORVANE_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ORVANE_ROOT/build" -j "$(nproc)" --target brindle
echo "Built brindle in $ORVANE_ROOT/build (scripts/test.sh builds everything, orvane too)."

work=$(mktemp -d)
cp "$ORVANE_ROOT/examples/classification.txt" "$work/"
echo "--- brindle learn classification.txt --pattern -C 1 --kernel radial --gamma 0.5 (in $work)"
(cd "$work" && "$ORVANE_ROOT/build/brindle" learn classification.txt \
  --pattern -C 1 --kernel radial --gamma 0.5 --seed 1 --quiet)
printf 'format x\n0.5 1.5\n-1 -1\n' > "$work/points.txt"
echo "--- brindle predict classification-svm.txt points.txt --values"
(cd "$work" && "$ORVANE_ROOT/build/brindle" predict classification-svm.txt points.txt \
  --values --quiet && cat points-pred.txt)
echo "--- files written in $work"
(cd "$work" && ls -1)
