#!/usr/bin/env python3
"""The precision of the coefficients against the distance of the series from
0: AR(1) series (phi 0.5 and others, innovations of spread 1) at offsets 0 to
10^7 and of 100 to 16,382 points, each written with 12 significant digits as
a user's file would hold it, run by `autocor --all -q`. The coefficients
written are compared with the same estimator computed in double (the man
page's formula, c[k] / c[0] with c[k] the sum of the n - k products over
n - k) on

- the same singles as the run stores (the run's own error: the mean's
  rounding and the sums'),
- the values of the texts themselves (the reading's rounding to singles
  too: what a double-precision tool computes from the file),

and beside them the program's estimate of each (bench/precision_estimate,
the run in memory and analysis/precision_estimate.h) and the warning the
program gave. Each error is the largest over the lags 1 up. Prints one row
per series, then per offset and length the largest of each, and the runs
whose warning the measured error does not bear out (or that lack one).

    precision_bench.py --program build-bench/autocor --estimate build-bench/bench/precision_estimate \\
                       [--seeds 3] [--jobs N] [--lengths 100 1000 ...] [--offsets 0 1e6 ...] [--phis 0.5 ...]
"""
import argparse
import concurrent.futures
import operator
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

TOLERABLE = 1e-3   # the error beyond which the program warns
WARNING = re.compile(rb"keep (no correct digit|about (\d+) correct digits?)|the coefficients mean nothing")


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def ar1(n, phi, offset, seed):
    """The texts of the series, 12 significant digits each."""
    r = random.Random(seed)
    y = 0.0
    for _ in range(200):
        y = phi * y + r.gauss(0, 1)
    texts = []
    for _ in range(n):
        y = phi * y + r.gauss(0, 1)
        texts.append("%.12g" % (offset + y))
    return texts


def coefficients(x):
    """The estimator in double: lags 0 to n // 4."""
    n = len(x)
    mean = sum(x) / n
    d = [v - mean for v in x]
    c0 = sum(map(operator.mul, d, d)) / n
    return [sum(map(operator.mul, d[k:], d[:n - k])) / (n - k) / c0 for k in range(n // 4 + 1)]


def digits_kept(error):
    """The correct decimal digits of a coefficient with this error."""
    digits = 0
    while digits < 17 and error * 10 ** (digits + 1) <= 1:
        digits += 1
    return digits


def largest_difference(a, b):
    return max(abs(p - q) for p, q in zip(a[1:], b[1:]))


def measure(case):
    program, estimate_tool, phi, offset, n, seed = case
    directory = tempfile.mkdtemp(prefix="autocor-precision-")
    try:
        texts = ar1(n, phi, offset, seed)
        name = os.path.join(directory, "series.txt")
        with open(name, "w") as f:
            f.write("\n".join(texts) + "\n")
        run = subprocess.run([program, "--all", "-q", "-i", name, "-o", "-"], capture_output=True, check=True)
        written = [float(line.split()[1]) for line in run.stdout.split(b"\r\n") if line.strip()]
        estimate = subprocess.run([estimate_tool, name], capture_output=True, check=True, text=True).stdout.split()
        fields = dict(zip(estimate[0::2], map(float, estimate[1::2])))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    values = [float(t) for t in texts]
    stored = [single(v) for v in values]
    of_stored, of_values = coefficients(stored), coefficients(values)
    found = WARNING.search(run.stderr)
    if found is None:
        warned = "-"
    else:
        warned = (found.group(2) or b"0").decode()
    return {
        "phi": phi, "offset": offset, "n": n, "seed": seed,
        "ratio": abs(fields["mean"]) / fields["spread"] if fields["spread"] else float("inf"),
        "run": largest_difference(written, of_stored), "run_estimate": fields["computation"],
        "reading": largest_difference(of_stored, of_values), "reading_estimate": fields["reading"],
        "total": largest_difference(written, of_values), "total_estimate": fields["expected"],
        "warned": warned,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--estimate", required=True)
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--phis", type=float, nargs="+", default=[0.5, 0.9, -0.5, 0.0])
    parser.add_argument("--offsets", type=float, nargs="+", default=[0, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7])
    parser.add_argument("--lengths", type=int, nargs="+", default=[100, 400, 1000, 4000, 16382])
    options = parser.parse_args()
    program, tool = os.path.abspath(options.program), os.path.abspath(options.estimate)
    cases = [(program, tool, phi, offset, n, seed) for offset in options.offsets for n in options.lengths
             for phi in options.phis for seed in range(1, options.seeds + 1)]
    # The longest first, so that the pool ends together.
    cases.sort(key=lambda c: -c[4])
    with concurrent.futures.ProcessPoolExecutor(options.jobs) as pool:
        rows = list(pool.map(measure, cases))
    rows.sort(key=lambda r: (r["offset"], r["n"], -r["phi"], r["seed"]))

    print("| phi | offset | points | mean / spread | run's error | estimate | reading's error | estimate "
          "| total error | estimate | digits kept | warning (digits) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %g | %g | %d | %.1e | %.1e | %.1e | %.1e | %.1e | %.1e | %.1e | %d | %s |" % (
            r["phi"], r["offset"], r["n"], r["ratio"], r["run"], r["run_estimate"], r["reading"],
            r["reading_estimate"], r["total"], r["total_estimate"], digits_kept(r["total"]), r["warned"]))

    print("\nThe largest over the phis and seeds:\n")
    print("| offset | points | run's error | estimate | reading's error | estimate | total error | estimate "
          "| warned |")
    print("|---|---|---|---|---|---|---|---|---|")
    groups = {}
    for r in rows:
        groups.setdefault((r["offset"], r["n"]), []).append(r)
    for (offset, n), group in groups.items():
        def most(key):
            return max(r[key] for r in group)
        print("| %g | %d | %.1e | %.1e | %.1e | %.1e | %.1e | %.1e | %d of %d |" % (
            offset, n, most("run"), most("run_estimate"), most("reading"), most("reading_estimate"),
            most("total"), most("total_estimate"), sum(r["warned"] != "-" for r in group), len(group)))

    # A warning the measured error does not bear out, or one missing; and
    # the digits it gives against those the measured error leaves.
    unfounded = [r for r in rows if r["warned"] != "-" and r["total"] <= TOLERABLE]
    missing = [r for r in rows if r["warned"] == "-" and r["total"] > TOLERABLE]
    print("\n%d runs; %d warned; %d warnings with a measured error up to %g; %d errors beyond it without one" % (
        len(rows), sum(r["warned"] != "-" for r in rows), len(unfounded), TOLERABLE, len(missing)))
    other_digits = [r for r in rows if r["warned"] != "-" and int(r["warned"]) != digits_kept(r["total"])]
    print("%d warnings whose digits are not those the measured error leaves" % len(other_digits))
    for r in unfounded + missing + [r for r in other_digits if r not in unfounded]:
        print("  phi %g offset %g points %d seed %d: measured %.2e, estimate %.2e, warning %s" % (
            r["phi"], r["offset"], r["n"], r["seed"], r["total"], r["total_estimate"], r["warned"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
