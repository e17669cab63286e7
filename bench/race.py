#!/usr/bin/env python3
"""The race against LIBSVM: brindle against svm-train / svm-predict on the
same generated data (bench/race_data.py, fixed seeds), run in turns.

    race.py BRINDLE [--base BRINDLE_BEFORE] [--rounds N] [--cases NAME,...]
            [--cores LIST] [--core N] [--dir DIR] [--table]

Each round runs, one after the other, for every case: brindle on the two
processors of --cores (taskset, the thread count brindle chooses itself),
the --base build the same way when given, LIBSVM on the same processors,
brindle on the one processor --core with the thread count it chooses and
with BRINDLE_THREADS=1. It prints the medians over the rounds: the wall
seconds of each and the ratios (ours / LIBSVM, base / LIBSVM, one core:
default threads / one thread), the peak memory of ours and LIBSVM (MiB)
and the support vectors of both (training) or how many of LIBSVM's
predictions ours repeats (prediction). --table prints a Markdown table.

Training: both use a 100 MB kernel cache, tolerance 0.001, shrinking, no
scaling. Prediction: each tool's model of the case named (trained once,
before the rounds), applied to 100 000 examples.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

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
    # One-class: the task is in the file's parameters; bounds 1/n and sum
    # alpha = nu against LIBSVM's bounds 1 and sum nu n.
    ("one-class 10000", "one_10000", "--nu 0.1 --kernel radial --gamma 0.05",
     "-s 2 -t 2 -n 0.1 -g 0.05"),
    ("10 classes 20000", "ten_20000", "--pattern -C 4 --kernel radial --gamma 0.1",
     "-s 0 -t 2 -c 4 -g 0.1"),
]

# name, the training case whose models predict, the set to predict
PREDICTIONS = [
    ("predict 100000 (43 SVs)", ("sep 2000", "sep_2000", "--pattern -C 10 --kernel radial --gamma 0.01",
                                 "-s 0 -t 2 -c 10 -g 0.01"), "pred_sep"),
    ("predict 100000 (6094 SVs)", CASES[5], "pred_cls"),
]

# The cases the issue of the slow paths names, run when no --cases is given.
DEFAULT = ["cls 20000 C10", "moons C100", "moons C1000", "one-class 10000", "10 classes 20000",
           "predict 100000 (43 SVs)", "predict 100000 (6094 SVs)"]


def run(cmd, cwd, env=None):
    """Runs cmd; returns (wall, peak MiB, stdout)."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_maxrss / 1024.0, out


def pinned(cpus, cmd):
    return ["taskset", "-c", cpus] + cmd


def allowed_cpus():
    return sorted(os.sched_getaffinity(0))


def labels(path):
    with open(path) as f:
        return [line.split()[0] for line in f if line.strip() and not line.startswith("#")]


def agreement(ours, lib):
    a, b = labels(ours), labels(lib)
    if len(a) != len(b) or not a:
        return "?"
    same = sum(1 for x, y in zip(a, b) if float(x) == float(y))
    return "%d/%d" % (same, len(a))


def svs_of(out):
    m = re.search(r"(\d+) support vectors", out)
    return m.group(1) if m else "?"


