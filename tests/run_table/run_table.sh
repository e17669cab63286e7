#!/usr/bin/env bash
# The run table: a fixed list of brindle command runs (every task, cross-
# validation, the three searches for C, Optimize with a fixed seed, Predict
# and failures) whose files are compared byte for byte between two builds.
# A change that must not change any result (a refactoring, a speed lever
# that keeps the arithmetic) is checked with it:
#
#   tests/run_table/run_table.sh OLD_BRINDLE NEW_BRINDLE
#
# Every run's output.txt, model, prediction and results files, standard
# output and error and exit status are compared; only the time lines of the
# statistics report ("init        : 0s" ...) may differ. Prints one line per
# run and exits 1 when any differs. Not part of ctest: it needs two builds.
set -uo pipefail
OLD=$(realpath "$1")
NEW=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
[ -n "${KEEP_RUN_TABLE:-}" ] || trap 'rm -rf "$WORK"' EXIT

# Inputs: the examples and CLI fixtures, and generated sets with a
# parameter section prepended.
with_parameters() {  # NAME FILE PARAMETER-LINES...
  local name=$1 file=$2
  shift 2
  { echo "@parameters"; printf '%s\n' "$@"; echo "@examples"; grep -v '^@' "$file"; } >"$WORK/$name"
}
python3 "$ROOT/bench/race_data.py" "$WORK/gen" >/dev/null
head -n 607 "$WORK/gen/cls_5000.txt" >"$WORK/cls600.txt"
head -n 507 "$WORK/gen/reg_3000.txt" >"$WORK/reg500.txt"
with_parameters cv.txt "$ROOT/tests/data/cli/cv_examples.txt" "verbosity 2" "cross_validation 5"
with_parameters search_a.txt "$ROOT/tests/data/cli/cv_examples.txt" "verbosity 2" \
  "search_C a" "Cmin 0.5" "Cmax 2" "Cdelta 0.5" "cross_validation 3"
with_parameters search_m.txt "$ROOT/tests/data/cli/cv_examples.txt" "verbosity 2" \
  "search_C m" "Cmin 0.1" "Cmax 10" "Cdelta 10" "cross_validation 3"
with_parameters search_g.txt "$ROOT/tests/data/cli/cv_examples.txt" "verbosity 2" \
  "search_C g" "Cmin 0.1" "Cmax 10" "cross_validation 3"
with_parameters dist.txt "$ROOT/tests/data/cli/cv_examples.txt" "verbosity 2" "distribution" "nu 0.3"
# Predict's input: a model (trained here by the old build, so both builds
# predict with the same one) followed by the sets to predict.
mkdir -p "$WORK/model"
cp "$ROOT/examples/classification.txt" "$WORK/model/"
(cd "$WORK/model" && "$OLD" learn classification.txt --pattern -C 2 --kernel radial --gamma 0.5 \
  --seed 1 >/dev/null 2>&1)
{ cat "$WORK/model/classification-svm.txt"; echo "@examples"
  grep -E '^-?[0-9]' "$ROOT/examples/classification.txt" | head -n 30; } >"$WORK/predict.txt"
echo "not a number" >"$WORK/bad_numbers.txt"
printf '@parameters\nC nonsense\n@examples\n1 2\n' >"$WORK/bad_parameter.txt"

RUNS=(
  "learn cls600.txt --pattern -C 1 --kernel radial --gamma 0.05"
  "learn cls600.txt --pattern -C 10 --kernel radial --gamma 0.05"
  "learn cls600.txt --pattern -C 1 --kernel polynomial --degree 3"
  "learn cls600.txt --pattern -C 1 --kernel dot"
  "learn cls600.txt --pattern --nu 0.3 --kernel radial --gamma 0.05"
  "learn reg500.txt --regression -C 1 --epsilon 0.1 --kernel radial --gamma 0.1"
  "learn reg500.txt --regression -C 500 --nu 0.3 --kernel radial --gamma 0.1"
  "learn reg500.txt --regression -C 10 --epsilon 0.1 --kernel anova --gamma 0.1 --degree 2"
  "learn dist.txt --kernel radial --gamma 0.5"
  "learn cv.txt --pattern -C 1 --kernel radial --gamma 0.5"
  "learn search_a.txt --pattern --kernel radial --gamma 0.5"
  "learn search_m.txt --pattern --kernel radial --gamma 0.5"
  "learn search_g.txt --pattern --kernel radial --gamma 0.5"
  "learn examples/classification.txt --pattern -C 1 --kernel radial --gamma 0.5"
  "learn examples/regression.txt -C 10 --epsilon 0.05 --kernel radial --gamma 1"
  "learn examples/composite-kernel.txt"
  "optimize cv.txt --runs 4 --pattern --seed 3"
  "predict predict.txt --pattern --kernel radial --gamma 0.5"
  "learn missing.txt --pattern"
  "learn bad_numbers.txt --pattern"
  "learn bad_parameter.txt --pattern"
)

run_all() {  # BRINDLE DIR
  local brindle=$1 dir=$2 k=0
  for run in "${RUNS[@]}"; do
    k=$((k + 1))
    local d="$dir/$k"
    mkdir -p "$d/examples"
    cp "$WORK"/*.txt "$d/" 2>/dev/null
    cp "$ROOT"/examples/*.txt "$d/examples/"
    # A run may be several commands separated by " ; " (a model, then
    # Predict with it); each gets --seed 1 unless it names its own.
    local command
    IFS=';' read -ra commands <<<"$run"
    for command in "${commands[@]}"; do
      [[ $command == *--seed* ]] || command="$command --seed 1"
      # shellcheck disable=SC2086
      (cd "$d" && "$brindle" $command >>stdout.txt 2>>stderr.txt; echo "exit $?" >>stdout.txt)
    done
    # The inputs themselves are not results.
    (cd "$d" && rm -f cls600.txt reg500.txt cv.txt search_?.txt dist.txt bad_*.txt predict.txt)
  done
}
run_all "$OLD" "$WORK/old"
run_all "$NEW" "$WORK/new"

status=0
k=0
for run in "${RUNS[@]}"; do
  k=$((k + 1))
  if diff -r -I '^[a-z =]* *: [0-9]*s$' "$WORK/old/$k" "$WORK/new/$k" >"$WORK/diff" 2>&1; then
    echo "same      $run"
  else
    echo "DIFFERENT $run"
    head -20 "$WORK/diff"
    status=1
  fi
done
exit $status
