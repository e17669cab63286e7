#!/usr/bin/env python3
"""Generates the peer fixture of the classification and regression trainers.

Two small data sets are drawn with Python's own generator (fixed seed) and
handed to LIBSVM's svm-train / svm-predict (Debian libsvm-tools), without
scaling and with tolerance 0.001:

  svc   C-SVC (-s 0), radial kernel exp(-gamma |x - y|^2), same C and gamma
  svr   epsilon-SVR (-s 3), radial kernel, same C, gamma and epsilon (-p)

Both formulations are the same problems as ours with the same constants.
svm-predict writes labels only, so the decision values of the classifier
are computed here from LIBSVM's model file (sum of coef * K(sv, x) - rho),
turned so that a positive value means class +1 (LIBSVM orients its value
towards the first label it met).

Written next to this script (the tests need no LIBSVM):
  <name>_train.dat, <name>_test.dat   one example per line: y x1 .. xd
  svc_ref.txt    per test example: LIBSVM's predicted label and decision value
  svr_ref.txt    per test example: LIBSVM's prediction
  settings.txt   one "key value" per line: the settings and LIBSVM's figures

Run from anywhere: python3 make_fixture.py
"""
import math
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(4242)

DIM = 10
GAMMA_SVC, C_SVC = 0.05, 2.0
GAMMA_SVR, C_SVR, EPS_SVR = 0.2, 5.0, 0.1
TOL = 0.001


def svc_data(n):
    rows = []
    for _ in range(n):
        y = 1 if rng.random() < 0.55 else -1
        x = [rng.gauss(0.35 * y, 1.0) for _ in range(DIM)]
        rows.append((y, x))
    return rows


def svr_data(n):
    rows = []
    for _ in range(n):
        x = [rng.uniform(-1.0, 1.0) for _ in range(DIM)]
        y = math.sin(1.5 * x[0]) + 0.5 * x[1] * x[2] - 0.3 * x[3] + 0.1 * rng.gauss(0.0, 1.0)
        rows.append((y, x))
    return rows


def fmt(v):
    return "%.10g" % v


def write_plain(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(" ".join([fmt(y)] + [fmt(v) for v in x]) + "\n")


def read_plain(path):
    rows = []
    with open(path) as f:
        for line in f:
            v = [float(t) for t in line.split()]
            rows.append((v[0], v[1:]))
    return rows


def write_libsvm(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(fmt(y) + " " +
                    " ".join("%d:%s" % (k + 1, fmt(v)) for k, v in enumerate(x)) + "\n")


def read_model(path):
    header, svs = {}, []
    with open(path) as f:
        in_sv = False
        for line in f:
            parts = line.split()
            if in_sv:
                coef = float(parts[0])
                x = [0.0] * DIM
                for p in parts[1:]:
                    k, v = p.split(":")
                    x[int(k) - 1] = float(v)
                svs.append((coef, x))
            elif parts[0] == "SV":
                in_sv = True
            else:
                header[parts[0]] = parts[1:]
    return header, svs


def decision(header, svs, x, gamma):
    total = 0.0
    for coef, s in svs:
        total += coef * math.exp(-gamma * sum((a - b) ** 2 for a, b in zip(s, x)))
    return total - float(header["rho"][0])


def run(name, train_rows, test_rows, options, tmp):
    write_plain(os.path.join(HERE, name + "_train.dat"), train_rows)
    write_plain(os.path.join(HERE, name + "_test.dat"), test_rows)
    # Train and predict from what was written, so both sides read the same
    # rounded values.
    train = read_plain(os.path.join(HERE, name + "_train.dat"))
    test = read_plain(os.path.join(HERE, name + "_test.dat"))
    tr, te = os.path.join(tmp, name + ".train"), os.path.join(tmp, name + ".test")
    model, out = os.path.join(tmp, name + ".model"), os.path.join(tmp, name + ".out")
    write_libsvm(tr, train)
    write_libsvm(te, test)
    subprocess.run(["svm-train", "-q"] + options + [tr, model], check=True)
    res = subprocess.run(["svm-predict", te, model, out], check=True,
                         capture_output=True, text=True)
    with open(out) as f:
        predictions = [float(line) for line in f]
    return test, predictions, read_model(model), res.stdout.strip()


def main():
    settings = []
    with tempfile.TemporaryDirectory() as tmp:
        test, labels, (header, svs), msg = run(
            "svc", svc_data(300), svc_data(150),
            ["-s", "0", "-t", "2", "-g", repr(GAMMA_SVC), "-c", repr(C_SVC),
             "-e", repr(TOL), "-h", "1"], tmp)
        sign = 1.0 if float(header["label"][0]) > 0 else -1.0
        correct = 0
        with open(os.path.join(HERE, "svc_ref.txt"), "w") as f:
            for (y, x), label in zip(test, labels):
                d = sign * decision(header, svs, x, GAMMA_SVC)
                f.write("%s %.12g\n" % (fmt(label), d))
                correct += (label > 0) == (y > 0)
        settings += ["svc_gamma %r" % GAMMA_SVC, "svc_C %r" % C_SVC,
                     "svc_svs %d" % len(svs), "svc_correct %d" % correct,
                     "svc_test %d" % len(test)]
        print("svc:", msg, "SVs", len(svs))

        test, predictions, (header, svs), msg = run(
            "svr", svr_data(250), svr_data(100),
            ["-s", "3", "-t", "2", "-g", repr(GAMMA_SVR), "-c", repr(C_SVR),
             "-p", repr(EPS_SVR), "-e", repr(TOL), "-h", "1"], tmp)
        with open(os.path.join(HERE, "svr_ref.txt"), "w") as f:
            for p in predictions:
                f.write("%.12g\n" % p)
        settings += ["svr_gamma %r" % GAMMA_SVR, "svr_C %r" % C_SVR,
                     "svr_epsilon %r" % EPS_SVR, "svr_svs %d" % len(svs)]
        print("svr:", msg, "SVs", len(svs))
    settings.append("tolerance %r" % TOL)
    with open(os.path.join(HERE, "settings.txt"), "w") as f:
        f.write("\n".join(settings) + "\n")


if __name__ == "__main__":
    main()
