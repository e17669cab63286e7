#!/usr/bin/env python3
"""Generates the fixture of regression predictions in label units.

A noisy wave y = 150 * sin(x1) + 30 * x2 + 3000 (+ noise) over two
attributes: labels far from 0 and with a spread far from 1, so that a
prediction turned back into label units twice (once by the trainer, once
more by the writer of the scaled set) lands far away (around 10^5 instead
of 3000) and a prediction never turned back lands near 0.

Written next to this script, drawn with Python's own generator (fixed seed):
  train.txt   40 labelled examples, one per line: y x1 x2
  test.txt    15 labelled examples, the same layout
  points.txt  the attributes of test.txt without labels: x1 x2

Run from anywhere: python3 make_fixture.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def example(rng):
    x1 = rng.uniform(0.0, 6.0)
    x2 = rng.uniform(-1.0, 1.0)
    y = 150.0 * math.sin(x1) + 30.0 * x2 + 3000.0 + rng.gauss(0.0, 5.0)
    return y, x1, x2


def write(name, rows, labelled):
    with open(os.path.join(HERE, name), "w") as out:
        for y, x1, x2 in rows:
            fields = ([f"{y:.3f}"] if labelled else []) + [f"{x1:.4f}", f"{x2:.4f}"]
            out.write(" ".join(fields) + "\n")


def main():
    rng = random.Random(20261215)
    train = [example(rng) for _ in range(40)]
    test = [example(rng) for _ in range(15)]
    write("train.txt", train, True)
    write("test.txt", test, True)
    write("points.txt", test, False)


if __name__ == "__main__":
    main()
