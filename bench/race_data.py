#!/usr/bin/env python3
"""Writes the data sets of the training race, from a fixed seed.

    race_data.py DIR

For every case it writes DIR/CASE.txt (a brindle input file: a parameter
section and the training set) and DIR/CASE.libsvm (the same examples in
LIBSVM's format). Cases:

  cls_N    two overlapping Gaussian classes, 20 attributes, N examples
  moons    two interleaved half circles with noise, 2 attributes, 2000
  reg_N    a smooth function of 10 attributes plus noise, N examples
  ten_20000  ten classes, 10 attributes, 20000
  sep_2000 two Gaussian classes further apart, 20 attributes, 2000
  pred_cls, pred_sep  100 000 examples to predict, like cls_N and sep_2000
  one_10000  the examples of cls_10000 for distribution estimation
"""
import math
import os
import random
import sys


def write(directory, name, rows, max_iterations, task=""):
    with open(os.path.join(directory, name + ".txt"), "w") as f:
        f.write("@parameters\n%sno_scale\nkernel_cache 100\nconvergence_epsilon 0.001\n" % task)
        f.write("verbosity 2\nmax_iterations %d\n@examples\n" % max_iterations)
        for y, x in rows:
            f.write("%.10g %s\n" % (y, " ".join("%.10g" % v for v in x)))
    with open(os.path.join(directory, name + ".libsvm"), "w") as f:
        for y, x in rows:
            f.write("%.10g %s\n" % (y, " ".join("%d:%.10g" % (k + 1, v) for k, v in enumerate(x))))


def classes(n, rng, shift=0.3):
    rows = []
    for _ in range(n):
        y = 1 if rng.random() < 0.5 else -1
        rows.append((y, [rng.gauss(0.0, 1.0) + shift * y for _ in range(20)]))
    return rows


def ten_classes(n, rng):
    # Ten overlapping Gaussian clouds in 10 attributes (as race_multiclass.sh).
    centres = [[rng.uniform(-2, 2) for _ in range(10)] for _ in range(10)]
    rows = []
    for _ in range(n):
        c = rng.randrange(10)
        rows.append((c + 1, [rng.gauss(m, 1.0) for m in centres[c]]))
    return rows


def moons(n, rng):
    rows = []
    for _ in range(n):
        t = rng.random() * math.pi
        if rng.random() < 0.5:
            x, y = math.cos(t), math.sin(t)
            label = 1
        else:
            x, y = 1 - math.cos(t), 0.5 - math.sin(t)
            label = -1
        rows.append((label, [x + rng.gauss(0, 0.3), y + rng.gauss(0, 0.3)]))
    return rows


def regression(n, rng):
    rows = []
    for _ in range(n):
        x = [rng.uniform(-1, 1) for _ in range(10)]
        t = math.sin(2 * x[0]) + x[1] * x[2] + 0.5 * x[3] ** 2 - 0.3 * x[4] + rng.gauss(0, 0.1)
        rows.append((t, x))
    return rows


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for n in (5000, 10000, 20000):
        write(directory, "cls_%d" % n, classes(n, random.Random(n)), 100000)
    write(directory, "moons", moons(2000, random.Random(7)), 3000000)
    for n in (3000, 10000):
        write(directory, "reg_%d" % n, regression(n, random.Random(n + 1)), 100000)
    # Two classes further apart (a model of few support vectors), and the
    # sets to predict: 100 000 examples like cls_N and like sep.
    write(directory, "sep_2000", classes(2000, random.Random(5), 0.7), 100000)
    write(directory, "pred_cls", classes(100000, random.Random(11)), 100000)
    write(directory, "pred_sep", classes(100000, random.Random(12), 0.7), 100000)
    write(directory, "ten_20000", ten_classes(20000, random.Random(10)), 100000)
    # One-class: the examples of cls_10000, the task in the parameters.
    write(directory, "one_10000", classes(10000, random.Random(10000)), 100000, "distribution\n")


main()
