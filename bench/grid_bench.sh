#!/usr/bin/env bash
# The grid against svm-grid on the race's 5 000-example set (20 attributes,
# two overlapping classes; bench/race_data.py), whole processes timed by
# /usr/bin/time.
#
#   bench/grid_bench.sh BRINDLE [WORKERS] [GRID...]
#
# WORKERS (default 4) is both svm-grid's workers and brindle's threads.
# svm-grid has no option for its number of local workers; N workers are
# emulated by N svm-grid processes at once, one per cell (xargs -P N).
# GRID defaults to svm-grid's own (-log2c -5,15,2 -log2g 3,-15,-2); for
# repeated runs give a smaller one, e.g. -log2c -5,15,4 -log2g 3,-15,-4.
set -euo pipefail
brindle=$(realpath "$1")
workers=${2:-4}
shift $(( $# >= 2 ? 2 : 1 ))
grid=("$@")
[ ${#grid[@]} -gt 0 ] || grid=(-log2c -5,15,2 -log2g 3,-15,-2)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/race_data.py" "$work" >/dev/null
cd "$work"
data=cls_5000.libsvm

range() {  # begin end step -> the values
  python3 -c "import sys
b,e,s=map(float,sys.argv[1:])
v=b
while (s>0 and v<=e) or (s<0 and v>=e):
    print(repr(v)); v+=s" "$@"
}
IFS=, read -r c0 c1 cs <<<"${grid[1]}"
IFS=, read -r g0 g1 gs <<<"${grid[3]}"
cells=$(for c in $(range "$c0" "$c1" "$cs"); do for g in $(range "$g0" "$g1" "$gs"); do echo "$c $g"; done; done)
echo "$(echo "$cells" | wc -l) cells, ${grid[*]}, $workers workers/threads, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

t() {  # label command...
  local label=$1 start end
  shift
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o time.txt "$@" >out.txt 2>err.txt
  end=$(date +%s.%N)
  printf "%-34s %8.1f s wall %8.1f s cpu   %s\n" "$label" "$(awk "BEGIN { print $end - $start }")" \
    "$(awk '{print $1 + $2}' time.txt)" "$(tail -1 out.txt)"
}
t brindle_grid env BRINDLE_THREADS="$workers" "$brindle" grid -q "${grid[@]}" -out b.out "$data"
t brindle_grid_cold env BRINDLE_THREADS="$workers" "$brindle" grid -q --cold "${grid[@]}" -out c.out "$data"
t brindle_grid_1_thread env BRINDLE_THREADS=1 "$brindle" grid -q "${grid[@]}" -out one.out "$data"
echo "$cells" >cells.txt
t svm-grid_"$workers"_workers sh -c "xargs -P $workers -L 1 sh -c 'svm-grid -svmtrain /usr/bin/svm-train -gnuplot null -out null -log2c \$0,\$0,1 -log2g \$1,\$1,1 $data' <cells.txt"
t svm-grid_1_worker svm-grid -svmtrain /usr/bin/svm-train -gnuplot null -out s.out "${grid[@]}" "$data"
