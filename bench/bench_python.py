#!/usr/bin/env python3
"""Fit and predict times of orvane.SVC against sklearn.svm.SVC, on two cores
and on all cores, at 5 000, 20 000 and 50 000 training examples.

    python3 bench/bench_python.py [--sizes 5000,20000,50000] [--repeats 3]

Run it with the Python that has orvane installed (scripts/test-python.sh
leaves one in build-python/venv). Each configuration runs in a child process
bound to its cores (as `taskset -c` binds it): two cores (the two that
were idle the longest over a second, or --cores), then all of them. Both estimators run one after the other,
in turns, on the same data: a make_classification problem of 20 features
(10 informative), standardised, two classes, the default rbf kernel with
gamma 'scale', C 1, tol 1e-3; predictions of 10 000 held-out examples.
orvane uses the engine's threads (n_jobs None: every core of the child),
scikit-learn's SVC one core (LIBSVM is not parallel). The medians of the
repeats are printed as a Markdown table, with the machine's load average,
since a shared machine makes every figure noisy.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def measure(size, repeats):
    import numpy as np
    import sklearn.svm
    from sklearn.datasets import make_classification
    from sklearn.preprocessing import StandardScaler

    import orvane

    X, y = make_classification(size + 10000, 20, n_informative=10, random_state=0)
    X = StandardScaler().fit_transform(X)
    train, test = slice(0, size), slice(size, None)
    times = {"orvane": {"fit": [], "predict": []}, "sklearn": {"fit": [], "predict": []}}
    agreement = None
    for _ in range(repeats):
        predicted = {}
        for name, make in (("orvane", orvane.SVC), ("sklearn", sklearn.svm.SVC)):
            estimator = make()
            start = time.perf_counter()
            estimator.fit(X[train], y[train])
            times[name]["fit"].append(time.perf_counter() - start)
            start = time.perf_counter()
            predicted[name] = estimator.predict(X[test])
            times[name]["predict"].append(time.perf_counter() - start)
        agreement = float(np.mean(predicted["orvane"] == predicted["sklearn"]))
    return {"times": {n: {k: statistics.median(v) for k, v in t.items()} for n, t in times.items()},
            "agreement": agreement, "load": os.getloadavg()[0]}


def idlest(cores, count):
    """The `count` cores of `cores` that were idle the longest over a second
    (/proc/stat): on a shared machine, the two that others use the least."""
    def idle_times():
        times = {}
        with open("/proc/stat") as stat:
            for line in stat:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    times[int(name[3:])] = int(fields[3]) + int(fields[4])
        return times
    before = idle_times()
    time.sleep(1)
    after = idle_times()
    return sorted(sorted(cores, key=lambda c: before.get(c, 0) - after.get(c, 0))[:count])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="5000,20000,50000")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cores", help="the two cores (default: the two idlest, e.g. 6,7)")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        size, cores = args.child.split(":")
        os.sched_setaffinity(0, {int(c) for c in cores.split(",")})
        print(json.dumps(measure(int(size), args.repeats)))
        return
    allowed = sorted(os.sched_getaffinity(0))
    two = [int(c) for c in args.cores.split(",")] if args.cores else idlest(allowed, 2)
    configurations = [("two cores (%s)" % ",".join(map(str, two)), two),
                      ("all %d cores" % len(allowed), allowed)]
    print("| examples | cores | orvane fit s | SVC fit s | fit ratio | orvane predict s | "
          "SVC predict s | predict ratio | same predictions | load |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size in (int(s) for s in args.sizes.split(",")):
        repeats = args.repeats if size <= 20000 else 1
        for label, cores in configurations:
            out = subprocess.run(
                [sys.executable, __file__, "--repeats", str(repeats),
                 "--child", "%d:%s" % (size, ",".join(map(str, cores)))],
                check=True, capture_output=True, text=True).stdout
            r = json.loads(out.strip().splitlines()[-1])
            o, s = r["times"]["orvane"], r["times"]["sklearn"]
            print("| %d | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f %% | %.1f |" % (
                size, label, o["fit"], s["fit"], o["fit"] / s["fit"], o["predict"], s["predict"],
                o["predict"] / s["predict"], 100 * r["agreement"], r["load"]), flush=True)


if __name__ == "__main__":
    main()
