#!/usr/bin/env python3
"""Writes a sparse two-class set for measuring scaling, from a fixed seed.

    sparse_scaling_data.py N DIM NONZEROS DIR [SEED]

Writes DIR/sparse-scale.txt and DIR/sparse-noscale.txt: brindle input files
in the program's own format (a parameter section with `pattern` and `scale`
or `no_scale`, then the training set in sparse lines), the same examples in
both, and DIR/sparse.libsvm with them in LIBSVM's format. Every example
holds NONZEROS distinct attributes out of DIM, with values in (0, 1]; an
example of class +1 draws two thirds of its attributes from the lower half
of the indices, one of class -1 from the upper half, so that the classes
can be told apart. Both cases of the README:

    sparse_scaling_data.py 2000 50000 15 DIR      # 2 000 x 50 000, 15 a row
    sparse_scaling_data.py 100000 1000000 10 DIR  # 100 000 x 10^6, 10 a row
"""
import os
import random
import sys


def rows(n, dim, nonzeros, rng):
    half = dim // 2
    for _ in range(n):
        y = 1 if rng.random() < 0.5 else -1
        picked = set()
        while len(picked) < nonzeros:
            lower = rng.random() < (2.0 / 3.0 if y > 0 else 1.0 / 3.0)
            picked.add(rng.randrange(0, half) if lower else rng.randrange(half, dim))
        items = [(j + 1, round(1.0 - rng.random(), 4) or 1.0) for j in sorted(picked)]
        yield y, items


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    n, dim, nonzeros = (int(a) for a in sys.argv[1:4])
    directory = sys.argv[4]
    seed = int(sys.argv[5]) if len(sys.argv) == 6 else 27
    rng = random.Random(seed)
    os.makedirs(directory, exist_ok=True)
    lines = []
    libsvm = []
    for y, items in rows(n, dim, nonzeros, rng):
        text = " ".join("%d:%g" % item for item in items)
        lines.append("%s y:%d\n" % (text, y))
        libsvm.append("%+d %s\n" % (y, text))
    for name, scaling in (("sparse-scale.txt", "scale"), ("sparse-noscale.txt", "no_scale")):
        with open(os.path.join(directory, name), "w") as f:
            f.write("@parameters\npattern\n%s\nverbosity 1\n@examples\n" % scaling)
            f.write("dimension %d\nformat sparse\n" % dim)
            f.writelines(lines)
    with open(os.path.join(directory, "sparse.libsvm"), "w") as f:
        f.writelines(libsvm)


if __name__ == "__main__":
    main()
