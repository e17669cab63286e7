#!/usr/bin/env python3
"""Makes the grid fixtures: two small data sets and svm-grid's rates on them.

Run from this folder with LIBSVM's tools installed (Debian: libsvm-tools):
    python3 make_fixture.py
Writes two_moons.libsvm and three_blobs.libsvm, and for each NAME.svm-grid.txt:
one line per cell, "log2c log2g RATE0 RATE1 ... RATE9", where RATE0 is svm-grid's
on the file as written and RATEk (k >= 1) on the file's lines in a shuffled
order (svm-train's folds are a fixed draw over the order of the lines, so each
order is another draw of the folds); its last line, "best C GAMMA RATE", is
svm-grid's answer on the file as written.
"""
import math
import os
import random
import subprocess
import tempfile

GRID = ["-log2c", "-5,15,4", "-log2g", "3,-15,-4"]
DRAWS = 10


def two_moons(rng, n=200):
    rows = []
    for i in range(n):
        t = math.pi * rng.random()
        if i % 2 == 0:
            x, y, label = math.cos(t), math.sin(t), 1
        else:
            x, y, label = 1 - math.cos(t), 0.5 - math.sin(t), -1
        rows.append((label, [x + rng.gauss(0, 0.25), y + rng.gauss(0, 0.25)]))
    return rows


def three_blobs(rng, n=150):
    centres = [(0, 0, 0), (1.5, 0.5, -0.5), (0.5, 1.5, 1.0)]
    rows = []
    for i in range(n):
        label = i % 3
        c = centres[label]
        rows.append((label + 1, [c[k] + rng.gauss(0, 0.7) for k in range(3)]))
    return rows


def write(path, rows):
    with open(path, "w") as f:
        for label, x in rows:
            items = " ".join("%d:%.6g" % (k + 1, v) for k, v in enumerate(x))
            f.write("%d %s\n" % (label, items))


def grid(path):
    out = tempfile.mktemp()
    text = subprocess.run(["svm-grid", "-svmtrain", "/usr/bin/svm-train", "-gnuplot", "null",
                           "-out", out] + GRID + [path],
                          check=True, capture_output=True, text=True).stdout
    rates = {}
    with open(out) as f:
        for line in f:
            fields = dict(w.split("=") for w in line.split())
            rates[(float(fields["log2c"]), float(fields["log2g"]))] = float(fields["rate"])
    os.remove(out)
    return rates, text.strip().splitlines()[-1]


def main():
    rng = random.Random(20270102)
    for name, rows in (("two_moons", two_moons(rng)), ("three_blobs", three_blobs(rng))):
        path = name + ".libsvm"
        write(path, rows)
        runs = []
        best = None
        for k in range(DRAWS):
            if k == 0:
                rates, best = grid(path)
            else:
                order = rows[:]
                random.Random(k).shuffle(order)
                shuffled = tempfile.mktemp(suffix=".libsvm")
                write(shuffled, order)
                rates, _ = grid(shuffled)
                os.remove(shuffled)
            runs.append(rates)
        with open(name + ".svm-grid.txt", "w") as f:
            for cell in sorted(runs[0]):
                f.write("%g %g %s\n" % (cell[0], cell[1], " ".join("%g" % r[cell] for r in runs)))
            f.write("best %s\n" % best)


if __name__ == "__main__":
    main()
