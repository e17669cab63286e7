#!/usr/bin/env bash
# brindle.exe under Wine against the Linux brindle: the same commands on
# the same files must write the same files, lines, boxes and exit statuses.
# The differences the platform must make, and only they, are allowed:
#   - every text file brindle.exe writes has Windows line ends (CR LF), and
#     each of its lines is checked to end so before the CRs are dropped;
#   - the elapsed times of the statistics report are measured, so their
#     figures are masked on both sides;
#   - a NaN is written "-nan" by glibc when its sign bit is set and "nan" by
#     the Windows C library: "-nan" reads as "nan".
# The C libraries' exp, pow and tanh differ in the last bit on some
# arguments; the runs below are well conditioned, so every printed digit
# agrees. (A non-positive-definite neural kernel with C = 1e6 amplifies the
# last bit into a different iteration count.) The model file holds 16
# digits, where such a last bit shows: its numbers may differ by 1e-12
# relative, and nothing else may.
#
#   brindle_wine.sh LINUX_BRINDLE WINDOWS_BUILD_DIR
#
# Needs a running wine session (wine_session.sh).
set -u
linux=$(realpath "$1")
build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_session.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0
log() { echo "brindle_wine: $*" >&2; }

# Masks the figures of measured times.
masked() {
  sed -E -e 's/^((init|optimizer|convergence|update ws|calc ws|all) *: )[0-9.e+-]+s$/\1<time>s/' \
    -e 's/-nan/nan/g' "$1"
}

# Same words, numbers equal within 1e-12 relative.
nearly_equal() {
  awk 'NR == FNR { a[FNR] = $0; n = FNR; next }
    {
      if (FNR > n) exit 1
      if (a[FNR] == $0) next
      k = split(a[FNR], x, /[ \t]+/); m = split($0, y, /[ \t]+/)
      if (k != m) exit 1
      for (i = 1; i <= k; i++) {
        if (x[i] == y[i]) continue
        if (x[i] !~ /^[-+0-9.eE]+$/ || y[i] !~ /^[-+0-9.eE]+$/) exit 1
        d = x[i] - y[i]; if (d < 0) d = -d
        s = x[i] < 0 ? -x[i] : x[i]; if (s < 1) s = 1
        if (d > 1e-12 * s) exit 1
      }
    }
    END { if (FNR != n) exit 1 }' "$1" "$2"
}

