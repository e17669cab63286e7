#!/usr/bin/env python3
"""How training scales with processors: brindle learn on two overlapping
Gaussian classes of 20 attributes (as bench/race_data.py's cls_N), radial
gamma 0.05, C 1, on 1, 2, 4 and 8 processors (taskset; brindle sizes its
pool by them), with a --base build beside it (given BRINDLE_THREADS, as it
does not see the processors it may use).

    race_threads.py BRINDLE [--base BRINDLE_BEFORE] [--sizes 50000,100000]
                    [--threads 1,2,4,8] [--dir DIR]

Prints per size and processor count the wall seconds, the speed-up over
one processor and what the last added processors brought each (the
speed-up gained divided by the processors added).
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time


def write_set(path, n):
    rng = random.Random(n)
    with open(path, "w") as f:
        f.write("@parameters\nno_scale\nkernel_cache 100\nconvergence_epsilon 0.001\nverbosity 2\n"
                "max_iterations 100000\n@examples\n")
        for _ in range(n):
            y = 1 if rng.random() < 0.5 else -1
            f.write("%d %s\n" % (y, " ".join("%.10g" % (rng.gauss(0.0, 1.0) + 0.3 * y) for _ in range(20))))


def wall(cmd, cwd, env):
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("brindle")
    parser.add_argument("--base", default="")
    parser.add_argument("--sizes", default="50000,100000")
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--dir", default="")
    args = parser.parse_args()
    cpus = sorted(os.sched_getaffinity(0))
    counts = [int(t) for t in args.threads.split(",")]
    if max(counts) > len(cpus):
        sys.exit("only %d processors to run on" % len(cpus))
    work = args.dir or tempfile.mkdtemp(prefix="threads.")
    plain = {k: v for k, v in os.environ.items() if k != "BRINDLE_THREADS"}
    print("%8s %7s %9s %8s %9s %9s %8s" % ("examples", "cores", "wall s", "speedup", "per core",
                                          "base s", "speedup"))
    for n in (int(s) for s in args.sizes.split(",")):
        data = os.path.join(work, "cls_%d.txt" % n)
        if not os.path.exists(data):
            write_set(data, n)
        learn = ["learn", data, "--seed", "1", "-q", "--pattern", "-C", "1", "--kernel", "radial",
                 "--gamma", "0.05"]
        first = first_base = None
        previous = (1, 1.0)
        for t in counts:
            pin = ["taskset", "-c", ",".join(str(c) for c in cpus[:t])]
            w = wall(pin + [os.path.abspath(args.brindle)] + learn, work, plain)
            first = first or w
            speedup = first / w
            per_core = (speedup - previous[1]) / (t - previous[0]) if t > previous[0] else float("nan")
            previous = (t, speedup)
            base_text = base_speedup = "-"
            if args.base:
                b = wall(pin + [os.path.abspath(args.base)] + learn, work, dict(plain, BRINDLE_THREADS=str(t)))
                first_base = first_base or b
                base_text, base_speedup = "%.2f" % b, "%.2f" % (first_base / b)
            print("%8d %7d %9.2f %8.2f %9s %9s %8s" % (n, t, w, speedup,
                                                       "-" if t == counts[0] else "%.2f" % per_core,
                                                       base_text, base_speedup))
            sys.stdout.flush()


main()
