#!/usr/bin/env python3
"""Generates the multi-class fixtures and LIBSVM's results on them.

Two sets of overlapping Gaussian clouds are drawn with Python's own
generator (fixed seed) and handed to LIBSVM's svm-train / svm-predict
(Debian libsvm-tools): C-SVC (-s 0), one-vs-one, radial kernel
exp(-gamma |x - y|^2), the same C and gamma as our side, tolerance 0.001,
no scaling on either side.

  three   3 classes labelled 0, 2 and 5 (not 1..k, so the mapping shows),
          4 attributes, 150 training and 90 test examples
  ten     10 classes labelled 1 to 10, 6 attributes, 400 training and
          200 test examples

LIBSVM orders the classes as it meets them and gives a tie of votes to the
first; the rows it trains on are sorted by label (it groups the classes
itself, so the solution is the same), so its order is ascending, as ours.

Cross-validation on the same folds: our cross-validation with cv_inorder
takes fold j as the examples floor(j n / f) .. floor((j + 1) n / f) - 1 of
the file; LIBSVM is trained here on the rest of each fold and predicts
the fold. svm-train -v draws its own (stratified, random) folds; its figure
is stored for reference only.

Written next to this script (the tests need no LIBSVM):
  <name>_train.txt, <name>_test.txt   LIBSVM lines: LABEL INDEX:VALUE ...
  <name>_ref.txt     LIBSVM's predicted label of every test example
  <name>_expected.txt   "key value ..." lines: classes, C, gamma, the test
                     accuracy and confusion table (rows: true class,
                     columns: predicted class), the folds and the
                     cross-validated accuracy (mean over the folds and all
                     folds together), svm-train -v's accuracy

Run from anywhere: python3 make_fixture.py
"""
import os
import random
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOL = 0.001
FOLDS = 5

SETS = [
    # name, labels, dimension, train, test, spread, C, gamma, seed
    ("three", [0, 2, 5], 4, 150, 90, 1.0, 1.0, 0.25, 311),
    ("ten", list(range(1, 11)), 6, 400, 200, 0.8, 4.0, 0.2, 1010),
]


def fmt(v):
    return "%.6g" % v


def draw(rng, centres, labels, n, spread):
    rows = []
    for _ in range(n):
        c = rng.randrange(len(labels))
        x = [rng.gauss(m, spread) for m in centres[c]]
        rows.append((labels[c], x))
    return rows


def write_libsvm(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(str(y) + " " +
                    " ".join("%d:%s" % (k + 1, fmt(v)) for k, v in enumerate(x)) + "\n")


def read_libsvm(path):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            x = {}
            for item in parts[1:]:
                k, v = item.split(":")
                x[int(k)] = float(v)
            rows.append((int(float(parts[0])), x))
    return rows


def write_rows(path, rows):
    with open(path, "w") as f:
        for y, x in rows:
            f.write(str(y) + " " + " ".join("%d:%r" % (k, v) for k, v in sorted(x.items())) + "\n")


def libsvm_predict(train_rows, test_rows, C, gamma, tmp):
    """LIBSVM's labels for test_rows after training on train_rows."""
    tr, te = os.path.join(tmp, "fold.train"), os.path.join(tmp, "fold.test")
    model, out = os.path.join(tmp, "fold.model"), os.path.join(tmp, "fold.out")
    write_rows(tr, sorted(train_rows, key=lambda r: r[0]))
    write_rows(te, test_rows)
    subprocess.run(["svm-train", "-q", "-s", "0", "-t", "2", "-c", repr(C), "-g", repr(gamma),
                    "-e", repr(TOL), "-h", "1", tr, model], check=True)
    subprocess.run(["svm-predict", te, model, out], check=True, capture_output=True)
    with open(out) as f:
        return [int(float(line)) for line in f]


def make(name, labels, dim, n_train, n_test, spread, C, gamma, seed, tmp):
    rng = random.Random(seed)
    centres = [[rng.uniform(-2.0, 2.0) for _ in range(dim)] for _ in labels]
    train_path = os.path.join(HERE, name + "_train.txt")
    test_path = os.path.join(HERE, name + "_test.txt")
    write_libsvm(train_path, draw(rng, centres, labels, n_train, spread))
    write_libsvm(test_path, draw(rng, centres, labels, n_test, spread))
    # Both sides read the same rounded values.
    train, test = read_libsvm(train_path), read_libsvm(test_path)

    predicted = libsvm_predict(train, test, C, gamma, tmp)
    with open(os.path.join(HERE, name + "_ref.txt"), "w") as f:
        f.write("".join("%d\n" % p for p in predicted))
    table = [[0] * len(labels) for _ in labels]
    for (y, _), p in zip(test, predicted):
        table[labels.index(y)][labels.index(p)] += 1
    correct = sum(table[i][i] for i in range(len(labels)))

    n = len(train)
    fold_accuracies, fold_correct = [], 0
    for j in range(FOLDS):
        lo, hi = j * n // FOLDS, (j + 1) * n // FOLDS
        held = train[lo:hi]
        p = libsvm_predict(train[:lo] + train[hi:], held, C, gamma, tmp)
        right = sum(1 for (y, _), q in zip(held, p) if y == q)
        fold_correct += right
        fold_accuracies.append(right / len(held))

    v = subprocess.run(["svm-train", "-q", "-v", str(FOLDS), "-s", "0", "-t", "2", "-c", repr(C),
                        "-g", repr(gamma), "-e", repr(TOL), "-h", "1", train_path],
                       check=True, capture_output=True, text=True).stdout
    v_accuracy = float(re.search(r"Accuracy = ([0-9.]+)%", v).group(1)) / 100

    lines = ["classes " + " ".join(str(l) for l in labels),
             "C %r" % C, "gamma %r" % gamma,
             "test_correct %d" % correct, "test_total %d" % len(test),
             "test_accuracy %r" % (correct / len(test))]
    lines += ["confusion " + " ".join(str(c) for c in row) for row in table]
    lines += ["cv_folds %d" % FOLDS,
              "cv_accuracy %r" % (sum(fold_accuracies) / FOLDS),
              "cv_total_accuracy %r" % (fold_correct / n),
              "libsvm_v_accuracy %r" % v_accuracy]
    with open(os.path.join(HERE, name + "_expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(name, "accuracy", correct, "/", len(test), "cv", sum(fold_accuracies) / FOLDS,
          "svm-train -v", v_accuracy)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for s in SETS:
            make(*s, tmp)


if __name__ == "__main__":
    main()