# run NAME ARGS...: runs both programs in fresh folders holding the data
# files, then compares everything they wrote.
run() {
  local name=$1
  shift
  cases=$((cases + 1))
  local l="$work/$name/linux" win="$work/$name/windows"
  mkdir -p "$l" "$win"
  for d in "$l" "$win"; do
    cp "$root/tests/data/cli/"*.txt "$root/examples/"*.txt "$d/"
    printf '@examples\n1 0.5 0.25\n-1 x 0.5\n' >"$d/damaged.txt"
    [ -f "$work/model-and-tests.txt" ] && cp "$work/model-and-tests.txt" "$d/"
  done
  (cd "$l" && timeout 120 "$linux" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
  (cd "$win" && w 120 "$build/brindle.exe" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
  local ok=1 f
  for f in $(cd "$l" && ls); do
    if [ ! -f "$win/$f" ]; then
      log "FAILED: $name: brindle.exe did not write $f"
      ok=0
      continue
    fi
    # Files both programs only read are the same bytes; every file written
    # ends its lines with CR LF (stdout and stderr too: the C library's
    # text mode).
    if ! cmp -s "$l/$f" "$win/$f"; then
      if [ "$f" != status.txt ] && grep -q . "$win/$f" && grep -qv $'\r$' "$win/$f"; then
        log "FAILED: $name: $f has a line without CR LF"
        ok=0
      fi
      tr -d '\r' <"$win/$f" >"$win/$f.lf"
      if diff <(masked "$l/$f") <(masked "$win/$f.lf") >"$work/$name.diff"; then
        :
      elif [[ $f == *-svm.txt ]] && nearly_equal "$l/$f" "$win/$f.lf"; then
        log "note: $name: $f agrees within 1e-12, not digit for digit"
      else
        log "FAILED: $name: $f differs (< Linux, > Windows):"
        head -20 "$work/$name.diff" >&2
        ok=0
      fi
      rm -f "$win/$f.lf"
    fi
  done
  for f in $(cd "$win" && ls); do
    [ -f "$l/$f" ] || { log "FAILED: $name: brindle.exe wrote $f, the Linux build did not"; ok=0; }
  done
  if [ $ok -eq 1 ]; then
    log "ok: $name (status $(cat "$l/status.txt"))"
  else
    failures=$((failures + 1))
  fi
}

radial=(--pattern -C 1 --kernel radial --gamma 0.5 --seed 1)
run learn-classification learn two_class.txt "${radial[@]}"
run learn-example-with-space learn classification.txt "${radial[@]}"
run learn-regression learn regression_examples.txt --regression -C 10 --epsilon 0.1 --kernel polynomial --degree 2 --seed 1
run learn-nu learn two_class.txt --pattern --nu 0.3 --kernel anova --gamma 0.5 --degree 2 --seed 1
run learn-cross-validation learn cv_examples.txt --pattern -C 1 --seed 3
run learn-composite-kernel learn composite-kernel.txt --seed 1
run learn-neural learn two_class.txt --pattern -C 1 --kernel neural --a 0.5 --b 0.1 --seed 1
# Predict reads a model (here one the Linux build wrote, LF line ends)
# followed by the sets to test and predict.
prep="$work/prep"
mkdir -p "$prep"
cp "$root/tests/data/cli/two_class_train.txt" "$root/tests/data/cli/two_class.txt" "$prep/"
(cd "$prep" && timeout 60 "$linux" learn two_class_train.txt "${radial[@]}" >/dev/null 2>&1)
{ echo "@examples"; cat "$prep/two_class_train-svm.txt"; sed -n '/^@examples/,$p' "$prep/two_class.txt" | sed '1,/^@examples/{/^@examples/!d}'; } \
  >"$work/model-and-tests.txt"
run predict predict model-and-tests.txt --pattern --kernel radial --gamma 0.5
run optimize optimize regression.txt --runs 4 --seed 3
run optimize-pattern optimize two_class.txt --runs 3 --pattern --seed 7
run damaged-file learn damaged.txt --pattern
run missing-file learn missing.txt
run bad-option learn two_class.txt --gamma
run help --help

# A second Learn in the same folder replaces the model file (Windows'
# rename refuses an existing target).
cases=$((cases + 1))
again="$work/again"
mkdir -p "$again"
cp "$root/tests/data/cli/two_class.txt" "$again/"
(cd "$again" && w 120 "$build/brindle.exe" learn two_class.txt "${radial[@]}" >/dev/null 2>&1)
first=$(cat "$again/two_class-svm.txt" 2>/dev/null)
(cd "$again" && w 120 "$build/brindle.exe" learn two_class.txt --pattern -C 5 --seed 1 >/dev/null 2>"$again/err")
if [ "$(tr -d '\r' <"$again/err" | tail -n 1)" = "Orvane: Finished" ] && [ -s "$again/two_class-svm.txt" ] &&
  [ "$first" != "$(cat "$again/two_class-svm.txt")" ]; then
  log "ok: a second Learn replaces the model file"
else
  log "FAILED: a second Learn did not replace the model file: $(cat "$again/err")"
  failures=$((failures + 1))
fi

# A name beyond ASCII, given on the command line.
cases=$((cases + 1))
mkdir -p "$work/utf8"
cp "$root/tests/data/cli/two_class.txt" "$work/utf8/données été.txt"
(cd "$work/utf8" && w 120 "$build/brindle.exe" learn "données été.txt" "${radial[@]}" >/dev/null 2>&1)
if [ -s "$work/utf8/données été-svm.txt" ] && grep -q "Reading données été.txt" "$work/utf8/output.txt"; then
  log "ok: a UTF-8 file name is read and the model is named from it"
else
  log "FAILED: UTF-8 file name: $(ls "$work/utf8")"
  failures=$((failures + 1))
fi

log "$((cases - failures)) of $cases cases as on Linux"
[ $failures -eq 0 ]
