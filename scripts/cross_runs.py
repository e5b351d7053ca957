#!/usr/bin/env python3
"""Whole runs of the builds side by side: the x87 build (build/), the software
arithmetic on x86-64 (build-soft/) and the cross builds (build-ARCH/, each
under its qemu-user, as its CMake cache names it), each run with `autocor
--count N` on the same series in a folder of its own. Their result lines,
error reports, exit statuses and autograf.dat must be byte for byte the same
as the x87 build's, the largest series (16382 points) included.

Usage: scripts/cross_runs.py [--keep DIR] [BUILD...]   (from the source tree,
after the presets are built; BUILD is x87, soft or a cross preset's name,
by default x87, soft and aarch64)
"""
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def command_of(build):
    """The command that runs the build's program: with the emulator of a
    cross build's cache (CMAKE_CROSSCOMPILING_EMULATOR)."""
    folder = {"x87": "build", "soft": "build-soft"}.get(build, "build-" + build)
    program = os.path.join(ROOT, folder, "autocor")
    emulator = []
    cache = os.path.join(ROOT, folder, "CMakeCache.txt")
    if build not in ("x87", "soft") and os.path.exists(cache):
        for line in open(cache, encoding="utf-8"):
            if line.startswith("CMAKE_CROSSCOMPILING_EMULATOR:"):
                emulator = line.split("=", 1)[1].strip().split(";")
    return emulator + [program]


def single(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def text(values):
    return ", ".join(repr(v) if isinstance(v, float) else str(v) for v in values) + "\r\n"


def series():
    """(name, count text, file contents): the example, random series of every
    size up to the largest, several scales and kinds, and failing runs."""
    r = random.Random(16)
    with open(os.path.join(ROOT, "examples", "autocor.dat"), "rb") as f:
        yield "example", "40", f.read()
    for n in (1, 2, 3, 7, 8, 9, 100, 1000, 4097):
        yield f"uniform{n}", str(n), text(round(r.uniform(-1000, 1000), 3) for _ in range(n)).encode()
    for n in (16382,):
        yield f"largest-uniform", str(n), text(round(r.uniform(-1000, 1000), 3) for _ in range(n)).encode()
    yield "largest-gauss", "16382", text(r.gauss(5.0, 2.0) for _ in range(16382)).encode()
    yield "largest-integers", "16382", text(r.randint(0, 9) for _ in range(16382)).encode()
    yield "largest-trend", "16382", text(i * 0.001 + r.random() for i in range(16382)).encode()
    # Random single bit patterns of every exponent whose squares and sums
    # stay singles: samples, deviations and products of every binade.
    patterns = []
    while len(patterns) < 16382:
        bits = r.getrandbits(32)
        if 127 - 60 <= (bits >> 23) & 0xFF <= 127 + 55:
            patterns.append("%.9g" % single(bits))
    yield "largest-bit-patterns", "16382", (", ".join(patterns) + "\r\n").encode()
    # Squares and products in the subnormal singles; then all subnormal.
    yield "tiny", "2000", text("%.9g" % (r.uniform(-1, 1) * 1e-20) for _ in range(2000)).encode()
    yield "subnormal", "2000", text("%.9g" % single(r.getrandbits(23)) for _ in range(2000)).encode()
    # Sums beyond the singles: the run fails with its code.
    yield "huge", "500", text("%.9g" % (r.uniform(1.0, 3.4) * 1e38) for _ in range(500)).encode()
    yield "mixed-scale", "5000", text("%.9g" % (r.uniform(-1, 1) * 10.0 ** r.randint(-15, 15)) for _ in range(5000)).encode()
    yield "overflowing-squares", "100", text("%.9g" % (r.uniform(-1, 1) * 10.0 ** r.randint(-30, 30)) for _ in range(100)).encode()
    yield "constant", "999", text(7 for _ in range(999)).encode()
    yield "fraction-count", "10.5", text(range(11)).encode()
    yield "too-many", "16383", text(range(10)).encode()
    yield "negative", "-5", b"1, 2, 3\r\n"
    yield "radix", "8", b"&HFFFF, &O17, &B101, 1E2, 2D-1, .5, -0, 12abc\r\n"


def run(command, workdir, count, contents):
    os.makedirs(workdir)
    with open(os.path.join(workdir, "autocor.dat"), "wb") as f:
        f.write(contents)
    done = subprocess.run(command + ["--count", count], cwd=workdir, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    graph = os.path.join(workdir, "autograf.dat")
    data = open(graph, "rb").read() if os.path.exists(graph) else None
    return done.returncode, done.stdout, done.stderr, data


def main():
    args = sys.argv[1:]
    keep = None
    if args[:1] == ["--keep"]:
        keep, args = args[1], args[2:]
    builds = {b: command_of(b) for b in (args or ["x87", "soft", "aarch64"])}
    if "x87" not in builds:
        builds = {"x87": command_of("x87"), **builds}
    for build, command in builds.items():
        if not os.path.exists(command[-1]):
            print(f"cross_runs: {command[-1]} is not built (cmake --build --preset {'default' if build == 'x87' else build})",
                  file=sys.stderr)
            return 2
        if len(command) > 1 and shutil.which(command[0]) is None:
            print(f"cross_runs: {command[0]} (qemu-user) is needed for {build}", file=sys.stderr)
            return 2
    scratch = keep or tempfile.mkdtemp(prefix="autocor-cross-")
    failures = 0
    runs = 0
    # Every run of every build at once, on all cores: a run under qemu takes
    # up to a few seconds.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        pending = [(name, {b: pool.submit(run, c, os.path.join(scratch, name, b), count, contents)
                           for b, c in builds.items()})
                   for name, count, contents in series()]
        for name, futures in pending:
            results = {b: f.result() for b, f in futures.items()}
            reference = results["x87"]
            for build, result in results.items():
                if result != reference:
                    failures += 1
                    what = [k for k, a, b in zip(("status", "output", "errors", "autograf.dat"), result, reference) if a != b]
                    print(f"cross_runs: {name}: {build} differs from x87 in {', '.join(what)}", file=sys.stderr)
            runs += 1
            if name.startswith("largest") and (reference[0] != 0 or reference[3].count(b"\n") != 4096):
                failures += 1
                print(f"cross_runs: {name}: the largest series ran no whole lag loop (status {reference[0]})", file=sys.stderr)
            lines = reference[3].count(b"\n") if reference[3] is not None else 0
            print(f"{name}: status {reference[0]}, {lines} lines of autograf.dat, the same in {len(builds)} builds"
                  if all(r == reference for r in results.values()) else f"{name}: DIFFERENT")
    if not keep:
        shutil.rmtree(scratch)
    if failures:
        print(f"cross_runs: {failures} differences", file=sys.stderr)
        return 1
    print(f"cross_runs: {runs} series, every run byte for byte the same in {', '.join(builds)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
