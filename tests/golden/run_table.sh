#!/usr/bin/env bash
# Runs every line of table.txt with the given brindle, each in a folder of
# its own under OUTDIR, and keeps what the run wrote: its files, standard
# output and error, and its exit status. Figures that change from run to
# run (times) are blanked, so two builds can be compared byte for byte:
#   run_table.sh BRINDLE OUTDIR
# A predict line follows each learn that wrote a model (the model applied
# to the training input's sets with brindle predict MODEL DATA).
set -euo pipefail
brindle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"

blank_times() {
  # Seconds in the timing block of the statistics, and Optimize's counter.
  sed -E -i 's/^(init|optimizer|convergence|update ws|calc ws|all)( +): .*/\1\2: T/' "$1"
}

while IFS='|' read -r name file input args; do
  case "$name" in ''|'#'*) continue ;; esac
  dir="$out/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  if [[ "$input" == *'>>'* ]]; then
    { printf '%b' "${input%%>>*}"; cat "$root/${input#*>>}"; } > "$dir/$file"
  elif [[ "$input" == *'\n'* ]]; then
    printf '%b' "$input" > "$dir/$file"
  else
    cp "$root/$input" "$dir/$file"
  fi
  # shellcheck disable=SC2086
  (cd "$dir" && { "$brindle" $args >stdout.txt 2>stderr.txt; echo $? > status.txt; }) || true
  model=$(cd "$dir" && ls -- *-svm* 2>/dev/null | head -n 1 || true)
  if [ -n "$model" ]; then
    mkdir -p "$dir/applied"
    (cd "$dir/applied" && { "$brindle" predict "../$model" "../$file" pred.txt --seed 1 \
      >stdout.txt 2>stderr.txt; echo $? > status.txt; }) || true
  fi
  find "$dir" -type f -name '*.txt' -print0 | while IFS= read -r -d '' f; do blank_times "$f"; done
done < "$root/tests/golden/table.txt"
