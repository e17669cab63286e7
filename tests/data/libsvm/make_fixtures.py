#!/usr/bin/env python3
"""Generates the fixtures of brindle's LIBSVM commands.

Small data sets are drawn with Python's own generator (fixed seed) and
handed to LIBSVM 3.24's programs (Debian's libsvm-tools): svm-train,
svm-predict and svm-scale. Their outputs are stored beside the data, so the
tests need no LIBSVM; the tests that run LIBSVM's svm-predict on brindle's
models skip when it is not installed.

Written next to this script:
  DATA.libsvm                      the data sets (see data_sets below)
  commands.txt                     the table of command lines the tests run
  NAME.model, NAME.train.out       svm-train's model, standard output and
  NAME.train.err                   standard error
  NAME.pred, NAME.pred.out         svm-predict's predictions and output
                                   (with -b 1 when the row asks for it)
  NAME.cv.out                      svm-train -v's output
  NAME.scaled, NAME.range          svm-scale's output and saved scaling
  NAME.err, NAME.status            standard error and exit status of a
                                   command that fails
  sigmoid_CASE.txt                 decision values and LIBSVM's probA and
                                   probB fitted on them (see sigmoid_cases)

Run from anywhere: python3 make_fixtures.py
"""
import math
import os
import random
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20260307)


def fmt(v):
    return "%.6g" % v


def write_rows(name, rows):
    with open(os.path.join(HERE, name), "w") as f:
        for y, x in rows:
            items = " ".join("%d:%s" % (k, fmt(v)) for k, v in sorted(x.items()))
            f.write(("%s %s" % (y, items)).rstrip() + "\n")


def dense(values):
    return {k + 1: v for k, v in enumerate(values)}


def two_classes(n):
    # Overlapping Gaussian classes in 5 dimensions; the first example is of
    # class -1, so LIBSVM's rule that puts +1 first is exercised.
    rows = []
    for i in range(n):
        y = -1 if i == 0 else (1 if rng.random() < 0.45 else -1)
        centre = 0.6 * y
        x = [rng.gauss(centre, 1.0), rng.gauss(-centre, 1.2), rng.gauss(0.3 * y, 0.8),
             rng.uniform(-1, 1), rng.gauss(0, 1)]
        rows.append(("+1" if y > 0 else "-1", dense(x)))
    return rows


def three_classes(n):
    centres = {"5": (0.0, 1.5, 0.5), "0": (1.2, -1.0, 0.0), "2": (-1.2, -0.8, -0.5)}
    rows = []
    for _ in range(n):
        label = rng.choice(["5", "0", "2"])
        c = centres[label]
        x = [rng.gauss(c[0], 1.0), rng.gauss(c[1], 1.0), rng.gauss(c[2], 1.0),
             rng.uniform(-2, 2)]
        rows.append((label, dense(x)))
    return rows


def regression(n):
    rows = []
    for _ in range(n):
        x = [rng.uniform(-2, 2) for _ in range(4)]
        y = math.sin(x[0]) + 0.5 * x[1] * x[2] - 0.3 * x[3] + 0.1 * rng.gauss(0, 1)
        rows.append((fmt(y), dense(x)))
    return rows


def sparse(n):
    # Attributes 1..8, each present with some chance; attribute 6 is always
    # 3 (no spread); attribute 8 is non-negative.
    rows = []
    for _ in range(n):
        x = {}
        for k in range(1, 9):
            if k == 6:
                x[k] = 3.0
            elif rng.random() < 0.5:
                x[k] = abs(rng.gauss(0, 2)) if k == 8 else rng.gauss(k - 4, 2)
        rows.append((str(rng.choice([1, 2, 3])), x))
    return rows


def precomputed(rows, basis, gamma):
    # The radial kernel's values against the examples of `basis`, each row
    # first naming its place.
    def k(a, b):
        keys = set(a) | set(b)
        return math.exp(-gamma * sum((a.get(i, 0) - b.get(i, 0)) ** 2 for i in keys))
    out = []
    for i, (y, x) in enumerate(rows):
        values = {0: i + 1}
        for j, (_, z) in enumerate(basis):
            values[j + 1] = k(x, z)
        out.append((y, values))
    return out


def read_rows(name):
    rows = []
    with open(os.path.join(HERE, name)) as f:
        for line in f:
            w = line.split()
            rows.append((w[0], {int(t.split(":")[0]): float(t.split(":")[1]) for t in w[1:]}))
    return rows


