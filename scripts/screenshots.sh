#!/usr/bin/env bash
# Retakes the pictures of the window in docs/ (used by the README): the
# window at start, a Learn result with its decision map, the error against
# C of a search for C, the chart of 30 Optimize runs, Predict with a model
# file beside a LIBSVM test file, and the map of three classes. Each is
# taken on a private Xvfb display by tests/ui/xvfb_session.sh, driving
# orvane as a person would. With WINDOWS-BUILD-DIR (a build of
# scripts/build-windows.sh) it also takes orvane.exe's results and plot
# under Wine (tests/win32/orvane_wine.sh).
#
#   scripts/screenshots.sh [BUILD-DIR [WINDOWS-BUILD-DIR]]
#                          (default: build; needs orvane built)
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$ORVANE_ROOT/build}
orvane="$build/orvane"
session="$ORVANE_ROOT/tests/ui/xvfb_session.sh"
docs="$ORVANE_ROOT/docs"
[ -x "$orvane" ] || { echo "no $orvane: build first (scripts/run.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example="$ORVANE_ROOT/examples/classification.txt"

shoot() {  # shoot NAME MODE INPUT-TEXT [FILE=TEXT ...]
  local dir="$work/$1" name=$1 mode=$2
  mkdir -p "$dir"
  printf '%s' "$3" >"$dir/input.txt"
  shift 3
  for file in "$@"; do printf '%s' "${file#*=}" >"$dir/${file%%=*}"; done
  bash "$session" "$orvane" "$dir" "$mode" "$docs/$name.png"
  echo "docs/$name.png"
}

shoot orvane-window screenshot ""
shoot orvane-decision-map results "$(cat "$example")"
# The same example with a search for C over a multiplicative grid, each C
# judged by five-fold cross-validation.
shoot orvane-c-search shot-csearch \
  "$(sed 's/^verbosity 2$/verbosity 2\ncross_validation 5\nsearch_C m\nCmin 0.001\nCmax 1000\nCdelta 3/' "$example")"
shoot orvane-optimize shot-optimize "$(cat "$example")"
# The same Learn with probability outputs: the map shaded by probability,
# the panel's log loss.
shoot orvane-probability shot-probability "$(cat "$example")"
# A LIBSVM user's training and test files: Learn, then Predict with the
# model file chosen beside the test file.
shoot orvane-predict-file predict-file "" \
  "train.libsvm=$(cat "$ORVANE_ROOT/examples/classification-train.libsvm")" \
  "test.libsvm=$(cat "$ORVANE_ROOT/examples/classification-test.libsvm")"
shoot orvane-multiclass-map multiclass "" \
  "three.txt=$(printf '@parameters\npattern\n@examples\n'; cat "$ORVANE_ROOT/examples/three-classes-train.libsvm")"

windows_build=${2:-}
if [ -n "$windows_build" ]; then
  source "$ORVANE_ROOT/tests/win32/wine_session.sh"
  wine_dir=$(mktemp -d)
  trap 'wine_session_stop; rm -rf "$work" "$wine_dir"' EXIT
  wine_session_start "$wine_dir"
  ORVANE_WINDOWS_PLOTS_SHOT="$docs/orvane-windows-plots.png" \
    "$ORVANE_ROOT/tests/win32/orvane_wine.sh" "$windows_build" "$docs/orvane-windows.png"
  echo "docs/orvane-windows-plots.png docs/orvane-windows.png"
fi
