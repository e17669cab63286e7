#!/usr/bin/env python3
"""The training race: brindle learn against LIBSVM's svm-train on the same
generated data (bench/race_data.py, fixed seeds), run in turns.

    race.py BRINDLE [--rounds N] [--cases NAME,...] [--dir DIR]

For each case it runs, N times in turn: brindle on all the machine's threads
(wall clock), brindle on one thread (BRINDLE_THREADS=1, CPU time) and
svm-train, and prints the medians: wall and CPU seconds, the ratios
brindle / LIBSVM, peak memory of both (MiB) and their ratio, and the
iterations and support vectors of both. Both use a 100 MB kernel cache,
tolerance 0.001, shrinking, no scaling.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name, data file, brindle options, svm-train options
CASES = [
    ("cls 5000 C1", "cls_5000", "--pattern -C 1 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 1 -g 0.05"),
    ("cls 5000 C10", "cls_5000", "--pattern -C 10 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 10 -g 0.05"),
    ("cls 10000 C1", "cls_10000", "--pattern -C 1 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 1 -g 0.05"),
    ("cls 10000 C10", "cls_10000", "--pattern -C 10 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 10 -g 0.05"),
    ("cls 20000 C1", "cls_20000", "--pattern -C 1 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 1 -g 0.05"),
    ("cls 20000 C10", "cls_20000", "--pattern -C 10 --kernel radial --gamma 0.05", "-s 0 -t 2 -c 10 -g 0.05"),
    ("moons C100", "moons", "--pattern -C 100 --kernel radial --gamma 0.5", "-s 0 -t 2 -c 100 -g 0.5"),
    ("moons C1000", "moons", "--pattern -C 1000 --kernel radial --gamma 0.5", "-s 0 -t 2 -c 1000 -g 0.5"),
    ("eps-reg 3000", "reg_3000", "--regression -C 1 --epsilon 0.1 --kernel radial --gamma 0.1",
     "-s 3 -t 2 -c 1 -p 0.1 -g 0.1"),
    ("eps-reg 10000", "reg_10000", "--regression -C 1 --epsilon 0.1 --kernel radial --gamma 0.1",
     "-s 3 -t 2 -c 1 -p 0.1 -g 0.1"),
    # Brindle bounds each alpha by C/n and asks sum |alpha| = nu C; LIBSVM
    # bounds by C and asks nu C n: the same problem with C = n for brindle.
    ("nu-reg 3000", "reg_3000", "--regression -C 3000 --nu 0.3 --kernel radial --gamma 0.1",
     "-s 4 -t 2 -c 1 -n 0.3 -g 0.1"),
    ("nu-reg 10000", "reg_10000", "--regression -C 10000 --nu 0.3 --kernel radial --gamma 0.1",
     "-s 4 -t 2 -c 1 -n 0.3 -g 0.1"),
    # nu-classification: bounds 1/n and sum |alpha| = nu against LIBSVM's
    # bounds 1 and sum nu n, the same problem scaled.
    ("nu-cls 5000", "cls_5000", "--pattern --nu 0.3 --kernel radial --gamma 0.05",
     "-s 1 -t 2 -n 0.3 -g 0.05"),
    ("nu-cls 10000", "cls_10000", "--pattern --nu 0.3 --kernel radial --gamma 0.05",
     "-s 1 -t 2 -n 0.3 -g 0.05"),
]


def run(cmd, cwd, env=None):
    """Runs cmd; returns (wall, cpu, peak MiB, stdout)."""
    import time
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("brindle")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", default="")
    parser.add_argument("--dir", default="")
    args = parser.parse_args()
    brindle = os.path.abspath(args.brindle)
    work = args.dir or tempfile.mkdtemp(prefix="race.")
    data = os.path.join(work, "data")
    if not os.path.exists(os.path.join(data, "moons.txt")):
        subprocess.check_call([sys.executable, os.path.join(HERE, "race_data.py"), data])
    chosen = [c for c in CASES if not args.cases or c[0] in args.cases.split(",")]
    one = dict(os.environ, BRINDLE_THREADS="1")
    header = ("case", "wall ours", "wall lib", "ratio", "cpu ours1", "cpu lib", "ratio",
              "MiB ours", "MiB lib", "ratio", "iter ours", "iter lib", "SVs ours", "SVs lib")
    print("%-14s %9s %9s %6s %9s %9s %6s %8s %8s %6s %9s %9s %8s %8s" % header)
    for name, stem, ours, lib in chosen:
        walls, cpus1, peaks, lwalls, lcpus, lpeaks = [], [], [], [], [], []
        our_cmd = [brindle, "learn", os.path.join(data, stem + ".txt"), "--seed", "1"] + ours.split()
        lib_cmd = (["svm-train"] + lib.split() + ["-e", "0.001", "-m", "100",
                   os.path.join(data, stem + ".libsvm"), os.path.join(work, "model")])
        for _ in range(args.rounds):
            w, _, p, _ = run(our_cmd, work)
            walls.append(w)
            peaks.append(p)
            _, c, _, _ = run(our_cmd, work, one)
            cpus1.append(c)
            w, c, p, out = run(lib_cmd, work)
            lwalls.append(w)
            lcpus.append(c)
            lpeaks.append(p)
        text = open(os.path.join(work, "output.txt")).read()
        it = re.search(r"Done training: (\d+) iterations", text)
        sv = re.search(r"Support Vectors : (\d+)", text)
        lit = re.search(r"#iter = (\d+)", out)
        lsv = re.search(r"nSV = (\d+)", out)
        m = statistics.median
        print("%-14s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f %8.1f %8.1f %6.2f %9s %9s %8s %8s" % (
            name, m(walls), m(lwalls), m(walls) / m(lwalls), m(cpus1), m(lcpus),
            m(cpus1) / m(lcpus), m(peaks), m(lpeaks), m(peaks) / m(lpeaks),
            it.group(1) if it else "?", lit.group(1) if lit else "?",
            sv.group(1) if sv else "?", lsv.group(1) if lsv else "?"))
        sys.stdout.flush()


main()
