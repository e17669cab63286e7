#!/usr/bin/env python3
"""Generates the fixture that checks the nu and distribution trainers at
their default convergence_epsilon (0.001) against LIBSVM's converged
solutions (Debian libsvm-tools, svm-train / svm-predict, -e 0.001).

Cases (our settings -> LIBSVM's):

  nu_svc     nu-classification, radial gamma 0.1, nu 0.2
             -> -s 1 -n 0.2. Our multipliers are LIBSVM's times 1/n.
  one_cls    distribution estimation on two moons, radial gamma 0.5,
             nu 0.1 with L- 1 set (never reached) -> -s 2 -n 0.1/n: both bound
             every multiplier by 1 and sum them to 0.1.
  one_bnd    distribution estimation with bounded multipliers, radial
             gamma 0.5, nu 0.5, L- = 0.5/(0.3 n) set -> -s 2 -n 0.3: ours are
             LIBSVM's times L-.
  one_nu     distribution estimation at its own bounds (no L+ or L-), radial
             gamma 0.5, nu 0.1 -> -s 2 -n 0.1: both bound the multipliers
             (ours by 1/n, LIBSVM's by 1) and ours are LIBSVM's times 1/n.
  nu_svr     nu-regression whose tube collapses (an easy fit with a large
             nu*C), radial gamma 1, nu 0.2, C = 10 n -> -s 4 -n 0.2 -c 10.
             LIBSVM's two multipliers per example can both be non-zero, so
             its sum (alpha + alpha*) = C nu n does not force the tube
             width; ours is one signed multiplier per example.

Written next to this script (the tests need no LIBSVM):
  <name>_train.dat, <name>_test.dat   one example per line: y x1 .. xd
  <name>_ref.txt                      LIBSVM's output per test example
  settings.txt                        the settings and LIBSVM's figures

Run from anywhere: python3 make_fixture.py
"""
import math
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261216)


def two_classes(n, d=10):
    rows = []
    for _ in range(n):
        y = 1 if rng.random() < 0.5 else -1
        rows.append((y, [rng.gauss(0.3 * y, 1.0) for _ in range(d)]))
    return rows


def moons(n):
    rows = []
    for _ in range(n):
        t = rng.uniform(0.0, math.pi)
        if rng.random() < 0.5:
            x, y = [math.cos(t), math.sin(t)], 1
        else:
            x, y = [1.0 - math.cos(t), 0.5 - math.sin(t)], -1
        rows.append((y, [v + rng.gauss(0.0, 0.1) for v in x]))
    return rows


def smooth(n):
    rows = []
    for _ in range(n):
        x = [rng.uniform(-1.0, 1.0) for _ in range(10)]
        rows.append((math.sin(2.0 * x[0]) + x[1] * x[2] + 0.5 * x[3] ** 2, x))
    return rows


def fmt(v):
    return "%.10g" % v


def write_plain(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(" ".join([fmt(y)] + [fmt(v) for v in x]) + "\n")


def write_libsvm(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(fmt(y) + " " +
                    " ".join("%d:%s" % (k + 1, fmt(v)) for k, v in enumerate(x)) + "\n")


def read_plain(path):
    with open(path) as f:
        return [(float(t[0]), [float(v) for v in t[1:]])
                for t in (line.split() for line in f)]


def n_sv(model_path):
    with open(model_path) as f:
        for line in f:
            if line.startswith("total_sv"):
                return int(line.split()[1])
    return 0


def run(name, train_rows, test_rows, options):
    write_plain(os.path.join(HERE, name + "_train.dat"), train_rows)
    write_plain(os.path.join(HERE, name + "_test.dat"), test_rows)
    with tempfile.TemporaryDirectory() as tmp:
        tr, te = os.path.join(tmp, "train"), os.path.join(tmp, "test")
        model, out = os.path.join(tmp, "model"), os.path.join(tmp, "out")
        # Both sides read the same rounded values.
        write_libsvm(tr, read_plain(os.path.join(HERE, name + "_train.dat")))
        write_libsvm(te, read_plain(os.path.join(HERE, name + "_test.dat")))
        subprocess.run(["svm-train", "-q", "-e", "0.001"] + options + [tr, model], check=True)
        res = subprocess.run(["svm-predict", te, model, out], check=True,
                             capture_output=True, text=True)
        with open(out) as f, open(os.path.join(HERE, name + "_ref.txt"), "w") as g:
            g.write(f.read())
        return "%s %s: %d SVs; %s" % (name, " ".join(options), n_sv(model), res.stdout.strip())


def main():
    lines = []
    lines.append(run("nu_svc", two_classes(400), two_classes(200),
                     ["-s", "1", "-t", "2", "-g", "0.1", "-n", "0.2"]))
    train = moons(400)
    lines.append(run("one_cls", train, moons(200),
                     ["-s", "2", "-t", "2", "-g", "0.5", "-n", repr(0.1 / len(train))]))
    lines.append(run("one_bnd", train, moons(200),
                     ["-s", "2", "-t", "2", "-g", "0.5", "-n", "0.3"]))
    train = smooth(300)
    lines.append(run("nu_svr", train, smooth(100),
                     ["-s", "4", "-t", "2", "-g", "1", "-n", "0.2", "-c", "10"]))
    train = moons(400)
    lines.append(run("one_nu", train, moons(200),
                     ["-s", "2", "-t", "2", "-g", "0.5", "-n", "0.1"]))
    with open(os.path.join(HERE, "settings.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
