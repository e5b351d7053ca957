#!/usr/bin/env python3
"""The whole program with the largest series (16,382 points) next to a plain
C program that prints the same lines and computes the same lags in double,
with the peak resident memory of each, measured in one run:

- in a tmux terminal, from the Enter that ends the typed count to the exit;
- on a slow terminal, a pseudo-terminal whose reader takes 2,000 bytes every
  10 ms (200 KB/s, a remote session on a thin line), Enter to exit;
- the bytes each sends to the terminal over the whole run (a pseudo-terminal
  read as fast as it can be);
- as a batch run, `autocor --count 16382` with standard output into a file,
  from the start of the process to its exit, against the plain program with
  the count on its standard input and its output into a file; then the same
  pinned to one processor, to two and to all this process may use;
- beside them, in the same turns, the floor of a batch run (bench/floor_program.cpp):
  the series read and parsed, its sums written in one write and the lines of
  the lags one write each, nothing computed;
- the machine's limit (bench/machine_limit.cpp): one read of the series, the
  lag engine on all cores and one write of the result, with nothing else of
  a run;
- with --step-times, the program built with its steps timed
  (program/step_times.h), the medians of each step of its batch run on all
  the processors.

The programs take turns, run by run, so that all see the same load; the
load average is printed before and after.

    program_bench.py --program build-bench/autocor --reference build-bench/bench/plain_reference \
                     --floor build-bench/bench/floor_program --peak-rss build-bench/bench/peak_rss \
                     --limit build-bench/bench/machine_limit \
                     [--step-times build-bench/bench/autocor_step_times] [--runs 9]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import tmux_harness  # noqa: E402
from slow_terminal import SlowTerminal  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

# The end of a run is seen by polling for its status: every millisecond
# here, so that the poll adds at most that to a run of tens of them.
tmux_harness.POLL_INTERVAL = 0.001

POINTS = 16382
SLOW_BYTES_PER_TICK, SLOW_TICK = 2000, 0.01   # 200 KB/s
# What each program shows when it waits for the typed count: this program
# shows the terminal's cursor, the plain one has written its "? ".
PROMPT_SHOWN = {"autocor": b"\x1b[?25h", "plain C": b"? "}


def pty_run(name, program, directory, bytes_per_tick, tick):
    """Enter to exit on a pty read at the given pace, and every byte sent."""
    with SlowTerminal([program], cwd=directory, bytes_per_tick=1 << 20, tick=0.001) as terminal:
        terminal.wait_for(PROMPT_SHOWN[name])
        terminal.bytes_per_tick, terminal.tick = bytes_per_tick, tick
        start = time.monotonic()
        terminal.type(b"%d\r" % POINTS)
        status = terminal.wait_exit()
        elapsed = terminal.exited_at - start
        terminal.bytes_per_tick, terminal.tick = 1 << 20, 0.001
        transcript = terminal.drain()
    if status.number != 0:
        raise SystemExit("%s ended with %s" % (program, status))
    return elapsed, len(transcript)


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
        return elapsed, int(f.read().split()[0])


def one_batch_run(peak_rss, command, directory, stdin=None, cpus=None):
    """One run of `command` with its output into a file, on the processors
    `cpus` (all when None); (seconds, peak KiB)."""
    peak = os.path.join(directory, "peak")
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    with open(os.path.join(directory, "output"), "wb") as out, \
            open(stdin or os.devnull, "rb") as source:
        status = subprocess.run([peak_rss, peak] + command, cwd=directory, stdin=source, stdout=out,
                                stderr=subprocess.PIPE, start_new_session=True, preexec_fn=pin).returncode
    if status != 0:
        raise SystemExit("%s ended with status %d" % (command[0], status))
    # The time as the wrapper took it, from its fork to the end: none of
    # Python's own time to start a process is in it.
    with open(peak) as f:
        kib, elapsed = f.read().split()
        return float(elapsed), int(kib)


def summary(name, runs):
    times = [elapsed for elapsed, _ in runs]
    result = (statistics.median(times), min(times), max(peak for _, peak in runs))
    print("%-24s median %.4f s (best %.4f) over %d runs, peak resident %.1f MB"
          % (name, result[0], result[1], len(runs), result[2] / 1024))
    return result


def measure_turns(names, what, runs, ones):
    """The runs in turn, `runs` times each; their summaries by name."""
    results = {name: [] for name in names}
    for _ in range(runs):
        for name, one in zip(names, ones):
            results[name].append(one())
    return {name: summary("%s, %s" % (name, what), results[name]) for name in names}


def machine_limit(limit, directory, runs):
    """The limit's median in seconds, as machine_limit prints it."""
    out = subprocess.run([limit, str(runs)], cwd=directory, capture_output=True, text=True, check=True).stdout
    median = float(out.split()[2]) / 1000
    print("%-24s %s" % ("machine limit", out.strip()))
    return median


