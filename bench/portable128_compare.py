#!/usr/bin/env python3
"""The cost of the portable 128-bit integers: runs portable128_bench (the
compiler's unsigned __int128) and portable128_bench_portable (Portable128 in
its place) in turn, five rounds of each, and prints the ratio of the best
median time per operation (the least disturbed by other work on the
machine). Fails (status 1) when one is 2 times or more.

Usage: bench/portable128_compare.py BUILD-BENCH-DIR   (after cmake --build --preset bench)
"""
import json
import os
import subprocess
import sys

LIMIT = 2.0


ROUNDS = 5


def medians(program):
    done = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                           "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1"],
                          capture_output=True, text=True, check=True)
    return {b["run_name"]: b["real_time"] for b in json.loads(done.stdout)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def best(rounds):
    return {name: min(r[name] for r in rounds) for name in rounds[0]}


def main():
    folder = os.path.join(sys.argv[1] if len(sys.argv) > 1 else "build-bench", "bench")
    native_rounds, portable_rounds = [], []
    for _ in range(ROUNDS):
        native_rounds.append(medians(os.path.join(folder, "portable128_bench")))
        portable_rounds.append(medians(os.path.join(folder, "portable128_bench_portable")))
    native, portable = best(native_rounds), best(portable_rounds)
    worst = 0.0
    print(f"{'operation':<18} {'__int128 ns':>12} {'portable ns':>12} {'ratio':>6}")
    for name, time in native.items():
        ratio = portable[name] / time
        worst = max(worst, ratio)
        print(f"{name:<18} {time:12.2f} {portable[name]:12.2f} {ratio:6.2f}")
    print(f"largest ratio {worst:.2f} (limit {LIMIT})")
    return 0 if worst < LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
