#!/usr/bin/env bash
# Runs the table with BRINDLE and compares every file with the stored
# results under expected/. With --update, stores the new results instead
# (after a change whose effect on the outputs is intended and checked).
#   check.sh BRINDLE [--update]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/run_table.sh" "$1" "$work/runs"
if [ "${2:-}" = "--update" ]; then
  rm -rf "$here/expected"
  cp -r "$work/runs" "$here/expected"
  echo "stored $(find "$here/expected" -type f | wc -l) files"
  exit 0
fi
if diff -r "$here/expected" "$work/runs" > "$work/diff.txt"; then
  echo "$(find "$here/expected" -type f | wc -l) files identical"
else
  head -n 80 "$work/diff.txt"
  echo "the runs of tests/golden/table.txt differ from tests/golden/expected"
  exit 1
fi
