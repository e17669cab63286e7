#!/usr/bin/env bash
# Installs what is missing, builds Orvane, and runs the main job: brindle
# learn on the bundled classification example with a radial kernel.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"
orvane_install_missing
orvane_build "$ORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=Release
echo "Built brindle and orvane in $ORVANE_ROOT/build."

work=$(mktemp -d)
cp "$ORVANE_ROOT/examples/classification.txt" "$work/"
echo "--- brindle learn classification.txt --pattern -C 1 --kernel radial --gamma 0.5 (in $work)"
(cd "$work" && "$ORVANE_ROOT/build/brindle" learn classification.txt \
  --pattern -C 1 --kernel radial --gamma 0.5 --seed 1)
echo "--- output.txt: support vectors, then the test report"
grep -E '^(Support Vectors|Bounded SVs) ' "$work/output.txt" | head -n 2 || true
tail -n 12 "$work/output.txt"
echo "--- files written in $work"
(cd "$work" && ls -1 output.txt kernel.txt classification-svm.txt classification-pred.txt)