def lib_svs_of(out):
    m = re.search(r"Total nSV = (\d+)", out) or re.search(r"nSV = (\d+)", out)
    return m.group(1) if m else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("brindle")
    parser.add_argument("--base", default="")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", default="")
    parser.add_argument("--cores", default="")
    parser.add_argument("--core", default="")
    parser.add_argument("--dir", default="")
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()
    brindle = os.path.abspath(args.brindle)
    base = os.path.abspath(args.base) if args.base else ""
    cpus = allowed_cpus()
    if len(cpus) < 3 and not (args.cores and args.core):
        sys.exit("needs three processors (two for --cores, one for --core), or both options")
    cores = args.cores or "%d,%d" % (cpus[0], cpus[1])
    core = args.core or str(cpus[-1])
    work = args.dir or tempfile.mkdtemp(prefix="race.")
    data = os.path.join(work, "data")
    if not os.path.exists(os.path.join(data, "pred_cls.libsvm")):
        subprocess.check_call([sys.executable, os.path.join(HERE, "race_data.py"), data])
    names = args.cases.split(",") if args.cases else DEFAULT
    one = dict(os.environ, BRINDLE_THREADS="1")
    default_env = {k: v for k, v in os.environ.items() if k != "BRINDLE_THREADS"}

    # Each case: a name and, per tool, the command to time and how to read
    # its result afterwards.
    jobs = []
    for name, stem, ours, lib in CASES:
        if name not in names:
            continue
        our = lambda b, stem=stem, ours=ours: [b, "learn", os.path.join(data, stem + ".txt"), "--seed", "1",
                                               "-q"] + ours.split()
        libc = (["svm-train"] + lib.split() + ["-e", "0.001", "-m", "100", os.path.join(data, stem + ".libsvm"),
                                              os.path.join(work, "model")])
        jobs.append((name, our, libc, None))
    for name, (_, stem, ours, lib), target in PREDICTIONS:
        if name not in names:
            continue
        # The models, once: ours (used by both builds) and LIBSVM's.
        model_ours = os.path.join(work, stem + "-model.txt")
        subprocess.check_call([brindle, "learn", os.path.join(data, stem + ".txt"), "--seed", "1", "-q"]
                              + ours.split(), cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(os.path.join(data, stem + "-svm.txt"), model_ours)
        model_lib = os.path.join(work, stem + ".model")
        subprocess.check_call(["svm-train", "-q"] + lib.split() + ["-e", "0.001", "-m", "100",
                              os.path.join(data, stem + ".libsvm"), model_lib])
        out_ours = os.path.join(work, target + ".ours")
        out_lib = os.path.join(work, target + ".lib")
        our = lambda b, m=model_ours, t=target, o=out_ours: [b, "predict", m, os.path.join(data, t + ".libsvm"),
                                                             o, "-q"]
        libc = ["svm-predict", os.path.join(data, target + ".libsvm"), model_lib, out_lib]
        jobs.append((name, our, libc, (out_ours, out_lib)))

    header = ("case", "base", "ours", "LIBSVM", "ours/lib", "base/lib", "1c dflt", "1c 1thr", "ratio",
              "MiB ours", "MiB lib", "SVs/agree")
    row_format = "%-26s %8s %8s %8s %8s %8s %8s %8s %6s %8s %8s %s"
    print("two cores: taskset -c %s; one core: taskset -c %s; %d rounds" % (cores, core, args.rounds))
    print(row_format % header)
    table = []
    for name, our, libc, predicted in jobs:
        t = {k: [] for k in ("ours", "base", "lib", "one", "one1")}
        peaks, lib_peaks = [], []
        our_out = lib_out = ""
        for _ in range(args.rounds):
            w, p, our_out = run(pinned(cores, our(brindle)), work, default_env)
            t["ours"].append(w)
            peaks.append(p)
            if base:
                w, _, _ = run(pinned(cores, our(base)), work, default_env)
                t["base"].append(w)
            w, p, lib_out = run(pinned(cores, libc), work)
            t["lib"].append(w)
            lib_peaks.append(p)
            w, _, _ = run(pinned(core, our(brindle)), work, default_env)
            t["one"].append(w)
            w, _, _ = run(pinned(core, our(brindle)), work, one)
            t["one1"].append(w)
        m = {k: statistics.median(v) for k, v in t.items() if v}
        if predicted:
            last = agreement(*predicted)
        else:
            last = "%s/%s" % (svs_of(our_out), lib_svs_of(lib_out))
        fields = (name, "%.3f" % m["base"] if base else "-", "%.3f" % m["ours"], "%.3f" % m["lib"],
                  "%.2f" % (m["ours"] / m["lib"]), "%.2f" % (m["base"] / m["lib"]) if base else "-",
                  "%.3f" % m["one"], "%.3f" % m["one1"], "%.2f" % (m["one"] / m["one1"]),
                  "%.1f" % statistics.median(peaks), "%.1f" % statistics.median(lib_peaks), last)
        print(row_format % fields)
        sys.stdout.flush()
        table.append(fields)
    if args.table:
        print()
        print("| case | before, wall s | wall s | LIBSVM wall s | ratio | before: ratio | one core, default"
              " threads | one core, 1 thread | ratio | peak MiB (LIBSVM) | SVs (LIBSVM) or predictions"
              " equal to LIBSVM's |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
        for f in table:
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s (%s) | %s |" % f)


main()