def data_sets():
    write_rows("two_train.libsvm", two_classes(300))
    write_rows("two_test.libsvm", two_classes(150))
    write_rows("three_train.libsvm", three_classes(450))
    write_rows("three_test.libsvm", three_classes(150))
    write_rows("reg_train.libsvm", regression(200))
    write_rows("reg_test.libsvm", regression(100))
    write_rows("sparse.libsvm", sparse(60))
    train = read_rows("two_train.libsvm")[:120]
    test = read_rows("two_test.libsvm")[:60]
    with open(os.path.join(HERE, "pre_train.libsvm"), "w") as f:
        for y, x in precomputed(train, train, 0.2):
            f.write(y + " " + " ".join("%d:%.10g" % (k, v) for k, v in sorted(x.items())) + "\n")
    with open(os.path.join(HERE, "pre_test.libsvm"), "w") as f:
        for y, x in precomputed(test, train, 0.2):
            f.write(y + " " + " ".join("%d:%.10g" % (k, v) for k, v in sorted(x.items())) + "\n")
    with open(os.path.join(HERE, "bad.libsvm"), "w") as f:
        f.write("+1 1:0.5 2:1\n-1 1:0.25\n+1 2:0.5 1:1\n")
    with open(os.path.join(HERE, "pre_bad.libsvm"), "w") as f:
        f.write("+1 1:1 2:0.5\n-1 0:2 1:0.5 2:1\n")


# The command table: KIND|NAME|OPTIONS|FILES. KIND is train (svm-train
# OPTIONS TRAIN, then svm-predict TEST with the model; FILES = TRAIN TEST;
# a -b 1 or -q in OPTIONS predicts with it too), cv (svm-train -v), scale
# (svm-scale OPTIONS DATA; "RANGE" in OPTIONS stands for the file NAME.range
# of the row named after it), fail (a command line that fails: FILES is the
# program and its arguments after OPTIONS).
COMMANDS = """
train|c_svc_default||two_train.libsvm two_test.libsvm
train|c_svc_weights|-c 4 -w-1 2 -w1 0.5 -h 0|two_train.libsvm two_test.libsvm
train|c_svc_linear|-t 0 -c 0.5 -e 0.0001|two_train.libsvm two_test.libsvm
train|c_svc_poly|-t 1 -d 2 -g 0.2 -r 1 -c 2|two_train.libsvm two_test.libsvm
train|c_svc_sigmoid|-t 3 -g 0.02 -r -0.2 -c 2|two_train.libsvm two_test.libsvm
train|c_svc_three|-c 2 -g 0.25 -m 10|three_train.libsvm three_test.libsvm
train|c_svc_three_weights|-w5 2 -w2 0.5 -w7 3|three_train.libsvm three_test.libsvm
train|nu_svc|-s 1 -n 0.4|two_train.libsvm two_test.libsvm
train|nu_svc_three|-s 1 -n 0.3 -g 0.5|three_train.libsvm three_test.libsvm
train|one_class|-s 2 -n 0.2 -g 0.5|two_train.libsvm two_test.libsvm
train|eps_svr|-s 3 -p 0.2 -c 4|reg_train.libsvm reg_test.libsvm
train|nu_svr|-s 4 -n 0.4 -c 2 -g 0.5|reg_train.libsvm reg_test.libsvm
train|precomputed|-t 4 -c 2|pre_train.libsvm pre_test.libsvm
train|prob_two|-b 1 -c 2|two_train.libsvm two_test.libsvm
train|prob_three|-b 1 -g 0.5|three_train.libsvm three_test.libsvm
train|prob_svr|-s 3 -b 1 -c 2|reg_train.libsvm reg_test.libsvm
train|quiet|-q -c 2|two_train.libsvm two_test.libsvm
cv|cv_two|-v 5 -c 2|two_train.libsvm
cv|cv_three|-v 5 -g 0.5|three_train.libsvm
cv|cv_nu_three|-s 1 -n 0.3 -v 5|three_train.libsvm
cv|cv_svr|-s 3 -v 5 -c 2|reg_train.libsvm
scale|scale_default|-s RANGE|sparse.libsvm
scale|scale_unit|-l 0 -u 1|sparse.libsvm
scale|scale_labels|-y 0 1 -l -2 -u 2 -s RANGE|reg_train.libsvm
scale|scale_restore|-r scale_labels.range|reg_test.libsvm
fail|fail_c|-c 0|svm-train two_train.libsvm
fail|fail_nu|-s 1 -n 0.99|svm-train three_train.libsvm
fail|fail_format||svm-train bad.libsvm
fail|fail_missing||svm-train no_such_file
fail|fail_folds|-v 1|svm-train two_train.libsvm
fail|fail_option|-x 1|svm-train two_train.libsvm
fail|fail_one_class_probability|-s 2 -b 1|svm-train two_train.libsvm
fail|fail_places|-t 4|svm-train pre_bad.libsvm
fail|fail_kernel|-t 7|svm-train two_train.libsvm
fail|fail_gamma|-g -1|svm-train two_train.libsvm
fail|fail_predict_probability|-b 1|svm-predict two_test.libsvm c_svc_default.model out
fail|fail_predict_model||svm-predict two_test.libsvm no_such_model out
fail|fail_predict_format||svm-predict bad.libsvm c_svc_default.model out
fail|fail_scale_limits|-l 1 -u 0|svm-scale sparse.libsvm
fail|fail_scale_both|-s a -r b|svm-scale sparse.libsvm
"""


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def store(name, text):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(text)


