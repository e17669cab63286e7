#!/usr/bin/env bash
# Retakes the pictures of the window in docs/ (used by the README): the
# window at start, a Learn result with its decision map, the error against
# C of a search for C, and the chart of 30 Optimize runs. Each is taken on
# a private Xvfb display by tests/ui/xvfb_session.sh, driving orvane as a
# person would.
#
#   scripts/screenshots.sh [BUILD-DIR]     (default: build; needs orvane built)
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

shoot() {  # shoot NAME MODE INPUT-TEXT
  local dir="$work/$1"
  mkdir -p "$dir"
  printf '%s' "$3" >"$dir/input.txt"
  bash "$session" "$orvane" "$dir" "$2" "$docs/$1.png"
  echo "docs/$1.png"
}

shoot orvane-window screenshot ""
shoot orvane-decision-map results "$(cat "$example")"
# The same example with a search for C over a multiplicative grid, each C
# judged by five-fold cross-validation.
shoot orvane-c-search shot-csearch \
  "$(sed 's/^verbosity 2$/verbosity 2\ncross_validation 5\nsearch_C m\nCmin 0.001\nCmax 1000\nCdelta 3/' "$example")"
shoot orvane-optimize shot-optimize "$(cat "$example")"
