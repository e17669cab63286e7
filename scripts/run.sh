#!/usr/bin/env bash
# Installs what is missing, builds brindle and the window orvane (orvane
# when FLTK and libpng are there, as the install makes them; no tests, no
# Windows edition), and runs the main job: brindle learn on the bundled
# classification example with a radial kernel, then brindle predict with
# the saved model alone.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"
orvane_install_missing
cmake -S "$ORVANE_ROOT" -B "$ORVANE_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(brindle)
# CMake defines orvane only where its libraries were found.
if ninja -C "$ORVANE_ROOT/build" -t targets all 2>/dev/null | grep -q '^orvane:'; then
  targets+=(orvane)
fi
cmake --build "$ORVANE_ROOT/build" -j "$(nproc)" --target "${targets[@]}"
echo "Built ${targets[*]} in $ORVANE_ROOT/build (scripts/test.sh builds the tests and the Windows edition too)."
[[ " ${targets[*]} " == *" orvane "* ]] ||
  echo "orvane not built: CMake found no FLTK (fltk-config) or no libpng." >&2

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