def commands():
    rows = [line.split("|") for line in COMMANDS.strip().split("\n")]
    store("commands.txt", "# KIND|NAME|OPTIONS|FILES, as make_fixtures.py explains\n" +
          COMMANDS.strip() + "\n")
    with tempfile.TemporaryDirectory() as tmp:
        for name in os.listdir(HERE):
            if name.endswith(".libsvm"):
                shutil.copy(os.path.join(HERE, name), tmp)
        for kind, name, options, files in rows:
            options = options.split()
            files = files.split()
            if kind == "train":
                r = run(["svm-train"] + options + [files[0], name + ".model"], tmp)
                assert r.returncode == 0, r.stderr
                shutil.copy(os.path.join(tmp, name + ".model"), HERE)
                store(name + ".train.out", r.stdout)
                store(name + ".train.err", r.stderr)
                predict = ["-b", "1"] if "-b" in options else []
                if "-q" in options:
                    predict.append("-q")
                r = run(["svm-predict"] + predict + [files[1], name + ".model", name + ".pred"], tmp)
                assert r.returncode == 0, r.stderr
                shutil.copy(os.path.join(tmp, name + ".pred"), HERE)
                store(name + ".pred.out", r.stdout)
            elif kind == "cv":
                r = run(["svm-train"] + options + [files[0]], tmp)
                assert r.returncode == 0, r.stderr
                store(name + ".cv.out", r.stdout)
            elif kind == "scale":
                options = [name + ".range" if o == "RANGE" else o for o in options]
                r = run(["svm-scale"] + options + [files[0]], tmp)
                assert r.returncode == 0, r.stderr
                store(name + ".scaled", r.stdout)
                if os.path.exists(os.path.join(tmp, name + ".range")):
                    shutil.copy(os.path.join(tmp, name + ".range"), HERE)
            else:
                r = run([files[0]] + options + files[1:], tmp)
                assert r.returncode != 0
                store(name + ".err", r.stderr)
                store(name + ".status", "%d\n" % r.returncode)


# Decision values whose held-out values LIBSVM's folds cannot change, so
# that LIBSVM's probA and probB are the fit of known values:
#   separable  one attribute, every value 8 times: every part keeps the two
#              examples of the margin, and every fold's hard-margin model is
#              f(x) = x
#   one_class  one positive example among 20 negatives at -1: the fold that
#              holds the positive trains on negatives alone, which gives
#              every held-out example -1; the other folds' model is -1 on
#              every negative
#   equal      no attributes, 20 positives and 6 negatives: every fold's
#              model is the constant +1
def sigmoid_cases():
    cases = {}
    rows = []
    for v in [1.0, 1.5, 2.0, 3.0]:
        rows += [(1, v)] * 8
    for v in [-1.0, -2.0, -2.5, -4.0]:
        rows += [(-1, v)] * 8
    rng.shuffle(rows)
    cases["separable"] = (["%d 1:%g" % r for r in rows], [(y, x) for y, x in rows],
                          ["-t", "0", "-c", "1000", "-e", "1e-12"])
    rows = [(1, 2.0)] + [(-1, -1.0)] * 20
    rng.shuffle(rows)
    cases["one_class"] = (["%d 1:%g" % r for r in rows], [(y, -1.0) for y, _ in rows],
                          ["-t", "0", "-c", "1000", "-e", "1e-12"])
    rows = [1] * 20 + [-1] * 6
    rng.shuffle(rows)
    cases["equal"] = (["%d" % y for y in rows], [(y, 1.0) for y in rows], ["-t", "0"])
    with tempfile.TemporaryDirectory() as tmp:
        for name, (lines, values, options) in cases.items():
            data = os.path.join(tmp, name)
            with open(data, "w") as f:
                f.write("\n".join(lines) + "\n")
            model = data + ".model"
            subprocess.run(["svm-train", "-q", "-b", "1"] + options + [data, model], check=True)
            prob = {}
            with open(model) as f:
                for line in f:
                    w = line.split()
                    if w and w[0] in ("probA", "probB"):
                        prob[w[0]] = w[1]
                    if w and w[0] == "label":
                        assert w[1:] == ["1", "-1"]
            with open(os.path.join(HERE, "sigmoid_%s.txt" % name), "w") as f:
                f.write("# svm-train -b 1 %s on the data below; held-out decision values as "
                        "make_fixtures.py explains\n" % " ".join(options))
                f.write("probA %s\nprobB %s\n" % (prob["probA"], prob["probB"]))
                for line, (y, v) in zip(lines, values):
                    f.write("%d %r   # %s\n" % (y, v, line))


def main():
    data_sets()
    commands()
    sigmoid_cases()


if __name__ == "__main__":
    main()
