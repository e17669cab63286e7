#!/usr/bin/env bash
# brindle grid under mpirun on this machine (shared memory and TCP on
# loopback): 1, 2 and 3 ranks write the files one process writes, byte for
# byte; a rank killed mid-run ends the job with a message and no file.
#
#   tests/cli/test_grid_mpi.sh BRINDLE
#
# Prints "skipped: ..." and succeeds where mpirun is missing.
set -uo pipefail
brindle=$(realpath "$1")
if ! command -v mpirun >/dev/null; then
  echo "skipped: mpirun is not installed (Debian: openmpi-bin)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY
# As root, Open MPI needs to be told; --oversubscribe lets 3 ranks run on
# a machine of fewer cores; loopback only.
launch=(mpirun --allow-run-as-root --oversubscribe --mca btl self,vader,tcp
        --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo)
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Two noisy classes, 600 examples, 4 attributes.
awk 'BEGIN { srand(7); for (i = 0; i < 600; i++) { y = i % 2 ? 1 : -1;
  printf "%d", y; for (k = 1; k <= 4; k++) printf " %d:%.6f", k, y * 0.4 + rand() + rand() - 1; print "" } }' >d.libsvm
grid=(-log2c -5,15,4 -log2g 3,-15,-4)

mkdir plain
(cd plain && BRINDLE_THREADS=2 "$brindle" grid -q "${grid[@]}" ../d.libsvm >stdout.txt) ||
  fail "brindle grid without MPI"
for np in 1 2 3; do
  mkdir "np$np"
  (cd "np$np" && BRINDLE_THREADS=2 "${launch[@]}" -np "$np" "$brindle" grid -q "${grid[@]}" ../d.libsvm \
     >stdout.txt 2>stderr.txt) || { fail "mpirun -np $np: status $?"; cat "np$np/stderr.txt"; }
  for f in d.libsvm.out d.libsvm.grid.csv d.libsvm.grid.png stdout.txt; do
    cmp -s "plain/$f" "np$np/$f" || fail "mpirun -np $np: $f differs from one process's"
  done
done
[ "$(wc -l <plain/d.libsvm.out)" -eq 30 ] || fail "the results file holds $(wc -l <plain/d.libsvm.out) cells, not 30"

# A rank killed mid-run: the job ends with a message, and no file is left.
mkdir killed
(cd killed && GRID_MPI_TEST=$$ BRINDLE_THREADS=1 timeout 120 "${launch[@]}" -np 2 -x GRID_MPI_TEST \
   "$brindle" grid -q -log2c 5,15,0.25 -log2g 3,-15,-0.25 ../d.libsvm >stdout.txt 2>stderr.txt) &
job=$!
victim=""
for _ in $(seq 100); do
  for p in $(pgrep -f "$brindle grid" || true); do
    if tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qx "GRID_MPI_TEST=$$" &&
       tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qx "OMPI_COMM_WORLD_RANK=1"; then
      victim=$p
    fi
  done
  [ -n "$victim" ] && break
  sleep 0.1
done
if [ -z "$victim" ]; then
  fail "rank 1 never started"
else
  sleep 1
  kill -KILL "$victim"
fi
wait "$job"
status=$?
[ "$status" -ne 0 ] || fail "the job with a killed rank ended with status 0"
grep -qi "signal 9\|killed" killed/stderr.txt || { fail "no message of the killed rank"; cat killed/stderr.txt; }
left=$(cd killed && ls | grep -v -x -e stdout.txt -e stderr.txt || true)
[ -z "$left" ] || fail "files left after the killed run: $left"
grep -q "^[0-9]" killed/stdout.txt && fail "a last line 'C GAMMA RATE' after the killed run"

if [ "$failed" -eq 0 ]; then
  echo "grid under mpirun: 1, 2 and 3 ranks byte-identical to one process; a killed rank ends the job, no file"
fi
exit "$failed"
