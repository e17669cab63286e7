#!/usr/bin/env python3
"""Generates the peer fixture of the nu and distribution trainers.

Three small data sets are drawn with Python's own generator (fixed seed)
and handed to LIBSVM's svm-train / svm-predict (Debian libsvm-tools):

  nu_svr   nu-SVR (-s 4), radial kernel, LIBSVM C = our C / n, same nu
  nu_svc   nu-SVC (-s 1), radial kernel, nu as given below
  one_cls  one-class SVM (-s 2), radial kernel, LIBSVM nu = our nu / n

LIBSVM's nu-SVR bounds every multiplier by its C and fixes their absolute
sum at C*nu*n; ours bounds them by C/n and fixes the sum at C*nu, so our C
corresponds to LIBSVM's C times n (the same problem, the same decision
function). nu-SVC is compared by sign only, as LIBSVM rescales it.

The one-class problem of LIBSVM bounds every multiplier by 1 and asks for
a multiplier sum of nu*n; ours bounds them by 1 as well and asks for a sum
of nu, so our nu corresponds to LIBSVM's nu/n.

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
rng = random.Random(20261215)

GAMMA_SVR, C_SVR, NU_SVR = 0.5, 1200.0, 0.5  # our C; LIBSVM gets C/n
GAMMA_SVC, NU_SVC = 0.1, 0.4
GAMMA_ONE, NU_ONE = 0.5, 0.8
TOL = 0.001


def svr_data(n):
    rows = []
    for _ in range(n):
        x = [rng.uniform(-1.0, 1.0) for _ in range(4)]
        y = math.sin(2.0 * x[0]) + x[1] * x[2] + 0.1 * rng.gauss(0.0, 1.0)
        rows.append((y, x))
    return rows


def svc_data(n):
    rows = []
    for _ in range(n):
        y = 1 if rng.random() < 0.4 else -1
        x = [rng.gauss(0.4 * y, 1.0) for _ in range(10)]
        rows.append((y, x))
    return rows


def one_class_data(n, spread):
    rows = []
    for _ in range(n):
        if spread:
            x = [rng.uniform(-4.0, 4.0), rng.uniform(-4.0, 4.0)]
        else:
            x = [rng.gauss(0.0, 1.0), rng.gauss(0.0, 0.7)]
        rows.append((1, x))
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
    rows = []
    with open(path) as f:
        for line in f:
            v = [float(t) for t in line.split()]
            rows.append((v[0], v[1:]))
    return rows


def model_figures(model_path):
    """Number of support vectors and sum |coef| of a LIBSVM model."""
    n_sv, coef_abs, coef_max = 0, 0.0, 0.0
    with open(model_path) as f:
        in_sv = False
        for line in f:
            if in_sv:
                c = abs(float(line.split()[0]))
                coef_abs += c
                coef_max = max(coef_max, c)
                n_sv += 1
            elif line.strip() == "SV":
                in_sv = True
    return n_sv, coef_abs, coef_max


def run(name, train_rows, test_rows, options):
    write_plain(os.path.join(HERE, name + "_train.dat"), train_rows)
    write_plain(os.path.join(HERE, name + "_test.dat"), test_rows)
    with tempfile.TemporaryDirectory() as tmp:
        tr = os.path.join(tmp, "train")
        te = os.path.join(tmp, "test")
        model = os.path.join(tmp, "model")
        out = os.path.join(tmp, "out")
        # Train and predict from what was written, so both sides read the
        # same rounded values.
        write_libsvm(tr, read_plain(os.path.join(HERE, name + "_train.dat")))
        write_libsvm(te, read_plain(os.path.join(HERE, name + "_test.dat")))
        subprocess.run(["svm-train", "-q"] + options + [tr, model], check=True)
        res = subprocess.run(["svm-predict", te, model, out], check=True,
                             capture_output=True, text=True)
        with open(out) as f:
            ref = f.read()
        with open(os.path.join(HERE, name + "_ref.txt"), "w") as f:
            f.write(ref)
        return model_figures(model), res.stdout.strip()


def main():
    lines = []
    svr_train, svr_test = svr_data(120), svr_data(60)
    fig, msg = run("nu_svr", svr_train, svr_test,
                   ["-s", "4", "-t", "2", "-g", repr(GAMMA_SVR), "-c", repr(C_SVR / len(svr_train)),
                    "-n", repr(NU_SVR), "-e", repr(TOL)])
    lines.append("nu_svr gamma %r C %r (libsvm C %r) nu %r tolerance %r"
                 % (GAMMA_SVR, C_SVR, C_SVR / len(svr_train), NU_SVR, TOL))
    lines.append("nu_svr libsvm: %d SVs, sum|coef| %.6f, max|coef| %.6f; %s" % (fig + (msg,)))

    svc_train, svc_test = svc_data(200), svc_data(100)
    fig, msg = run("nu_svc", svc_train, svc_test,
                   ["-s", "1", "-t", "2", "-g", repr(GAMMA_SVC), "-n", repr(NU_SVC),
                    "-e", repr(TOL)])
    lines.append("nu_svc gamma %r nu %r tolerance %r" % (GAMMA_SVC, NU_SVC, TOL))
    lines.append("nu_svc libsvm: %d SVs; %s" % (fig[0], msg))

    one_train, one_test = one_class_data(150, False), one_class_data(200, True)
    libsvm_nu = NU_ONE / len(one_train)
    fig, msg = run("one_cls", one_train, one_test,
                   ["-s", "2", "-t", "2", "-g", repr(GAMMA_ONE), "-n", repr(libsvm_nu),
                    "-e", repr(TOL)])
    lines.append("one_cls gamma %r nu %r (libsvm nu %r) tolerance %r"
                 % (GAMMA_ONE, NU_ONE, libsvm_nu, TOL))
    lines.append("one_cls libsvm: %d SVs, sum|coef| %.6f, max|coef| %.6f; %s" % (fig + (msg,)))
    with open(os.path.join(HERE, "settings.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
