#!/usr/bin/env python3
"""The whole program in a tmux terminal with the largest series (16,382
points), from the Enter that ends the typed count to the exit, next to a
plain C program that prints the same lines and computes the same lags in
double; and the peak resident memory of each.

    program_bench.py --program build-bench/autocor --reference build-bench/bench/plain_reference \
                     --peak-rss build-bench/bench/peak_rss [--runs 5]
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tmux_harness import PaneRun  # noqa: E402

POINTS = 16382
def one_run(peak_rss, program, directory):
    peak = os.path.join(directory, "peak")
    with PaneRun([peak_rss, peak, program], cwd=directory, timeout=120) as run:
        run.wait_for_cursor(2, 1)
        run.send_literal(str(POINTS))
        run.wait_for_text("? %d" % POINTS)
        start = time.monotonic()
        run.send_keys("Enter")
        status = run.wait_exit()
        elapsed = time.monotonic() - start
    if status.number != 0:
        raise SystemExit("%s ended with %s" % (program, status))
    with open(peak) as f:
        return elapsed, int(f.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--peak-rss", required=True, help="the bench/peak_rss.c wrapper")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="autocor-bench-")
    try:
        rng = random.Random(2026)
        with open(os.path.join(directory, "autocor.dat"), "w") as f:
            for i in range(POINTS):
                f.write("%.4f%s" % (rng.uniform(-1000, 1000), "\r\n" if i % 8 == 7 else ","))
        results = {}
        for name, program in (("autocor", args.program), ("plain C", args.reference)):
            times, peaks = [], []
            for _ in range(args.runs):
                elapsed, peak = one_run(os.path.abspath(args.peak_rss), os.path.abspath(program), directory)
                times.append(elapsed)
                peaks.append(peak)
            results[name] = (statistics.median(times), max(peaks))
            print("%-8s median %.3f s over %d runs, peak resident %.1f MB"
                  % (name, results[name][0], args.runs, results[name][1] / 1024))
        ratio = results["autocor"][0] / results["plain C"][0]
        print("cores %d: autocor / plain C = %.2f" % (os.cpu_count(), ratio))
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