def step_times(peak_rss, timed, directory, runs):
    """The timed build's steps on all processors: the median of each step
    over `runs` batch runs into a file, and what the wrapper saw around them."""
    peak = os.path.join(directory, "peak")
    steps, threads, totals = {}, {}, []
    for _ in range(runs):
        with open(os.path.join(directory, "output"), "wb") as out:
            done = subprocess.run([peak_rss, peak, timed, "--count", str(POINTS)], cwd=directory,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, text=True,
                                  start_new_session=True, check=True)
        for line in done.stderr.splitlines():
            if line.startswith("step "):
                name, wall, _, thread, _ = line[5:].rsplit(None, 4)
                steps.setdefault(name.strip(), []).append(float(wall))
                threads.setdefault(name.strip(), []).append(float(thread))
        with open(peak) as f:
            totals.append(float(f.read().split()[1]) * 1000)
    print("steps of the timed build, medians of %d batch runs on all processors (ms of wall time, "
          "of the calling thread's processor time):" % runs)
    for name, times in steps.items():
        print("  %-40s %7.3f %7.3f" % (name, statistics.median(times), statistics.median(threads[name])))
    print("  %-40s %7.3f" % ("the whole run, fork to end", statistics.median(totals)))


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--floor", required=True, help="the bench/floor_program.cpp program")
    parser.add_argument("--peak-rss", required=True, help="the bench/peak_rss.c wrapper")
    parser.add_argument("--limit", required=True, help="the bench/machine_limit.cpp program")
    parser.add_argument("--step-times", help="the program built with its steps timed (autocor_step_times)")
    parser.add_argument("--batch-only", action="store_true", help="the batch runs alone, no terminal")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="autocor-bench-")
    try:
        rng = random.Random(2026)
        with open(os.path.join(directory, "autocor.dat"), "w") as f:
            for i in range(POINTS):
                f.write("%.4f%s" % (rng.uniform(-1000, 1000), "\r\n" if i % 8 == 7 else ","))
        peak_rss = os.path.abspath(args.peak_rss)
        program = os.path.abspath(args.program)
        reference = os.path.abspath(args.reference)
        floor = os.path.abspath(args.floor)
        print("cores %d, load average before: %s" % (os.cpu_count(), load()))
        names = ("autocor", "plain C")
        if not args.batch_only:
            terminal = measure_turns(names, "terminal", args.runs,
                                     [lambda p=p: one_run(peak_rss, p, directory) for p in (program, reference)])
            slow, sent = {}, {}
            for name, p in zip(names, (program, reference)):
                times = [pty_run(name, p, directory, SLOW_BYTES_PER_TICK, SLOW_TICK)[0] for _ in range(args.runs)]
                slow[name] = statistics.median(times)
                sent[name] = pty_run(name, p, directory, 1 << 20, 0.001)[1]
                print("%-24s median %.4f s (best %.4f) over %d runs on a pty read at 200 KB/s; %d bytes sent"
                      % (name + ", slow terminal", slow[name], min(times), args.runs, sent[name]))
        count = os.path.join(directory, "count")
        with open(count, "w") as f:
            f.write("%d\n" % POINTS)
        batch_names = names + ("floor",)
        allowed = sorted(os.sched_getaffinity(0))
        pinned = {}
        # One processor, two, and all of them (fewer sets on a smaller machine).
        for cpus in {len(c): c for c in (allowed[:1], allowed[:2], allowed)}.values():
            what = "batch, %d core%s" % (len(cpus), "" if len(cpus) == 1 else "s")
            turns = measure_turns(batch_names, what, args.runs, [
                lambda c=cpus: one_batch_run(peak_rss, [program, "--count", str(POINTS)], directory, cpus=c),
                lambda c=cpus: one_batch_run(peak_rss, [reference], directory, stdin=count, cpus=c),
                lambda c=cpus: one_batch_run(peak_rss, [floor, str(POINTS)], directory, cpus=c)])
            pinned[len(cpus)] = {name: turns[name][0] for name in batch_names}
        limit = machine_limit(os.path.abspath(args.limit), directory, args.runs)
        if args.step_times:
            step_times(peak_rss, os.path.abspath(args.step_times), directory, args.runs)
        print("load average after: %s" % load())
        everything = pinned[len(allowed)]
        if not args.batch_only:
            print("autocor / plain C = %.3f of the bytes to the terminal; Enter to exit %.2f in tmux, "
                  "%.3f on the slow terminal" % (sent["autocor"] / sent["plain C"],
                                                terminal["autocor"][0] / terminal["plain C"][0],
                                                slow["autocor"] / slow["plain C"]))
        print("the machine's limit / plain C as a batch run into a file: %.2f" % (limit / everything["plain C"]))
        for cores, times in sorted(pinned.items()):
            print("batch run into a file on %d core%s: autocor / plain C %.2f, autocor / floor %.2f, "
                  "floor / plain C %.2f" % (cores, "" if cores == 1 else "s", times["autocor"] / times["plain C"],
                                            times["autocor"] / times["floor"], times["floor"] / times["plain C"]))
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
