#!/usr/bin/env bash
# Race of ten classes: training time of a one-vs-one radial classifier, our
# brindle against LIBSVM's svm-train (Debian libsvm-tools), on the same
# generated sets of ten overlapping Gaussian clouds in 10 attributes, with
# the same C (4), gamma (0.1), tolerance (0.001), kernel cache (256 MB),
# shrinking on and no scaling. Both are timed as whole commands (reading
# the data, training the 45 machines, writing the model); brindle also
# writes output.txt and reports the vote's accuracy on the training set.
# Prints wall-clock and CPU seconds of both, the ratio of the CPU times
# ours/LIBSVM and the support vectors of both.
#
#   bench/race_multiclass.sh [BUILD_DIR] [SIZES...]
#
# BUILD_DIR must hold brindle (preferably a Release build). Default
# sizes: 2000 8000.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
shift || true
SIZES=${*:-2000 8000}
BRINDLE=$(cd "$BUILD" 2>/dev/null && pwd)/brindle
command -v svm-train >/dev/null || { echo "svm-train not found (apt-get install libsvm-tools)" >&2; exit 1; }
[ -x "$BRINDLE" ] || { echo "$BRINDLE not found (cmake --build $BUILD --target brindle)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Runs a command and prints its wall-clock seconds and the CPU seconds
# (user + system) of the command and its children: on a shared machine the
# CPU time is the steadier figure.
timed() {
  python3 -c '
import resource, subprocess, sys, time
start = time.time()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % (time.time() - start, usage.ru_utime + usage.ru_stime))' "$@"
}

printf "%8s %8s %10s %10s %10s %10s %7s %8s %8s\n" examples classes ours_wall ours_cpu \
  libsvm_wall libsvm_cpu cpu_ratio our_svs lib_svs
for n in $SIZES; do
  python3 - "$n" "$TMP/data.$n" <<'EOF'
import random, sys
n, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(10)
centres = [[rng.uniform(-2, 2) for _ in range(10)] for _ in range(10)]
with open(path, "w") as f:
    for _ in range(n):
        c = rng.randrange(10)
        f.write("%d %s\n" % (c + 1, " ".join("%d:%.6g" % (k + 1, rng.gauss(m, 1.0))
                                            for k, m in enumerate(centres[c]))))
EOF
  {
    printf '@parameters\npattern\nno_scale\nC 4\nkernel_cache 256\nverbosity 1\n'
    printf '@kernel\ntype radial\ngamma 0.1\n@examples\n'
    cat "$TMP/data.$n"
  } > "$TMP/ours.$n.txt"
  read -r our_wall our_cpu < <(timed sh -c "cd '$TMP' && '$BRINDLE' learn ours.$n.txt --quiet > summary.$n")
  our_svs=$(sed -n 's/.*examples: \([0-9]*\) support vectors.*/\1/p' "$TMP/summary.$n")
  read -r lib_wall lib_cpu < <(timed svm-train -q -s 0 -t 2 -c 4 -g 0.1 -e 0.001 -m 256 -h 1 \
    "$TMP/data.$n" "$TMP/model.$n")
  lib_svs=$(awk '/^total_sv/ {print $2}' "$TMP/model.$n")
  ratio=$(python3 -c "print(round($our_cpu / $lib_cpu, 2))")
  printf "%8s %8s %10s %10s %10s %10s %7s %8s %8s\n" "$n" 10 "$our_wall" "$our_cpu" "$lib_wall" \
    "$lib_cpu" "$ratio" "$our_svs" "$lib_svs"
done
